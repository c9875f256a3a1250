/*
 * Runs the adapter link's user interface: a start request passes its checks, opens the search wait
 * dialog and starts the adapter thread, whose calls are then marshalled back to the UI thread.
 * Calls the thread must wait for go through a blocking helper, and plain updates are queued. Both
 * sides share data_, whose flags carry cancel and end requests to the thread. A smart calibration
 * run passes from agreement and backup, through a snapshot of the working image, to one undo step
 * when its dialog is left.
 */
#include "app/obd_session.hpp"

#include <QMessageBox>
#include <QThread>
#include <cstdio>

#include "calib/vehicle_check_file.hpp"
#include "files/config_file.hpp"
#include "link/link_session.hpp"
#include "link/port_search.hpp"
#include "pages/dialog_texts.hpp"

namespace k42::app {

namespace {

// ObdCodeTexts entries: the dialog's caption, and the notice shown before it.
constexpr std::size_t kCodesCaption = 0;
constexpr std::size_t kCodesNotice = 3;

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace

// The initialisers depend on the order in which the members are declared: data_ comes before the
// dialogs that take its flags, and both dialogs before smart_, which takes a reference to the
// smart dialog.
ObdSession::ObdSession(QWidget* owner, LinkSession& session, SerialLineFactory& lines, Clock& clock,
                       const MessageTexts& messages, std::filesystem::path workingDirectory,
                       ObdWindowHooks hooks)
    : owner_(owner),
      session_(session),
      clock_(clock),
      messages_(messages),
      workingDirectory_(std::move(workingDirectory)),
      hooks_(std::move(hooks)),
      smartDialog_(new DialogSmart(data_.smartStopRequested, owner)),
      faultCodeDialog_(new DialogErrCod(data_.clearCodesRequested, data_.codesDialogClosed,
                                        data_.checkRequested, workingDirectory_ / kVehicleCheckFolder,
                                        owner)),
      smart_(*smartDialog_, data_, clock),
      thread_(lines, clock) {
    // The session keeps a pointer to a member of this object, so the destructor has to take it
    // back.
    session_.SetSmartStep(&smart_);
    // The stage machine stops with the dialog, and with it every change to the working image: that is the
    // end of the undo step, whatever the link still waits for.
    connect(smartDialog_, &DialogSmart::left, this, &ObdSession::OnSmartLeft);
}

// The link is ended first, while the dialogs, data_ and the hooks it calls on still exist; the
// session then lets go of smart_ before that member is destroyed.
ObdSession::~ObdSession() {
    End();
    session_.SetSmartStep(nullptr);
}

void ObdSession::End() {
    // Set before anything else, so that calls still arriving from the adapter thread open no
    // message box or dialog and do not touch the pages.
    ending_ = true;
    smart_.Stop();
    // The request must be out before the wait below, which lasts until the link has ended.
    data_.linkEndRequested.store(true);
    thread_.Wait();
    if (searchDialog_) searchDialog_->Finish();
}

void ObdSession::ApplyTexts(const LanguageTables& tables) {
    smartDialog_->SetTexts(tables.smartTexts);
    smartDialog_->SetStaleText(tables.Named("SmartObdStale", QStringLiteral("适配器无应答：OBD数据已过时")));
    faultCodeDialog_->SetTexts(tables.obdCodeTexts);
    // A fresh object supplies the fallback for each word, so a key missing from the new language
    // gets the built-in word and not the one from the language before.
    DiagnosticsWords words;
    for (const auto& [key, member] : DiagnosticsWordKeys())
        words.*member = tables.Named(std::string(key), Text(words.*member)).toStdString();
    const auto monitorKeys = DiagnosticsMonitorKeys();
    // Stops at the shorter of the two lists, so neither index runs past its end.
    for (std::size_t i = 0; i < monitorKeys.size() && i < words.monitors.size(); ++i)
        words.monitors[i] = tables.Named(std::string(monitorKeys[i]), Text(words.monitors[i])).toStdString();
    faultCodeDialog_->SetDiagnosticsWords(words);
    codesNotice_ = tables.obdCodeTexts[kCodesNotice];
    codesCaption_ = tables.obdCodeTexts[kCodesCaption];
    codesNotReadText_ =
        tables.Named("ObdCodesNotRead", QStringLiteral("车辆没有回应故障码请求：无法读取故障码"))
            .toStdString();
    codesNotClearedText_ =
        tables.Named("ObdCodesNotCleared", QStringLiteral("车辆没有确认清除：故障码未被清除")).toStdString();
    searchWaitText_ = tables.DialogText(pages::dialog_text::kObdSearchWait);
    searchCancelText_ = tables.Named("ObdSearchCancel", QStringLiteral("取消"));
    faultCodeDialog_->SetClearQuestion(
        tables.Named("ObdClearQuestion",
                     QStringLiteral("要清除车辆中的故障码吗？车辆会忘记这些故障码，其就绪检测将重新开始。")),
        tables.Named("ObdClearCaption", QStringLiteral("清除故障码")));
    askCaption_ = tables.Named("SmartAskCaption", QStringLiteral("智能标定"));
    askText_ = tables.Named(
        "SmartAskText",
        QStringLiteral(
            "智能标定会在发动机运转时更改控制器的设置：切换到汽油、载入标准MAP表、更改转速信号设置，然后调整M"
            "AP表。"
            "开始前会先备份控制器的配置（文件 > "
            "恢复最近的备份），退出智能标定后，撤销一次（在MAP页按Ctrl+Z）即可恢复MAP表和这些设置。"
            "开始智能标定吗？"));
    needsEcuText_ = tables.Named(
        "SmartNeedsEcuText",
        QStringLiteral("智能标定会更改控制器的设置：请先连接控制器，等待全部设置读取完毕后再开始。"));
}

// Refused while the program ends, while a link is busy or while a calibration runs. The thread is
// started only after the question has been answered with Yes and the backup written.
void ObdSession::Start() {
    if (ending_ || data_.obdBusy.load() || session_.calibRunning()) return;
    if (!AskBeforeSmartCalibration()) return;
    StartLink(ObdLinkPurpose::SmartCalibration);
}

void ObdSession::StartTroubleCodes() {
    if (ending_ || data_.obdBusy.load() || session_.calibRunning()) return;
    StartLink(ObdLinkPurpose::TroubleCodes);
}

// Nothing changes the ECU without the fitter's word, a backup and a way back: the question names the
// changes, the backup is the one File > Open takes, and the way back is one undo step (recorded when the
// dialog is left) besides File > Restore latest backup.
bool ObdSession::AskBeforeSmartCalibration() {
    // An earlier agreement may never have been used, for instance when the adapter search was
    // cancelled. Clearing it and the old snapshot keeps them out of this run.
    smartAgreed_ = false;
    smartBefore_.reset();
    if (!session_.synchronised()) {
        QMessageBox box(QMessageBox::Information, askCaption_, needsEcuText_, QMessageBox::Ok, owner_);
        box.exec();
        return false;
    }
    QMessageBox box(QMessageBox::Question, askCaption_, askText_, QMessageBox::Yes | QMessageBox::No, owner_);
    // Pressing Enter by reflex then declines.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return false;
    // The question's loop ran the link's ticks: the ECU may have gone meanwhile, and then there is nothing
    // whole to back up.
    if (!session_.synchronised() || data_.obdBusy.load() || !hooks_.backUpEcu()) return false;
    // Remembered until the adapter thread calls StartSmartCalibration, which takes the snapshot
    // and uses the agreement up.
    smartAgreed_ = true;
    return true;
}

// Stops the stage machine before the step is recorded, so it makes no further change in between.
// Without a snapshot nothing is recorded, and dropping the snapshot afterwards means that leaving
// the dialog again adds no second step.
void ObdSession::OnSmartLeft() {
    smart_.Stop();
    if (smartBefore_) hooks_.recordSmartStep(*smartBefore_);
    smartBefore_.reset();
}

void ObdSession::StartLink(ObdLinkPurpose purpose) {
    // The ECU's port is never searched for the adapter while the ECU is connected on it.
    const std::string ecuPort =
        session_.flags().Test(LinkFlag::Connected) ? session_.currentPort() : std::string();
    ObdLinkSettings settings{ObdSearchCandidates(hooks_.lastObdPort(), hooks_.listedPorts(), ecuPort),
                             workingDirectory_, purpose, codesNotReadText_, codesNotClearedText_};
    // A wait dialog left from an earlier search is closed before its pointer is replaced.
    if (searchDialog_) searchDialog_->Finish();
    searchDialog_ = new WaitDialog(WaitDialog::kSearch, owner_, searchWaitText_);
    searchDialog_->AddCancelButton(searchCancelText_);
    connect(searchDialog_, &WaitDialog::cancelled, this, [this] {
        // The flag only asks the search to stop; the dialog closes at once without waiting for the
        // thread to notice.
        data_.searchCancelRequested.store(true);
        if (searchDialog_) searchDialog_->Finish();
    });
    searchDialog_->show();
    // When the thread does not start, nobody would call CloseSearchWaitDialog, so the dialog is
    // closed here.
    if (!thread_.Start(std::move(settings), data_, *this)) searchDialog_->Finish();
}

void ObdSession::OnUiThread(const std::function<void()>& call) {
    // On the UI thread the call runs directly, because a blocking queued call to one's own thread
    // would deadlock. From another thread the caller sleeps until the UI event loop has run the
    // call, so lambdas passed in may capture the caller's locals by reference.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

void ObdSession::ShowInformation(const std::string& text, const std::string& caption) {
    if (ending_) return;
    QMessageBox box(QMessageBox::Information, Text(caption), Text(text), QMessageBox::Ok, owner_);
    box.exec();
}

void ObdSession::CentreOnOwner(QWidget& dialog) {
    const QRect frame = owner_->frameGeometry();
    // Puts the middle of the dialog on the middle of the owner's frame: with the centre at (960,
    // 540), a dialog of 400 by 300 moves to (760, 390).
    dialog.move(frame.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

void ObdSession::CloseSearchWaitDialog() {
    // Queued without waiting, so the adapter thread goes on at once. The pointer is tested when
    // the call runs, as the dialog may be gone by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (searchDialog_) searchDialog_->Finish();
        },
        Qt::QueuedConnection);
}

void ObdSession::RememberObdPort(const std::string& deviceName) {
    OnUiThread([this, deviceName] { hooks_.rememberObdPort(deviceName); });
}

void ObdSession::ShowError(std::size_t messageEntry) {
    OnUiThread(
        [this, messageEntry] { ShowInformation(messages_[messageEntry], messages_[kObdErrorCaption]); });
}

void ObdSession::ShowErrorText(const std::string& text) {
    OnUiThread([this, text] { ShowInformation(text, messages_[kObdErrorCaption]); });
}

void ObdSession::ShowCodesNotice() {
    OnUiThread([this] { ShowInformation(codesNotice_, codesCaption_); });
}

// Returns to the adapter thread once the dialog is shown, not when it is closed. The list is
// filled in before the dialog appears.
void ObdSession::ShowFaultCodes(const std::string& text) {
    OnUiThread([this, text] {
        if (ending_) return;
        faultCodeDialog_->ShowCodeList(text);
        CentreOnOwner(*faultCodeDialog_);
        faultCodeDialog_->show();
        faultCodeDialog_->raise();
    });
}

void ObdSession::UpdateFaultCodes(const std::string& text) {
    // The caller does not wait, so the text is captured by value and outlives the caller's string.
    QMetaObject::invokeMethod(
        this, [this, text] { faultCodeDialog_->ShowCodeList(text); }, Qt::QueuedConnection);
}

void ObdSession::ShowDiagnostics(const VehicleCheck& diagnostics) {
    QMetaObject::invokeMethod(
        this,
        [this, diagnostics] {
            // The VIN is stored on the UI thread, where vin() and ForgetVin() use it too, so it
            // needs no lock.
            KeepVin(diagnostics);
            faultCodeDialog_->ShowDiagnostics(diagnostics);
        },
        Qt::QueuedConnection);
}

// The ECU's part of a check: its configuration as the configurator holds it, saved as a configuration file
// beside the check, and its firmware and hardware versions; nothing when the ECU is not connected and read.
void ObdSession::AddEcuPart(VehicleCheck& check, const std::filesystem::path& folder) {
    // The captures by reference hold because the adapter thread is blocked until this has run; the
    // check is complete when the call returns. If the ECU is not read or the file cannot be
    // written, the check stays as it was.
    OnUiThread([this, &check, &folder] {
        if (ending_ || !session_.synchronised()) return;
        // The error is not examined here: without a usable folder the write below fails and ends
        // the step.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::filesystem::path file = NewVehicleCheckPath(folder, check.time);
        file.replace_extension(".r8d");
        const FirmwareVersion& fw = session_.firmware();
        if (!WriteFileBytes(file, EncodeConfigFile({fw.major, fw.minor, fw.letter}, session_.workImage())))
            return;
        char text[16];
        // For example major 1, minor 4 and letter B give "v1.4B". The buffer holds 15 characters
        // and the terminator; longer text is cut.
        std::snprintf(text, sizeof text, "v%d.%d%c", fw.major, fw.minor, fw.letter);
        check.ecuFirmware = text;
        std::snprintf(text, sizeof text, "v%d.%d", session_.hardware().major, session_.hardware().minor);
        check.ecuHardware = text;
        // Set only after the file was written, and as a bare name without its folder.
        check.ecuConfiguration = file.filename().string();
    });
}

void ObdSession::CheckTaken(const VehicleCheck& check, const std::string& savedPath,
                            const std::string& error) {
    QMetaObject::invokeMethod(
        this,
        [this, check, savedPath, error] {
            KeepVin(check);
            faultCodeDialog_->ShowCheckTaken(check, savedPath, error);
        },
        Qt::QueuedConnection);
}

void ObdSession::KeepVin(const VehicleCheck& check) {
    // A check without a readable VIN leaves the one known before in place.
    if (check.vin.read() && !check.vin.value.empty()) vin_ = check.vin.value;
}

void ObdSession::StartSmartCalibration() {
    OnUiThread([this] {
        if (ending_) return;
        // The snapshot must be taken before smart_.Start() below, since the undo step leads back
        // to this image. It is taken only after an agreement, and each agreement serves one start.
        if (smartAgreed_) smartBefore_ = session_.workImage();
        smartAgreed_ = false;
        smartDialog_->ResetSmartDialog();
        CentreOnOwner(*smartDialog_);
        smartDialog_->show();
        smartDialog_->raise();
        smart_.Start();
    });
}

// Stopping and hiding also happen while the program ends; only the page refresh is skipped then.
// The undo step is not recorded here but in OnSmartLeft.
void ObdSession::EndSmartCalibration() {
    OnUiThread([this] {
        smart_.Stop();
        smartDialog_->hide();
        faultCodeDialog_->hide();
        if (!ending_) hooks_.refreshPages();
    });
}

}  // namespace k42::app
