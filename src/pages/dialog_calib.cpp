/*
 * Builds the calibration page and turns its clicks into calls on the link session. A start sets
 * the session's running flag, asks for the calibration and disables the start button;
 * ShowCalibrationStatus then moves the text and the bar, and OnStop or EnableCalibrationStart
 * makes the button usable again. The running flag and the adapter's busy flag are both tested
 * before a start or an adapter request, so that the two do not overlap. The injector buttons
 * follow a path of their own, in which a click sends the state of all four as one mask.
 */
#include "pages/dialog_calib.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "link/link_session.hpp"

namespace k42::pages {

namespace {

// Bits 0 to 3 stand for injectors 1 to 4, and a set bit means off.
constexpr std::uint8_t kAllInjectorsOff = 0x0F;
const std::string kIdleTextKey = "1100";

}  // namespace

DialogCalib::DialogCalib(LinkSession& session, const MessageTexts& /*messages*/, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("DialogCalib"));
    auto* layout = new QVBoxLayout(this);

    status_ = new QLabel(QStringLiteral("按“开始”自动标定"), this);
    status_->setObjectName(QString::number(kStatusTextId));
    status_->setAlignment(Qt::AlignCenter);
    QFont statusFont = status_->font();
    statusFont.setPointSizeF(13.8);
    statusFont.setWeight(QFont::Thin);
    status_->setFont(statusFont);
    layout->addWidget(status_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QString::number(kProgressId));
    progress_->setRange(0, kProgressMax);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);

    // The box is read when start is clicked; ticking it during a calibration has no effect on that
    // run.
    allInjectors_ = new QCheckBox(QStringLiteral("全部喷嘴一起工作"), this);
    allInjectors_->setObjectName(QString::number(kAllInjectorsId));
    layout->addWidget(allInjectors_);

    auto* buttons = new QHBoxLayout;
    // Not a default button: Enter on another page of the main window must never start a calibration.
    start_ = new QPushButton(QStringLiteral("开始"), this);
    start_->setObjectName(QString::number(kStartId));
    start_->setAutoDefault(false);
    auto* stop = new QPushButton(QStringLiteral("停止"), this);
    stop->setObjectName(QString::number(kStopId));
    stop->setAutoDefault(false);
    buttons->addWidget(start_);
    buttons->addWidget(stop);
    layout->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, &DialogCalib::OnStart);
    connect(stop, &QPushButton::clicked, this, &DialogCalib::OnStop);

    auto* group = new QGroupBox(QStringLiteral("燃气喷嘴诊断"), this);
    group->setObjectName(QString::number(kInjectorGroupId));
    auto* injectors = new QGridLayout(group);
    // The ids follow from k: for k = 2 the label reads 3 and has id 1004, its on button 1096 and
    // its off button 1097.
    for (int k = 0; k < kInjectors; ++k) {
        auto* label = new QLabel(QStringLiteral("燃气喷嘴%1：").arg(k + 1), group);
        label->setObjectName(QString::number(kFirstInjectorLabelId + k));
        auto* on = new QRadioButton(QStringLiteral("开启"), group);
        on->setObjectName(QString::number(kFirstInjectorOnId + 2 * k));
        auto* off = new QRadioButton(QStringLiteral("关闭"), group);
        off->setObjectName(QString::number(kFirstInjectorOnId + 2 * k + 1));
        // Each injector's pair is a radio group of its own.
        auto* pair = new QButtonGroup(this);
        pair->addButton(on);
        pair->addButton(off);
        on->setChecked(true);
        injectors->addWidget(label, k, 0);
        injectors->addWidget(on, k, 1);
        injectors->addWidget(off, k, 2);
        on_[static_cast<std::size_t>(k)] = on;
        off_[static_cast<std::size_t>(k)] = off;
        // The signal must be clicked, not toggled: toggled would fire for both buttons of a pair
        // and also for setChecked, so ResetInjectorButtons would send commands.
        connect(on, &QRadioButton::clicked, this, [this] { OnInjectorButton(false); });
        connect(off, &QRadioButton::clicked, this, [this] { OnInjectorButton(true); });
    }
    layout->addWidget(group);

    // The entry to smart calibration over the OBD adapter: created hidden, shown when Config.ini switches the
    // feature on.
    smartMode_ = new QPushButton(QStringLiteral("智能标定模式"), this);
    smartMode_->setObjectName(QString::number(kSmartModeId));
    smartMode_->setAutoDefault(false);
    smartMode_->hide();
    // The trouble codes alone, beside it: reading and clearing them changes nothing in the ECU.
    troubleCodes_ = new QPushButton(QStringLiteral("故障码"), this);
    troubleCodes_->setObjectName(QString::number(kTroubleCodesId));
    troubleCodes_->setAutoDefault(false);
    troubleCodes_->hide();
    auto* obdButtons = new QHBoxLayout;
    obdButtons->addWidget(smartMode_, 1);
    obdButtons->addWidget(troubleCodes_, 1);
    layout->addLayout(obdButtons);
    connect(smartMode_, &QPushButton::clicked, this, &DialogCalib::OnSmartMode);
    // The button stays enabled during a calibration or an adapter link, so the state is tested at
    // the click, which is then dropped without a message.
    connect(troubleCodes_, &QPushButton::clicked, this, [this] {
        if (!ObdBusy() && !session_.calibRunning()) emit troubleCodesRequested();
    });
    layout->addStretch();
}

void DialogCalib::SetCalibTexts(std::map<std::string, std::string> texts) {
    calibTexts_ = std::move(texts);
    status_->setText(CalibText(kIdleTextKey));
}

// An unknown key gives an empty string, so the status label goes blank instead of showing the key.
QString DialogCalib::CalibText(const std::string& key) const {
    const auto it = calibTexts_.find(key);
    return it == calibTexts_.end() ? QString() : QString::fromStdString(it->second);
}

void DialogCalib::ShowCalibrationStatus(const std::string& textKey, int progress) {
    status_->setText(CalibText(textKey));
    // QProgressBar ignores a value outside its range of 0 to 10; the bar then stays where it was.
    progress_->setValue(progress);
}

void DialogCalib::EnableCalibrationStart() {
    start_->setEnabled(true);
}

void DialogCalib::ResetInjectorButtons() {
    // Checking an on button unchecks its off partner through the pair's exclusive group, and
    // setChecked emits no clicked signal, so OnInjectorButton is not entered.
    for (QRadioButton* on : on_) on->setChecked(true);
}

void DialogCalib::ShowSmartModeButton() {
    smartMode_->show();
    troubleCodes_->show();
}

void DialogCalib::OnSmartMode() {
    if (ObdBusy() || session_.calibRunning()) return;
    emit smartModeRequested();
}

void DialogCalib::OnStart() {
    if (session_.calibRunning() || ObdBusy() || session_.passwordDialogOpen()) return;
    // The flag is set before the command goes out, so code that runs inside StartCalibration
    // already sees a calibration in progress.
    session_.SetCalibRunning(true);
    const CalibrationMode mode =
        allInjectors_->isChecked() ? CalibrationMode::AllInjectorsTogether : CalibrationMode::Single;
    session_.StartCalibration(mode);
    start_->setEnabled(false);
}

void DialogCalib::OnStop() {
    // Without a running calibration a click on stop sends nothing and leaves the text and the bar
    // as they are.
    if (!session_.calibRunning()) return;
    session_.SetCalibRunning(false);
    session_.StopCalibration();
    status_->setText(CalibText(kIdleTextKey));
    progress_->setValue(0);
    start_->setEnabled(true);
}

void DialogCalib::OnInjectorButton(bool offButton) {
    std::uint8_t mask = 0;
    // The mask is rebuilt from all four off buttons, not from the one clicked: with injectors 1
    // and 3 off, bits 0 and 2 give 0x05.
    for (std::size_t k = 0; k < off_.size(); ++k)
        if (off_[k]->isChecked()) mask = static_cast<std::uint8_t>(mask | (1u << k));
    session_.TestInjectors(mask);
    // Once all four are off the page shows them all on again; no command follows, so the ECU keeps all four
    // off until the fitter's next choice.
    if (offButton && mask == kAllInjectorsOff) ResetInjectorButtons();
}

}  // namespace k42::pages
