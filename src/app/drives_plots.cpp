/*
 * Paints two plots from data that the owner hands over. The setters only store the data and ask
 * for a repaint; each paintEvent then works out its scales anew from what is stored and draws
 * everything again. Both plots share PlotArea, which leaves margins for the axis texts, and
 * DrawFrame, which writes names and end values into those margins.
 */
#include "app/drives_plots.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace k42::app {

namespace {

constexpr QColor kPetrolColour{30, 90, 200};
constexpr QColor kGasColour{210, 40, 40};
constexpr QColor kRecordedColour{120, 120, 120};

// The plot's area inside the widget, leaving room for the axis names.
QRectF PlotArea(const QWidget& widget) {
    // One text height is kept free on the left for the sideways axis text and two below. With a
    // text height of 16, a 200 x 100 widget gets an area 172 wide and 56 high, starting at (22,
    // 6).
    const int text = widget.fontMetrics().height();
    return QRectF(text + 6, 6, widget.width() - text - 12, widget.height() - 2 * text - 12);
}

void DrawFrame(QPainter& painter, const QWidget& widget, const QRectF& area, const QString& across,
               const QString& up, double xLow, double xHigh, double yLow, double yHigh) {
    painter.setPen(widget.palette().color(QPalette::WindowText));
    painter.drawRect(area);
    const int text = widget.fontMetrics().height();
    const QRectF below(area.left(), area.bottom() + 2, area.width(), text);
    painter.drawText(below, Qt::AlignLeft, QString::number(xLow, 'f', 0));
    painter.drawText(below, Qt::AlignHCenter, across);
    painter.drawText(below, Qt::AlignRight, QString::number(xHigh, 'f', 0));
    painter.save();
    // After the move to the lower left corner and the quarter turn, x runs up the screen and y to
    // the right. The rectangle from -text to 0 therefore lies left of the area, and AlignLeft puts
    // the low value at the bottom, AlignRight the high one at the top.
    painter.translate(area.left() - 4, area.bottom());
    painter.rotate(-90);
    const QRectF beside(0, -text, area.height(), text);
    painter.drawText(beside, Qt::AlignLeft, QString::number(yLow, 'f', 0));
    painter.drawText(beside, Qt::AlignHCenter, up);
    painter.drawText(beside, Qt::AlignRight, QString::number(yHigh, 'f', 0));
    // The callers go on drawing in widget coordinates, so the turn must be undone here.
    painter.restore();
}

}  // namespace

ScatterPlot::ScatterPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 100);
}

void ScatterPlot::SetPoints(std::vector<ScatterPoint> points) {
    points_ = std::move(points);
    update();
}

void ScatterPlot::SetAxisNames(const QString& across, const QString& up) {
    across_ = across;
    up_ = up;
    update();
}

void ScatterPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = PlotArea(*this);
    // The scales never end below these values. That keeps the divisors below above zero, also
    // without points, and stops a few small values from being blown up to the full area.
    double xHigh = 100, yHigh = 1000;
    for (const ScatterPoint& point : points_) {
        xHigh = std::max<double>(xHigh, point.pressure);
        yHigh = std::max<double>(yHigh, point.petrolTime);
    }
    // Five percent of headroom keeps the highest point off the frame: a highest time of 4000 puts
    // 4200 at the top.
    yHigh *= 1.05;
    DrawFrame(painter, *this, area, across_, up_, 0, xHigh, 0, yHigh);
    for (const ScatterPoint& point : points_) {
        painter.setPen(point.fuel == FuelMode::Gas ? kGasColour : kPetrolColour);
        const double x = area.left() + area.width() * point.pressure / xHigh;
        // Screen y grows downwards, so the height is taken off the bottom edge.
        const double y = area.bottom() - area.height() * point.petrolTime / yHigh;
        painter.drawEllipse(QPointF(x, y), 1.5, 1.5);
    }
}

WhatIfPlot::WhatIfPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 100);
}

void WhatIfPlot::SetReplay(WhatIfReplay replay) {
    replay_ = std::move(replay);
    update();
}

void WhatIfPlot::SetNames(const QString& recorded, const QString& proposed) {
    recorded_ = recorded;
    proposed_ = proposed;
    update();
}

void WhatIfPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = PlotArea(*this);
    const auto& samples = replay_.samples;
    const double first = samples.empty() ? 0 : samples.front().seconds;
    // The span is at least one second, so the division by last - first below cannot be by zero,
    // even with a single sample. First and last are taken from the ends of the list, which relies
    // on the samples being in time order.
    const double last = samples.empty() ? 1 : std::max(first + 1, samples.back().seconds);
    double yHigh = 1000;
    for (const WhatIfSample& sample : samples)
        yHigh = std::max({yHigh, sample.recordedGasTime, sample.gasTimeWithMap});
    yHigh *= 1.05;
    DrawFrame(painter, *this, area, QStringLiteral("s"), QStringLiteral("µs"), first, last, 0, yHigh);
    const auto point = [&](double seconds, double time) {
        return QPointF(area.left() + area.width() * (seconds - first) / (last - first),
                       area.bottom() - area.height() * time / yHigh);
    };
    // The recorded line is drawn first, so the proposed one lies on top where they meet.
    for (const bool proposed : {false, true}) {
        QPainterPath path;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const QPointF at =
                point(samples[i].seconds, proposed ? samples[i].gasTimeWithMap : samples[i].recordedGasTime);
            // A gap in the gas samples (a stretch on petrol) is no line.
            if (i == 0 || samples[i].seconds - samples[i - 1].seconds > 2.0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        painter.setPen(QPen(proposed ? kGasColour : kRecordedColour, 1));
        painter.drawPath(path);
    }
    // The legend is written last, over the lines, each name in the colour of its line.
    const int text = fontMetrics().height();
    painter.setPen(kRecordedColour);
    painter.drawText(QPointF(area.left() + 6, area.top() + text), recorded_);
    painter.setPen(kGasColour);
    painter.drawText(QPointF(area.left() + 6, area.top() + 2 * text), proposed_);
}

}  // namespace k42::app
