/*
 * Paints the lamp and the Switch button with QPainter on transparent pixmaps, a new one per call.
 * Both are shaded the same way: a radial gradient runs from a light spot above and left of the
 * centre through the body colour to a dark rim.
 */
#include "app/led_pixmaps.hpp"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>

namespace k42::app {

namespace {

struct LampShades {
    QColor highlight;
    QColor body;
    QColor rim;
};

LampShades ShadesOf(LedColour colour) {
    switch (colour) {
        case LedColour::Red:
            return {QColor(255, 170, 170), QColor(230, 0, 0), QColor(110, 0, 0)};
        case LedColour::Yellow:
            return {QColor(255, 255, 190), QColor(245, 200, 0), QColor(120, 95, 0)};
        case LedColour::Green:
            return {QColor(190, 255, 190), QColor(0, 190, 0), QColor(0, 90, 0)};
        case LedColour::Off:
            break;
    }
    // Off ends up here through its break, and so would a value outside the enumerators.
    return {QColor(235, 235, 235), QColor(150, 150, 150), QColor(90, 90, 90)};
}

QPixmap TransparentPixmap(int width, int height) {
    QPixmap pixmap(width, height);
    // A new QPixmap has undefined content; without the fill the corners around the shape would
    // show it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// One arrow along the y line from x0 to x1, its head at x1.
void DrawArrow(QPainter& painter, qreal x0, qreal x1, qreal y) {
    // The line stops at the base of the head so that it does not blunt the tip. From 16 to 40 at y
    // 8.5 it ends at 36, and the head spans y 5.3 to 11.7 there; from 40 to 16 the direction is -1
    // and it ends at 20.
    const qreal head = 4.0;
    const qreal direction = x1 > x0 ? 1.0 : -1.0;
    painter.drawLine(QPointF(x0, y), QPointF(x1 - direction * head, y));
    painter.drawPolygon(QPolygonF({QPointF(x1, y), QPointF(x1 - direction * head, y - head * 0.8),
                                   QPointF(x1 - direction * head, y + head * 0.8)}));
}

}  // namespace

QPixmap LedPixmap(LedColour colour) {
    const LampShades shades = ShadesOf(colour);
    QPixmap pixmap = TransparentPixmap(kLedSize, kLedSize);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outline, which is centred on the edge: with a 1 pixel pen it
    // covers 0.5 to 14.5 of the 15 pixels.
    const QRectF lamp(1.0, 1.0, kLedSize - 2.0, kLedSize - 2.0);
    QRadialGradient light(QPointF(5.5, 5.0), kLedSize * 0.6);
    light.setColorAt(0.0, shades.highlight);
    light.setColorAt(0.55, shades.body);
    light.setColorAt(1.0, shades.rim);
    painter.setPen(QPen(shades.rim, 1.0));
    painter.setBrush(light);
    painter.drawEllipse(lamp);
    return pixmap;
}

QPixmap SwitchButtonPixmap() {
    constexpr int kWidth = 56;
    constexpr int kHeight = 24;
    QPixmap pixmap = TransparentPixmap(kWidth, kHeight);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF face(1.0, 1.0, kWidth - 2.0, kHeight - 2.0);
    QRadialGradient light(QPointF(kWidth * 0.35, kHeight * 0.3), kWidth * 0.7);
    light.setColorAt(0.0, QColor(255, 120, 120));
    light.setColorAt(0.5, QColor(215, 0, 0));
    light.setColorAt(1.0, QColor(120, 0, 0));
    painter.setPen(QPen(QColor(90, 0, 0), 1.0));
    painter.setBrush(light);
    painter.drawRoundedRect(face, kHeight / 2.0, kHeight / 2.0);

    QPen white(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(white);
    painter.setBrush(Qt::white);
    // The arrows lie 3.5 above and below the middle of the 24 pixel height, and both are centred
    // on x 28.
    DrawArrow(painter, 16.0, 40.0, 8.5);
    DrawArrow(painter, 40.0, 16.0, 15.5);
    return pixmap;
}

}  // namespace k42::app
