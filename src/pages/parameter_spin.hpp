#pragma once

#include <QSpinBox>
#include <QString>

namespace k42::pages {

// A spin button together with its buddy edit. The user changes the number only through the arrows (mouse,
// arrow keys, wheel); the edit cannot be typed into. Setting the value by program raises valueChanged just
// like a step of the user, and an equal value raises nothing: the page's gates and store-back rely on both.
//
// Two kinds: a plain spin shows its position as a whole number with the thousands separator of its locale;
// a display spin shows the text its change handler last put there, since the handler formats the field and
// may choose to leave the display alone (a gated handler before the ECU's record has arrived).
//
// Thread: the UI thread.
class ParameterSpin : public QSpinBox {
    Q_OBJECT
  public:
    enum class Kind { Plain, Display };

    ParameterSpin(int spinId, Kind kind, int minimum, int maximum, int step, QWidget* parent);

    Kind kind() const { return kind_; }
    // Replaces the shown text of a display spin.
    void SetDisplayText(const QString& text);

  protected:
    QString textFromValue(int value) const override;
    // The edit is read-only, so whatever it holds is the current value; this keeps a formatted display
    // ("1,00", "-2.5") from being read back as another number when the spin loses the focus.
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;

  private:
    Kind kind_;
    QString displayText_;
};

}  // namespace k42::pages
