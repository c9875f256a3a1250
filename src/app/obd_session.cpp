#include "app/obd_session.hpp"

#include <QMessageBox>
#include <QThread>

#include "link/link_session.hpp"
#include "link/port_search.hpp"
#include "pages/dialog_texts.hpp"

namespace k42::app {

namespace {

// ObdCodeTexts entries: the dialog's caption, and the notice shown before it.
constexpr std::size_t kCodesCaption = 0;
constexpr std::size_t kCodesNotice = 3;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

ObdSession::ObdSession(QWidget* owner, LinkSession& session, SerialLineFactory& lines, Clock& clock,
                       const MessageTexts& messages, std::filesystem::path workingDirectory, ObdWindowHooks hooks)
    : owner_(owner),
      session_(session),
      clock_(clock),
      messages_(messages),
      workingDirectory_(std::move(workingDirectory)),
      hooks_(std::move(hooks)),
      smartDialog_(new DialogSmart(data_.smartStopRequested, owner)),
      faultCodeDialog_(new DialogErrCod(data_.clearCodesRequested, data_.codesDialogClosed, owner)),
      smart_(*smartDialog_, data_, clock),
      thread_(lines, clock) {
    session_.SetSmartStep(&smart_);
    // The stage machine stops with the dialog: the link ends only after its poll cycle, which a silent
    // adapter stretches to minutes, and nothing may change the MAP meanwhile.
    connect(smartDialog_, &DialogSmart::left, this, [this] { smart_.Stop(); });
}

ObdSession::~ObdSession() {
    End();
    session_.SetSmartStep(nullptr);
}

void ObdSession::End() {
    ending_ = true;
    smart_.Stop();
    data_.linkEndRequested.store(true);
    thread_.Wait();
    if (searchDialog_) searchDialog_->Finish();
}

void ObdSession::ApplyTexts(const LanguageTables& tables) {
    smartDialog_->SetTexts(tables.smartTexts);
    smartDialog_->SetStaleText(tables.Named("SmartObdStale", QStringLiteral("适配器无应答：OBD数据已过时")));
    faultCodeDialog_->SetTexts(tables.obdCodeTexts);
    codesNotice_ = tables.obdCodeTexts[kCodesNotice];
    codesCaption_ = tables.obdCodeTexts[kCodesCaption];
    codesNotReadText_ =
        tables.Named("ObdCodesNotRead", QStringLiteral("车辆没有回应故障码请求：无法读取故障码")).toStdString();
    codesNotClearedText_ =
        tables.Named("ObdCodesNotCleared", QStringLiteral("车辆没有确认清除：故障码未被清除")).toStdString();
    searchWaitText_ = tables.DialogText(pages::dialog_text::kObdSearchWait);
}

void ObdSession::Start() {
    if (ending_ || data_.obdBusy.load() || session_.calibRunning()) return;
    // The ECU's port is never searched for the adapter while the ECU is connected on it.
    const std::string ecuPort = session_.flags().Test(LinkFlag::Connected) ? session_.currentPort() : std::string();
    ObdLinkSettings settings{ObdSearchCandidates(hooks_.lastObdPort(), hooks_.listedPorts(), ecuPort),
                             workingDirectory_, codesNotReadText_, codesNotClearedText_};
    if (searchDialog_) searchDialog_->Finish();
    searchDialog_ = new WaitDialog(WaitDialog::kSearch, owner_, searchWaitText_);
    searchDialog_->show();
    if (!thread_.Start(std::move(settings), data_, *this, messages_)) searchDialog_->Finish();
}

void ObdSession::OnUiThread(const std::function<void()>& call) {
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
    dialog.move(frame.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

void ObdSession::CloseSearchWaitDialog() {
    QMetaObject::invokeMethod(
        this, [this] {
            if (searchDialog_) searchDialog_->Finish();
        },
        Qt::QueuedConnection);
}

void ObdSession::RememberObdPort(const std::string& deviceName) {
    OnUiThread([this, deviceName] { hooks_.rememberObdPort(deviceName); });
}

void ObdSession::ShowError(const std::string& text, const std::string& caption) {
    OnUiThread([this, text, caption] { ShowInformation(text, caption); });
}

void ObdSession::ShowCodesNotice() {
    OnUiThread([this] { ShowInformation(codesNotice_, codesCaption_); });
}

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
    QMetaObject::invokeMethod(this, [this, text] { faultCodeDialog_->ShowCodeList(text); }, Qt::QueuedConnection);
}

void ObdSession::StartSmartCalibration() {
    OnUiThread([this] {
        if (ending_) return;
        smartDialog_->ResetSmartDialog();
        CentreOnOwner(*smartDialog_);
        smartDialog_->show();
        smartDialog_->raise();
        smart_.Start();
    });
}

void ObdSession::EndSmartCalibration() {
    OnUiThread([this] {
        smart_.Stop();
        smartDialog_->hide();
        faultCodeDialog_->hide();
        if (!ending_) hooks_.refreshPages();
    });
}

}  // namespace k42::app
