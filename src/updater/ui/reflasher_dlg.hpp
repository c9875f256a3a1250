#pragma once

#include <QDialog>
#include <QMessageBox>
#include <filesystem>
#include <optional>
#include <string>

#include "link/clock.hpp"
#include "link/serial_line.hpp"
#include "platform/thread_end.hpp"
#include "updater/firmware_file.hpp"
#include "updater/updater_texts.hpp"
#include "updater/updater_view.hpp"
#include "updater/updater_worker.hpp"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace k42 {

// What the updater was started with.
struct ReflasherLaunch {
    std::string portName;                     // a device path here; "COM<n>" on Windows
    std::optional<std::string> firmwareName;  // relative to the Firmware folder
    std::filesystem::path workingDirectory;
};

// The updater's dialog: shows the ECU's version, the file's version and the progress, lets the fitter choose
// a firmware file and start the update. The protocol runs on the receive worker's thread, which opens the
// port itself and reports through UpdaterView; every report is handed to this dialog's thread, the only one
// that touches a widget.
//
// Thread: the UI thread, except the UpdaterView overrides (the worker thread).
class CReflasherDlg final : public QDialog, private UpdaterView {
    Q_OBJECT

  public:
    // Control ids, also each control's objectName.
    static constexpr int kStartButtonId = 1;
    static constexpr int kExitButtonId = 2;
    static constexpr int kChooseFileButtonId = 1000;
    static constexpr int kProgressBarId = 1001;
    static constexpr int kCurrentVersionId = 1002;
    static constexpr int kUpgradeVersionId = 1003;
    static constexpr int kCurrentVersionLabelId = 1006;
    static constexpr int kUpgradeVersionLabelId = 1007;
    static constexpr int kProgressLabelId = 1008;

    CReflasherDlg(ReflasherLaunch launch, SerialLineFactory& lines, QWidget* parent = nullptr);
    ~CReflasherDlg() override;

    // Takes a chosen firmware file as the choose-file button does once its file dialog returns. The file is
    // read and checked on a thread of its own, so the window stays responsive; then a file that does not open
    // changes nothing, and one that fails its check is refused with the failure message and its reason.
    void OpenChosenFirmware(const QString& path);

    // Esc, the exit button and a close request from the window manager. While the ECU is being flashed it
    // asks first (continue is the default); a stop sends nothing more and says how to recover.
    void reject() override;

  private:
    void ShowCurrentVersion(const std::string& text) override;
    void ShowProgress(int percent) override;
    void EnableStartButton() override;
    void EnableChooseFileButton() override;
    void ReportSuccess() override;
    void ReportFailure() override;
    void ReportUnconfirmed() override;

    void BuildControls();
    void ApplyTexts();
    void LoadFirmware(const std::filesystem::path& path, bool fromCommandLine);
    void TakeLoadedFirmware(FirmwareLoad load, bool fromCommandLine);
    bool AskWhetherToStop();
    bool AskWhetherToUpdateAgain();
    void StartWorker();
    void RunWorker();
    void OnChooseFile();
    void OnStart();
    void ShowMessage(QMessageBox::Icon icon, UpdaterText caption, UpdaterText text);
    void ShowMessage(QMessageBox::Icon icon, UpdaterText caption, const QString& text);
    void ShowRefusal(FirmwareRefusal refusal);
    void ShowSlowAdapter(int latencyMs);

    ReflasherLaunch launch_;
    SerialLineFactory& lines_;
    UpdaterTexts texts_;
    UpdaterRequests requests_;
    SystemClock clock_;
    QThread* worker_ = nullptr;
    QThread* loader_ = nullptr;  // reads and checks a firmware file
    platform::ThreadEnd workerEnd_;
    platform::ThreadEnd loaderEnd_;
    bool flashRunning_ = false;  // from the start button until the update succeeds or fails

    QPushButton* chooseFileButton_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* exitButton_ = nullptr;
    QLineEdit* currentVersion_ = nullptr;
    QLineEdit* upgradeVersion_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* currentVersionLabel_ = nullptr;
    QLabel* upgradeVersionLabel_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QLabel* adapterNote_ = nullptr;  // shown once the port's adapter turns out to hold bytes too long
};

}  // namespace k42
