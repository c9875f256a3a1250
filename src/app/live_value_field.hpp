#pragma once

#include <QLabel>

namespace k42::app {

// The field of one live value. Values change with every live reply, so a new value must cost no more than
// the field itself: the field paints its whole rectangle (its group box behind it is not painted again),
// and its size is fixed (a new text asks no layout to be redone). Its width is set by the panel to hold the
// longest value; its height follows its font, one line.
class LiveValueField final : public QLabel {
    Q_OBJECT
public:
    LiveValueField(const QString& text, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void KeepOneLineHigh();
};

}  // namespace k42::app
