#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <vector>

namespace k42::scope {

// One curve of an exported picture: its name, its colour and its unit.
struct LegendEntry {
    QString name;
    QColor colour;
    QString unit;
};

// The plot with a legend band under it: a colour line, the name and the unit of every curve shown, and the
// time span, so that a picture sent on by mail can be read without the program.
QImage WithLegend(const QPixmap& plot, const std::vector<LegendEntry>& entries, const QString& timeSpan);

}  // namespace k42::scope
