#include "look/window_fit.hpp"

#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace k42::look {

namespace {

// The frame's size around the window: the real one once the window manager has framed it, but no less than
// a desktop's usual frame, which is not known before the window is first shown.
QSize FrameExtra(const QWidget& window) {
    return (window.frameGeometry().size() - window.size()).expandedTo(kFrameAllowance);
}

int Inside(int start, int length, int areaStart, int areaLength) {
    if (length >= areaLength) return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

}  // namespace

QRect FrameInside(const QRect& frame, const QRect& available) {
    return QRect(QPoint(Inside(frame.x(), frame.width(), available.x(), available.width()),
                        Inside(frame.y(), frame.height(), available.y(), available.height())),
                 frame.size());
}

void FitWindowInside(QWidget& window, const QRect& available) {
    const QSize extra = FrameExtra(window);
    const QSize room = (available.size() - extra).expandedTo(QSize(1, 1));
    QSize size = window.size().boundedTo(room);
    const bool scrolls = window.property(kScrollsToFitProperty).toBool();
    if (scrolls) {
        // A scroll bar along one side takes room from the other: given that room where there is some, the
        // contents scroll one way only.
        const int extent = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window);
        if (size.height() < window.height()) size.setWidth(std::min(size.width() + extent, room.width()));
        if (size.width() < window.width()) size.setHeight(std::min(size.height() + extent, room.height()));
    } else {
        size = size.expandedTo(window.minimumSize());
    }
    if (size != window.size()) {
        if (scrolls && window.minimumSize() == window.maximumSize())
            window.setFixedSize(size);
        else
            window.resize(size);
    }
    // A top-level window's position is its frame's top left corner.
    const QRect frame = FrameInside(QRect(window.pos(), size + extra), available);
    if (frame.topLeft() != window.pos()) window.move(frame.topLeft());
}

bool WindowFitter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::WindowType type = widget->windowType();
        const bool fitted = widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet);
        if (fitted && widget->screen()) FitWindowInside(*widget, widget->screen()->availableGeometry());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace k42::look
