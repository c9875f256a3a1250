#include "pages/dialog_inject.hpp"

#include "link/link_session.hpp"
#include "model/display_units.hpp"
#include "pages/parameter_spin.hpp"

namespace k42::pages {
namespace {

QString TenthsText(int position) {
    return QString::fromStdString(units::Tenths(position));
}

}  // namespace

DialogInject::DialogInject(LinkSession& session, const AdvancedTexts& texts, QWidget* parent)
    : AdvancedDialog(session, parent),
      minOpen_(new ParameterSpin(kMinOpenSpin, ParameterSpin::Kind::Display, 0, 100, 1, this)),
      maxOpen_(new ParameterSpin(kMaxOpenSpin, ParameterSpin::Kind::Display, 0, 255, 1, this)) {
    setObjectName(QStringLiteral("DialogInject"));
    setWindowTitle(texts.entries[0]);
    AddRow(1069, texts.entries[1], minOpen_);
    AddRow(1093, texts.entries[2], maxOpen_);
    connect(minOpen_, &QSpinBox::valueChanged, this, &DialogInject::OnMinOpenChanged);
    connect(maxOpen_, &QSpinBox::valueChanged, this, &DialogInject::OnMaxOpenChanged);

    // A value above the spin's range is shown at its end but stays in the working values until the user
    // moves the spin: nothing is taken back before the dialog is active.
    const RecordD& d = session_.workImage().recordD;
    minOpen_->setValue(d.Get(RecordD::railMinOpenTime));
    minOpen_->SetDisplayText(TenthsText(minOpen_->value()));
    maxOpen_->setValue(d.Get(RecordD::railMaxOpenTime));
    maxOpen_->SetDisplayText(TenthsText(maxOpen_->value()));
    Activate();
}

void DialogInject::OnMinOpenChanged(int position) {
    if (!ChangesAccepted()) return;
    session_.workImage().recordD.Set(RecordD::railMinOpenTime, static_cast<std::uint8_t>(position));
    minOpen_->SetDisplayText(TenthsText(position));
}

void DialogInject::OnMaxOpenChanged(int position) {
    if (!ChangesAccepted()) return;
    session_.workImage().recordD.Set(RecordD::railMaxOpenTime, static_cast<std::uint8_t>(position));
    maxOpen_->SetDisplayText(TenthsText(position));
}

}  // namespace k42::pages
