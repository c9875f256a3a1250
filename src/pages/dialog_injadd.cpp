/*
 * Builds a dialog of three spin boxes, each tied to one field of parameter record D: the field
 * gives the box its limits and step, ShowField fills it and StoreField takes its changes.
 */
#include "pages/dialog_injadd.hpp"

#include "link/link_session.hpp"
#include "model/parameter_fields.hpp"
#include "pages/parameter_spin.hpp"

namespace k42::pages {
namespace {

// FindField must know a field at this offset, as its result is dereferenced at once; the same
// holds for the two lookups below.
const ParameterField& Rpm() {
    return *FindField(ParameterRecord::D, RecordD::fuelAssistRpm.offset);
}
const ParameterField& Time() {
    return *FindField(ParameterRecord::D, RecordD::fuelAssistTime.offset);
}
const ParameterField& Amount() {
    return *FindField(ParameterRecord::D, RecordD::fuelAssistAmount.offset);
}

ParameterSpin* NewSpin(int id, ParameterSpin::Kind kind, const ParameterField& field, QWidget* parent) {
    return new ParameterSpin(id, kind, field.minimum, field.maximum, field.step, parent);
}

}  // namespace

DialogInjadd::DialogInjadd(LinkSession& session, const AdvancedTexts& texts, QWidget* parent)
    : AdvancedDialog(session, parent),
      rpm_(NewSpin(kRpmSpin, ParameterSpin::Kind::Plain, Rpm(), this)),
      time_(NewSpin(kTimeSpin, ParameterSpin::Kind::Display, Time(), this)),
      amount_(NewSpin(kAmountSpin, ParameterSpin::Kind::Display, Amount(), this)) {
    setObjectName(QStringLiteral("DialogInjadd"));
    setWindowTitle(texts.entries[4]);
    AddRow(1070, texts.entries[5], rpm_);
    AddRow(1112, texts.entries[6], time_);
    AddRow(1113, texts.entries[7], amount_);
    // The handlers are connected before ShowField runs, so a change of value made while filling
    // the boxes also arrives at StoreField.
    connect(rpm_, &QSpinBox::valueChanged, this, [this](int position) { StoreField(rpm_, Rpm(), position); });
    connect(time_, &QSpinBox::valueChanged, this,
            [this](int position) { StoreField(time_, Time(), position); });
    connect(amount_, &QSpinBox::valueChanged, this,
            [this](int position) { StoreField(amount_, Amount(), position); });

    ShowField(rpm_, Rpm(), texts.heldValueFormat);
    ShowField(time_, Time(), texts.heldValueFormat);
    ShowField(amount_, Amount(), texts.heldValueFormat);
    // Activation comes last, after all three boxes show their fields.
    Activate();
}

}  // namespace k42::pages
