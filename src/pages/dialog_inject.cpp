/*
 * Builds a dialog for two opening times of parameter record D, with limits and steps taken from
 * the field descriptions and each change handed to StoreField together with its field.
 */
#include "pages/dialog_inject.hpp"

#include "link/link_session.hpp"
#include "model/parameter_fields.hpp"
#include "pages/parameter_spin.hpp"

namespace k42::pages {
namespace {

// The field must exist in the table behind FindField, because the result is dereferenced without a
// fallback.
const ParameterField& MinOpen() {
    return *FindField(ParameterRecord::D, RecordD::railMinOpenTime.offset);
}
const ParameterField& MaxOpen() {
    return *FindField(ParameterRecord::D, RecordD::railMaxOpenTime.offset);
}

}  // namespace

DialogInject::DialogInject(LinkSession& session, const AdvancedTexts& texts, QWidget* parent)
    : AdvancedDialog(session, parent),
      minOpen_(new ParameterSpin(kMinOpenSpin, ParameterSpin::Kind::Display, MinOpen().minimum,
                                 MinOpen().maximum, MinOpen().step, this)),
      maxOpen_(new ParameterSpin(kMaxOpenSpin, ParameterSpin::Kind::Display, MaxOpen().minimum,
                                 MaxOpen().maximum, MaxOpen().step, this)) {
    setObjectName(QStringLiteral("DialogInject"));
    setWindowTitle(texts.entries[0]);
    AddRow(1069, texts.entries[1], minOpen_);
    AddRow(1093, texts.entries[2], maxOpen_);
    // The field is looked up again at each change, so the handler captures nothing but the dialog.
    connect(minOpen_, &QSpinBox::valueChanged, this,
            [this](int position) { StoreField(minOpen_, MinOpen(), position); });
    connect(maxOpen_, &QSpinBox::valueChanged, this,
            [this](int position) { StoreField(maxOpen_, MaxOpen(), position); });

    // Nothing is taken back before the dialog is active.
    ShowField(minOpen_, MinOpen(), texts.heldValueFormat);
    ShowField(maxOpen_, MaxOpen(), texts.heldValueFormat);
    // This must stay behind both ShowField calls, so that filling the boxes happens while the
    // dialog is inactive.
    Activate();
}

}  // namespace k42::pages
