#include "look/program_look.hpp"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace k42::look {

void ApplyLightSkin(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Fusion's own palette is light; a dark desktop theme would otherwise come in through the platform.
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Window, kWindowColour);
    palette.setColor(QPalette::Button, QColor(220, 229, 241));
    palette.setColor(QPalette::Highlight, QColor(46, 104, 178));
    palette.setColor(QPalette::Base, Qt::white);
    app.setPalette(palette);
}

}  // namespace k42::look
