#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <memory>
#include <optional>

#include "ctl_obd_poller.hpp"
#include "ctl_options.hpp"
#include "files/live_recording.hpp"
#include "files/ui_texts.hpp"
#include "headless_view.hpp"
#include "link/link_session.hpp"
#include "platform/device_serial_line.hpp"
#include "platform/link_timers.hpp"

namespace k42::ctl {

enum ExitCode : int {
    kDone = 0,
    kFailed = 1,
    kUsage = 2,
    kNoEcu = 3,
    kRefused = 4,
    kFileError = 5,
};

// Runs one k42ctl command over the configurator's link, with the same ticks and periods, and ends the event
// loop with the command's exit code.
//
// Thread: the UI thread; the search runs on a thread of its own and reaches this object through blocking
// queued calls.
class CtlRunner : public QObject {
    Q_OBJECT
  public:
    explicit CtlRunner(CtlOptions options);
    ~CtlRunner() override;
    int Run();
    // The ECU's hardware version as it answered at connection (zero before the handshake read it).
    const HardwareVersion& hardware() const { return session_.hardware(); }

  private:
    enum class Stage { Searching, Connecting, Reading, Working };

    void WireView();
    void StartSearch();
    void AfterTick();
    void StartCommand();
    void ReportWrites();
    void ReportCorrections();
    std::array<std::uint8_t, 4> AnswerPassword();
    void Finish(int code, const std::string& message = {});
    const char* StageText() const;
    void StartRecording();
    void RecordLiveData(const LiveData& live);
    std::optional<RecordedConfiguration> ConfigurationInEffect() const;
    std::string OpenFailureReason() const;

    CtlOptions options_;
    std::optional<EcuSections> fileBlocks_;
    platform::DeviceSerialLine line_;
    SystemClock clock_;
    MessageTexts messages_;
    HeadlessView view_;
    LinkSession session_;
    platform::LinkTimers timers_;
    QTimer timeout_;
    QElapsedTimer elapsed_;
    QThread* searchThread_ = nullptr;

    Stage stage_ = Stage::Connecting;
    bool finished_ = false;
    bool wasConnected_ = false;
    bool writeInFlight_ = false;
    int passwordQuestions_ = 0;
    int liveRows_ = 0;
    std::optional<qint64> firstLiveMs_;  // live --units display and --record: the time of the first row
    RecordingWriter recording_;
    ObdPoller obdPoller_;
    int writesSent_ = 0;
};

}  // namespace k42::ctl
