#include "app/live_value_field.hpp"

#include <QEvent>

namespace k42::app {

LiveValueField::LiveValueField(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    KeepOneLineHigh();
}

void LiveValueField::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) KeepOneLineHigh();
}

// What a label of one line asks for: the font's line, the label's margin on both sides, the frame.
void LiveValueField::KeepOneLineHigh() {
    const int frameAndMargins = height() - contentsRect().height();
    setFixedHeight(fontMetrics().height() + 2 * margin() + frameAndMargins);
}

}  // namespace k42::app
