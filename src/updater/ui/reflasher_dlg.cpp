/*
 * Runs the updater's window around two helper threads: a loader that reads and checks a firmware
 * file, and a worker that owns the serial port. The window speaks to the worker through requests_;
 * the worker answers through the Show, Enable and Report methods, which queue their work onto the
 * UI thread. A file named at the start is loaded before the worker starts; without one the worker
 * starts at once. Message boxes run their own event loop, so queued answers can arrive while one
 * is open, and state has to be set before a box is shown.
 */
#include "updater/ui/reflasher_dlg.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

#include "files/ui_texts.hpp"
#include "icon/program_icon.hpp"
#include "look/file_choice.hpp"
#include "platform/adapter_latency.hpp"
#include "platform/text_decoding.hpp"
#include "updater/firmware_file.hpp"

namespace k42 {

namespace {

// 282 × 130 dialog units at the 9-point font.
constexpr int kWidth = 423;
// Both figures fit base units of 6 by 13 pixels: 282 × 6 / 4 = 423 and 130 × 13 / 8 = 211, rounded
// down.
constexpr int kHeight = 211;

QString IdName(int id) {
    return QString::number(id);
}

std::filesystem::path FirmwarePath(const std::filesystem::path& workingDirectory, const std::string& name) {
    // Appended, not joined: the name always lies below the Firmware folder, as it came.
    std::filesystem::path path = workingDirectory / "Firmware";
    path += std::filesystem::path::preferred_separator;
    path += name;
    return path;
}

}  // namespace

// The window hints ask for a title bar without a close button. The texts are loaded through
// launch_, since the parameter has been moved from by then; launch_ must therefore stay declared
// before texts_.
CReflasherDlg::CReflasherDlg(ReflasherLaunch launch, SerialLineFactory& lines, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      launch_(std::move(launch)),
      lines_(lines),
      texts_(LoadUpdaterTexts(launch_.workingDirectory)) {
    BuildControls();
    ApplyTexts();
    // Registered before the worker can open the port. The notice may come from another thread, so
    // only the number is copied and the label is changed in a queued call.
    platform::ProgramSlowAdapterNotice().Listen([this](const platform::SlowAdapter& adapter) {
        QMetaObject::invokeMethod(
            this, [this, ms = adapter.latencyMs] { ShowSlowAdapter(ms); }, Qt::QueuedConnection);
    });
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // Both buttons wait for the worker or for a finished load to enable them.
    chooseFileButton_->setEnabled(false);
    startButton_->setEnabled(false);
    // The port opens once the named file has been checked, so the ECU's answer finds the file's verdict.
    if (launch_.firmwareName) {
        // The worker starts from TakeLoadedFirmware in this case, even when the file is refused or
        // does not open.
        LoadFirmware(FirmwarePath(launch_.workingDirectory, *launch_.firmwareName), true);
    } else {
        StartWorker();
    }
}

CReflasherDlg::~CReflasherDlg() {
    // The listener captures this, so it is removed before anything else is taken down.
    platform::ProgramSlowAdapterNotice().Listen({});
    // Still set only when TakeLoadedFirmware has not run. The thread uses this dialog and must end
    // first; the call it queued is dropped along with the dialog.
    if (loader_) {
        loader_->wait();
        loaderEnd_.Seen();
        delete loader_;
    }
    // The worker leaves its loop within one pass and closes the port on its way out.
    requests_.RequestStop();
    if (worker_) {
        worker_->wait();
        workerEnd_.Seen();
        delete worker_;
    }
}

void CReflasherDlg::BuildControls() {
    setFont(QFont(QStringLiteral("宋体"), 9));
    setWindowIcon(ProgramIcon());
    resize(kWidth, kHeight);

    currentVersionLabel_ = new QLabel(this);
    upgradeVersionLabel_ = new QLabel(this);
    progressLabel_ = new QLabel(this);
    adapterNote_ = new QLabel(this);
    currentVersion_ = new QLineEdit(this);
    upgradeVersion_ = new QLineEdit(this);
    progress_ = new QProgressBar(this);
    chooseFileButton_ = new QPushButton(this);
    startButton_ = new QPushButton(this);
    exitButton_ = new QPushButton(this);

    currentVersionLabel_->setObjectName(IdName(kCurrentVersionLabelId));
    upgradeVersionLabel_->setObjectName(IdName(kUpgradeVersionLabelId));
    progressLabel_->setObjectName(IdName(kProgressLabelId));
    currentVersion_->setObjectName(IdName(kCurrentVersionId));
    upgradeVersion_->setObjectName(IdName(kUpgradeVersionId));
    progress_->setObjectName(IdName(kProgressBarId));
    chooseFileButton_->setObjectName(IdName(kChooseFileButtonId));
    startButton_->setObjectName(IdName(kStartButtonId));
    exitButton_->setObjectName(IdName(kExitButtonId));

    // Both fields only display: one the version the worker reports, the other the first line of
    // the loaded file.
    currentVersion_->setReadOnly(true);
    upgradeVersion_->setReadOnly(true);
    // Enter starts the update whenever the start button is enabled, wherever the focus is: the other
    // buttons never become the default by taking the focus.
    startButton_->setDefault(true);
    chooseFileButton_->setAutoDefault(false);
    exitButton_->setAutoDefault(false);
    adapterNote_->setWordWrap(true);
    adapterNote_->hide();

    auto* fields = new QGridLayout;
    fields->addWidget(currentVersionLabel_, 0, 0);
    fields->addWidget(currentVersion_, 0, 1);
    fields->addWidget(upgradeVersionLabel_, 1, 0);
    fields->addWidget(upgradeVersion_, 1, 1);
    fields->addWidget(progressLabel_, 2, 0);
    fields->addWidget(progress_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chooseFileButton_);
    buttons->addStretch();
    buttons->addWidget(startButton_);
    buttons->addWidget(exitButton_);
    // Built on the dialog itself; adding the two inner layouts gives them their owner.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(adapterNote_);
    layout->addLayout(buttons);

    connect(chooseFileButton_, &QPushButton::clicked, this, &CReflasherDlg::OnChooseFile);
    connect(startButton_, &QPushButton::clicked, this, &CReflasherDlg::OnStart);
    // The slot is virtual, so the button reaches the override below with its question about a
    // running flash.
    connect(exitButton_, &QPushButton::clicked, this, &QDialog::reject);
}

// The adapter note is left out because its text needs a measured number, which ShowSlowAdapter
// puts in.
void CReflasherDlg::ApplyTexts() {
    setWindowTitle(DecodeFileText(texts_[UpdaterText::WindowTitle]));
    currentVersionLabel_->setText(DecodeFileText(texts_[UpdaterText::CurrentVersionLabel]));
    upgradeVersionLabel_->setText(DecodeFileText(texts_[UpdaterText::UpgradeVersionLabel]));
    progressLabel_->setText(DecodeFileText(texts_[UpdaterText::ProgressLabel]));
    chooseFileButton_->setText(DecodeFileText(texts_[UpdaterText::ChooseFileButton]));
    startButton_->setText(DecodeFileText(texts_[UpdaterText::StartButton]));
    exitButton_->setText(DecodeFileText(texts_[UpdaterText::ExitButton]));
}

// A later notice replaces the text of an earlier one; once shown, the note stays.
void CReflasherDlg::ShowSlowAdapter(int latencyMs) {
    adapterNote_->setText(DecodeFileText(FormatNumber(texts_.slowAdapter, latencyMs)));
    adapterNote_->show();
}

// Reads and checks the file on its own thread, so that the window stays responsive. loader_ must
// be null on entry, as it is overwritten here.
void CReflasherDlg::LoadFirmware(const std::filesystem::path& path, bool fromCommandLine) {
    loaderEnd_.Reset();
    loader_ = QThread::create([this, path, fromCommandLine] {
        FirmwareLoad load = LoadFirmwareFile(path);
        QMetaObject::invokeMethod(
            this,
            [this, load = std::make_shared<FirmwareLoad>(std::move(load)), fromCommandLine] {
                // The shared pointer lets the result be moved out although the lambda itself is
                // const.
                TakeLoadedFirmware(std::move(*load), fromCommandLine);
            },
            Qt::QueuedConnection);
        // Marked as the thread's last step; the UI thread calls Seen only after wait() and before
        // the delete.
        loaderEnd_.Mark();
    });
    loader_->start();
}

// Runs on the UI thread once a load is over. A good file goes to the worker, a refused one empties
// the version field, and one that did not open leaves version and start button as they were,
// without a message.
void CReflasherDlg::TakeLoadedFirmware(FirmwareLoad load, bool fromCommandLine) {
    // The result is queued shortly before the thread ends, so this wait is brief, but a QThread
    // must not be deleted while it runs.
    loader_->wait();
    loaderEnd_.Seen();
    delete loader_;
    loader_ = nullptr;
    if (load.file) {
        upgradeVersion_->setText(DecodeFileText(load.file->VersionLine()));
        // The version line is read above, before the file is moved away here.
        requests_.PostFirmware(std::move(*load.file), fromCommandLine);
        // For a file from the command line the start button stays disabled until the worker calls
        // EnableStartButton.
        if (!fromCommandLine) {
            startButton_->setEnabled(true);
            startButton_->setFocus();
        }
    } else if (load.opened) {
        upgradeVersion_->clear();
        startButton_->setEnabled(false);
    }
    if (fromCommandLine) {
        StartWorker();
    } else {
        chooseFileButton_->setEnabled(true);
    }
    // Told after the port has been handed to the worker, so the probe runs while the box is open.
    if (load.opened && !load.file) ShowRefusal(load.refusal);
}

void CReflasherDlg::OpenChosenFirmware(const QString& path) {
    // The disabled button alone does not ensure one load at a time: a queued
    // EnableChooseFileButton can enable it again during a load.
    if (path.isEmpty() || loader_) return;
    chooseFileButton_->setEnabled(false);
    // Passed on as UTF-16, so that names outside ASCII are converted by the path class for the
    // platform.
    LoadFirmware(std::filesystem::path(path.toStdU16String()), false);
}

void CReflasherDlg::OnChooseFile() {
    const QStringList filters{
        look::FileFilter(DecodeFileText(texts_[UpdaterText::FirmwareFiles]), QStringLiteral("*.fwg")),
        look::FileFilter(DecodeFileText(texts_[UpdaterText::AllFiles]), QStringLiteral("*"))};
    const auto path = look::ChooseFile(this, std::filesystem::absolute(launch_.workingDirectory / "Firmware"),
                                       filters, look::FileChoiceMode::Open);
    if (path) OpenChosenFirmware(QString::fromStdU16String(path->u16string()));
}

// Disabling both buttons prevents a second start or a change of file during the flash.
// flashRunning_ needs no lock, because it is read and written on the UI thread only.
void CReflasherDlg::OnStart() {
    chooseFileButton_->setEnabled(false);
    startButton_->setEnabled(false);
    flashRunning_ = true;
    requests_.PostStart();
}

// Escape, the exit button and closing the visible window all end up here. Returning without the
// base call keeps the dialog open.
void CReflasherDlg::reject() {
    if (flashRunning_) {
        const bool stop = AskWhetherToStop();
        // The update may have ended while the question was open: a success has closed the dialog already.
        if (!isVisible() || !stop) return;
        // Tested again because a failure may have been reported during the question; then there is
        // nothing left to stop, and the dialog closes without the message about stopping.
        if (flashRunning_) {
            // Cleared before the message box, so that another close request arriving while it is
            // open does not ask again.
            flashRunning_ = false;
            requests_.RequestStop();
            ShowMessage(QMessageBox::Warning, UpdaterText::StopCaption, UpdaterText::StoppedText);
        }
    }
    QDialog::reject();
}

bool CReflasherDlg::AskWhetherToStop() {
    QMessageBox box(QMessageBox::Warning, DecodeFileText(texts_[UpdaterText::StopCaption]),
                    DecodeFileText(texts_[UpdaterText::StopQuestion]), QMessageBox::NoButton, this);
    QPushButton* stop =
        box.addButton(DecodeFileText(texts_[UpdaterText::StopButton]), QMessageBox::DestructiveRole);
    QPushButton* keepGoing =
        box.addButton(DecodeFileText(texts_[UpdaterText::ContinueButton]), QMessageBox::RejectRole);
    // The same button answers Enter and Escape, so only a deliberate choice of the other one stops
    // the flash.
    box.setDefaultButton(keepGoing);
    box.setEscapeButton(keepGoing);
    box.exec();
    return box.clickedButton() == stop;
}

// Updating again is the default: the ECU's image could not be confirmed, and a new update (after a new
// erase) is the only way to be sure of it.
bool CReflasherDlg::AskWhetherToUpdateAgain() {
    QMessageBox box(QMessageBox::Warning, DecodeFileText(texts_[UpdaterText::UnconfirmedCaption]),
                    DecodeFileText(texts_[UpdaterText::UnconfirmedQuestion]), QMessageBox::NoButton, this);
    QPushButton* again =
        box.addButton(DecodeFileText(texts_[UpdaterText::UpdateAgainButton]), QMessageBox::AcceptRole);
    QPushButton* notNow =
        box.addButton(DecodeFileText(texts_[UpdaterText::NotNowButton]), QMessageBox::RejectRole);
    // Here Enter and Escape differ: Enter starts another update, while Escape or closing the box
    // declines it.
    box.setDefaultButton(again);
    box.setEscapeButton(notNow);
    box.exec();
    return box.clickedButton() == again;
}

// Called once per dialog, either by the constructor or after the command-line file's load, so the
// port is opened by one thread only.
void CReflasherDlg::StartWorker() {
    worker_ = QThread::create([this] {
        RunWorker();
        workerEnd_.Mark();
    });
    worker_->start();
}

// The worker's thread: the port is opened, used and closed here only. A port that does not open ends the
// thread at once, silently; both buttons then stay disabled.
void CReflasherDlg::RunWorker() {
    std::unique_ptr<SerialLine> line = lines_.CreateLine();
    if (!line->Open(launch_.portName)) return;
    // The worker borrows the line, the clock, this dialog and the requests; the destructor
    // therefore waits for the thread before those members go.
    UpdaterWorker worker(*line, clock_, *this, requests_);
    worker.Run();
    line->Close();
}

// The text is copied into the queued call, as the caller may go on before it runs. Latin-1 gives
// every byte a character, so no reply fails to decode.
void CReflasherDlg::ShowCurrentVersion(const std::string& text) {
    QMetaObject::invokeMethod(
        this, [this, text] { currentVersion_->setText(QString::fromLatin1(text)); }, Qt::QueuedConnection);
}

// Queued calls do not hold up the worker and run in the order in which it posted them.
void CReflasherDlg::ShowProgress(int percent) {
    QMetaObject::invokeMethod(
        this, [this, percent] { progress_->setValue(percent); }, Qt::QueuedConnection);
}

void CReflasherDlg::EnableStartButton() {
    QMetaObject::invokeMethod(
        this, [this] { startButton_->setEnabled(true); }, Qt::QueuedConnection);
}

void CReflasherDlg::EnableChooseFileButton() {
    QMetaObject::invokeMethod(
        this, [this] { chooseFileButton_->setEnabled(true); }, Qt::QueuedConnection);
}

void CReflasherDlg::ReportSuccess() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the box opens, so that closing the window meanwhile raises no
            // question about a flash that is already over.
            flashRunning_ = false;
            ShowMessage(QMessageBox::Information, UpdaterText::SuccessCaption, UpdaterText::SuccessText);
            accept();
        },
        Qt::QueuedConnection);
}

void CReflasherDlg::ReportFailure() {
    // The fields are emptied before the box opens: the probe runs on meanwhile, and a version it shows while
    // the box is open must stay.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The buttons that OnStart disabled are not enabled here; that is left to the Enable
            // methods.
            flashRunning_ = false;
            currentVersion_->clear();
            upgradeVersion_->clear();
            progress_->setValue(0);
            ShowMessage(QMessageBox::Critical, UpdaterText::FailureCaption, UpdaterText::FailureText);
        },
        Qt::QueuedConnection);
}

// The file stays chosen: declined, the start button comes back once the ECU answers the probe again.
void CReflasherDlg::ReportUnconfirmed() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            flashRunning_ = false;
            progress_->setValue(0);
            // OnStart sets flashRunning_ again and posts only the start, not the file. Both
            // version fields keep their contents, unlike after a failure.
            if (AskWhetherToUpdateAgain()) OnStart();
        },
        Qt::QueuedConnection);
}

void CReflasherDlg::ShowMessage(QMessageBox::Icon icon, UpdaterText caption, UpdaterText text) {
    ShowMessage(icon, caption, DecodeFileText(texts_[text]));
}

// Returns when the box is closed, but queued calls from the worker and the loader still run in the
// meantime.
void CReflasherDlg::ShowMessage(QMessageBox::Icon icon, UpdaterText caption, const QString& text) {
    QMessageBox box(icon, DecodeFileText(texts_[caption]), text, QMessageBox::Ok, this);
    box.exec();
}

// The failure message, followed by why the file cannot be sent.
void CReflasherDlg::ShowRefusal(FirmwareRefusal refusal) {
    QString text = DecodeFileText(texts_[UpdaterText::FailureText]);
    // An empty failure text gets no line break, so the reason does not begin with a blank line.
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += DecodeFileText(texts_[RefusalText(refusal)]);
    ShowMessage(QMessageBox::Critical, UpdaterText::FailureCaption, text);
}

}  // namespace k42
