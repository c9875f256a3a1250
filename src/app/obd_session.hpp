#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog_err_cod.hpp"
#include "app/dialog_smart.hpp"
#include "app/language_tables.hpp"
#include "app/wait_dialog.hpp"
#include "calib/obd_data.hpp"
#include "calib/obd_link.hpp"
#include "calib/smart_calibration.hpp"
#include "files/ui_texts.hpp"
#include "platform/obd_link_thread.hpp"

namespace k42 {
class LinkSession;
}

namespace k42::app {

// What the OBD adapter link needs of the main window.
struct ObdWindowHooks {
    std::function<std::vector<std::string>()> listedPorts;  // the port menu's names
    std::function<std::string()> lastObdPort;               // Dev.dat's second line
    // Rewrites Dev.dat with the ECU's port from memory and this adapter port.
    std::function<void(const std::string&)> rememberObdPort;
    // The parameter page from both records and the MAP grid, when smart calibration ends.
    std::function<void()> refreshPages;
    // Saves what the ECU holds as a backup (the one File > Open takes); false, with the fitter told why,
    // when it could not be written.
    std::function<bool()> backUpEcu;
    // Smart calibration was left: its changes since before become one step of the table history.
    std::function<void(const EcuSections& before)> recordSmartStep;
};

// K42's side of the OBD adapter link: the smart-calibration and fault-code dialogs (created hidden with the
// window), the adapter search's wait dialog, the stage machine stepped by the link session's supervisor
// tick, and the adapter thread. It is the link's view: every call of the adapter thread is carried out here
// on the UI thread, as a queued call; the thread waits for the ones whose result it needs (Dev.dat
// written, a message box answered, a dialog shown), and never touches a widget itself.
//
// Thread: the UI thread; the ObdLinkView calls come from the adapter thread.
class ObdSession final : public QObject, private ObdLinkView {
    Q_OBJECT
  public:
    ObdSession(QWidget* owner, LinkSession& session, SerialLineFactory& lines, Clock& clock,
               const MessageTexts& messages, std::filesystem::path workingDirectory, ObdWindowHooks hooks);
    // Ends a running link (it leaves its dialogs' loops) and waits for it.
    ~ObdSession() override;

    // Button 1120: smart calibration changes the ECU's settings, so it needs the ECU read, says what it will
    // change and asks; on Yes it backs up the ECU, then shows the search wait dialog and starts the adapter
    // thread. Nothing happens while a link already runs.
    void Start();
    // The trouble codes alone: the search wait dialog, then the adapter thread that lists them (and clears
    // them on request); nothing is sent to the ECU.
    void StartTroubleCodes();
    // The program ends: no message box is opened any more and a running link is ended.
    void End();
    void ApplyTexts(const LanguageTables& tables);

    ObdData& data() { return data_; }
    DialogSmart& smartDialog() { return *smartDialog_; }
    DialogErrCod& faultCodeDialog() { return *faultCodeDialog_; }
    SmartCalibration& smartCalibration() { return smart_; }
    bool searchWaitDialogShown() const { return searchDialog_ != nullptr; }
    bool linkRunning() const { return thread_.Running(); }
    // The VIN of the car the adapter read last, until the ECU's connection ends; empty while none is known.
    const std::string& vin() const { return vin_; }
    void ForgetVin() { vin_.clear(); }

  private:
    // ObdLinkView, called on the adapter thread.
    void CloseSearchWaitDialog() override;
    void RememberObdPort(const std::string& deviceName) override;
    void ShowError(std::size_t messageEntry) override;
    void ShowErrorText(const std::string& text) override;
    void ShowCodesNotice() override;
    void ShowFaultCodes(const std::string& text) override;
    void UpdateFaultCodes(const std::string& text) override;
    void ShowDiagnostics(const VehicleCheck& diagnostics) override;
    void AddEcuPart(VehicleCheck& check, const std::filesystem::path& folder) override;
    void CheckTaken(const VehicleCheck& check, const std::string& savedPath,
                    const std::string& error) override;
    void StartSmartCalibration() override;
    void EndSmartCalibration() override;

    void KeepVin(const VehicleCheck& check);
    void StartLink(ObdLinkPurpose purpose);
    // Smart calibration was left: its changes become one undo step.
    void OnSmartLeft();
    bool AskBeforeSmartCalibration();
    // Runs the call on the UI thread and waits until it has run.
    void OnUiThread(const std::function<void()>& call);
    void ShowInformation(const std::string& text, const std::string& caption);
    void CentreOnOwner(QWidget& dialog);

    QWidget* owner_;
    LinkSession& session_;
    Clock& clock_;
    const MessageTexts& messages_;
    std::filesystem::path workingDirectory_;
    ObdWindowHooks hooks_;
    ObdData data_;
    DialogSmart* smartDialog_ = nullptr;
    DialogErrCod* faultCodeDialog_ = nullptr;
    QPointer<WaitDialog> searchDialog_;
    std::optional<QString> searchWaitText_;
    std::string codesNotice_;
    std::string codesCaption_;
    std::string codesNotReadText_;
    std::string codesNotClearedText_;
    QString searchCancelText_ = QStringLiteral("取消");
    QString askText_;
    QString askCaption_;
    QString needsEcuText_;
    // The fitter agreed to smart calibration and its backup was written.
    bool smartAgreed_ = false;
    // The working image when the stage machine started; gone once its undo step is recorded.
    std::optional<EcuSections> smartBefore_;
    SmartCalibration smart_;
    platform::ObdLinkThread thread_;
    bool ending_ = false;
    std::string vin_;
};

}  // namespace k42::app
