/*
 * A spin box whose text is output only: stepping or setValue moves the number, and the text is
 * never parsed back.
 */
#include "pages/parameter_spin.hpp"

#include <QLineEdit>
#include <QLocale>

namespace k42::pages {

ParameterSpin::ParameterSpin(int spinId, Kind kind, int minimum, int maximum, int step, QWidget* parent)
    : QSpinBox(parent), kind_(kind) {
    setObjectName(QString::number(spinId));
    setRange(minimum, maximum);
    setSingleStep(step);
    // A step of 1 speeds up while an arrow is held; the larger steps stay fixed increments.
    setAccelerated(step == 1);
    lineEdit()->setReadOnly(true);
}

void ParameterSpin::SetDisplayText(const QString& text) {
    displayText_ = text;
    // The text is also kept in displayText_, because the spin box rebuilds its edit through
    // textFromValue.
    lineEdit()->setText(text);
}

QString ParameterSpin::textFromValue(int value) const {
    if (kind_ == Kind::Display) return displayText_;
    QLocale shown = locale();
    // Clearing the flag keeps the thousands separator even where the locale's options omit it.
    shown.setNumberOptions(shown.numberOptions() & ~QLocale::OmitGroupSeparator);
    return shown.toString(value);
}

int ParameterSpin::valueFromText(const QString&) const {
    return value();
}

QValidator::State ParameterSpin::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

}  // namespace k42::pages
