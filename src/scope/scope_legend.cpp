/*
 * Turns a plot and its curves' names into one picture by working in two passes. The first only
 * measures the texts and gives each entry an x and a row, because the image's height depends on
 * how many rows come out. The second paints the plot, the time span and then the entries at the
 * stored places.
 */
#include "scope/scope_legend.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace k42::scope {

namespace {

constexpr int kMargin = 8;
constexpr int kSwatchLength = 18;
constexpr int kGap = 6;
constexpr int kEntrySpacing = 16;

QString EntryText(const LegendEntry& entry) {
    return entry.unit.isEmpty() ? entry.name : QStringLiteral("%1 [%2]").arg(entry.name, entry.unit);
}

}  // namespace

QImage WithLegend(const QPixmap& plot, const std::vector<LegendEntry>& entries, const QString& timeSpan) {
    const QFont font;
    const QFontMetrics metrics(font);
    // A plot narrower than the time span gets a wider image, with white to its right. Entries
    // don't widen it.
    const int width = std::max(plot.width(), 2 * kMargin + metrics.horizontalAdvance(timeSpan));
    const int line = metrics.height() + 4;
    // The entries flow in rows across the picture's width; the time span takes the first row.
    std::vector<std::pair<int, int>> places;  // x, row
    int x = kMargin;
    int row = 1;
    for (const LegendEntry& entry : entries) {
        const int needed = kSwatchLength + kGap + metrics.horizontalAdvance(EntryText(entry));
        // The first test keeps an entry too wide for any row from leaving an empty row behind.
        // With width 200 and two entries needing 100, the second would start at 124 and end at
        // 224, past 192, so it wraps.
        if (x > kMargin && x + needed > width - kMargin) {
            x = kMargin;
            ++row;
        }
        places.emplace_back(x, row);
        x += needed + kEntrySpacing;
    }
    const int legendHeight = (entries.empty() ? 1 : row + 1) * line + kMargin;

    QImage image(width, plot.height() + legendHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, plot);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int top = plot.height() + kMargin / 2;
    painter.drawText(QRect(kMargin, top, width - 2 * kMargin, line), Qt::AlignLeft | Qt::AlignVCenter, timeSpan);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [ex, erow] = places[i];
        const int y = top + erow * line;
        painter.setPen(QPen(entries[i].colour, 3));
        painter.drawLine(ex, y + line / 2, ex + kSwatchLength, y + line / 2);
        painter.setPen(Qt::black);
        painter.drawText(QRect(ex + kSwatchLength + kGap, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                         EntryText(entries[i]));
    }
    return image;
}

}  // namespace k42::scope
