#include "pages/dialog_injadd.hpp"

#include "link/link_session.hpp"
#include "model/display_units.hpp"
#include "pages/parameter_spin.hpp"

namespace k42::pages {
namespace {

QString TenthsText(int position) {
    return QString::fromStdString(units::Tenths(position));
}

}  // namespace

DialogInjadd::DialogInjadd(LinkSession& session, const AdvancedTexts& texts, QWidget* parent)
    : AdvancedDialog(session, parent),
      rpm_(new ParameterSpin(kRpmSpin, ParameterSpin::Kind::Plain, 0, 6000, 100, this)),
      time_(new ParameterSpin(kTimeSpin, ParameterSpin::Kind::Display, 0, 255, 1, this)),
      amount_(new ParameterSpin(kAmountSpin, ParameterSpin::Kind::Display, 0, 150, 1, this)) {
    setObjectName(QStringLiteral("DialogInjadd"));
    setWindowTitle(texts.entries[4]);
    AddRow(1070, texts.entries[5], rpm_);
    AddRow(1112, texts.entries[6], time_);
    AddRow(1113, texts.entries[7], amount_);
    connect(rpm_, &QSpinBox::valueChanged, this, &DialogInjadd::OnRpmChanged);
    connect(time_, &QSpinBox::valueChanged, this, &DialogInjadd::OnTimeChanged);
    connect(amount_, &QSpinBox::valueChanged, this, &DialogInjadd::OnAmountChanged);

    const RecordD& d = session_.workImage().recordD;
    rpm_->setValue(d.Get(RecordD::fuelAssistRpm) * 100);
    time_->setValue(d.Get(RecordD::fuelAssistTime));
    time_->SetDisplayText(TenthsText(time_->value()));
    amount_->setValue(d.Get(RecordD::fuelAssistAmount));
    amount_->SetDisplayText(TenthsText(amount_->value()));
    Activate();
}

void DialogInjadd::OnRpmChanged(int position) {
    if (!ChangesAccepted()) return;
    session_.workImage().recordD.Set(RecordD::fuelAssistRpm, static_cast<std::uint8_t>(position / 100));
}

void DialogInjadd::OnTimeChanged(int position) {
    if (!ChangesAccepted()) return;
    session_.workImage().recordD.Set(RecordD::fuelAssistTime, static_cast<std::uint8_t>(position));
    time_->SetDisplayText(TenthsText(position));
}

void DialogInjadd::OnAmountChanged(int position) {
    if (!ChangesAccepted()) return;
    session_.workImage().recordD.Set(RecordD::fuelAssistAmount, static_cast<std::uint8_t>(position));
    amount_->SetDisplayText(TenthsText(position));
}

}  // namespace k42::pages
