#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "files/installer_code.hpp"
#include "files/link_words.hpp"
#include "link/clock.hpp"
#include "link/comparator.hpp"
#include "link/ecu_commands.hpp"
#include "link/ecu_port.hpp"
#include "link/held_work.hpp"
#include "link/link_flags.hpp"
#include "link/link_state.hpp"
#include "link/link_view.hpp"
#include "link/outstanding_requests.hpp"
#include "link/rx_ring.hpp"
#include "link/section_mask.hpp"
#include "link/supervisor_step.hpp"
#include "model/ecu_sections.hpp"
#include "model/live_data.hpp"

namespace k42 {

// Why every section is read again and its values taken as the working values. A configuration download
// cannot go on from there: it ends as failed, naming the cause.
enum class RereadCause {
    ConnectionChange,   // a port opened, chosen or closed, a search started, an ECU refused
    LinkLost,           // the ECU fell silent
    CalibrationResult,  // a successful automatic calibration
    LanguageChange,
    FactoryReset,
};

// Firmware below 2.3, which the configurator offers to update; 2.3 (whatever its letter), 2.4 and later are
// not old, though 2.3 with a letter below "7" lacks some parameters (OldFirmware).
constexpr bool FirmwareTooOld(const FirmwareVersion& fw) {
    return fw.major < 2 || (fw.major == 2 && fw.minor < 3);
}

// The configurator's conversation with the ECU: the port, the receive ring, the read sequence, the two images
// of every data section and the comparator that writes their differences, all driven by the ticks of the
// window's timers. Nothing here waits for the ECU; it recovers by reading again.
//
// Thread: the UI thread, except the search handover (RequestPortOpen, SetNoReplyCountdown, flags()), which
// the search thread uses. The ticks may run nested inside a message box or the password dialog opened by
// another tick: every decision is taken from the state at the moment a handler runs.
class LinkSession {
  public:
    static constexpr int kSenderPeriodMs = 100;
    static constexpr int kSupervisorPeriodMs = 200;
    static constexpr int kDownloadSenderPeriodMs = 36;
    static constexpr int kDownloadSupervisorPeriodMs = 5;
    // How often the received bytes are looked at where nothing tells when they arrive: a line that cannot
    // tell, or a handler of an arrival that sits in a nested loop.
    static constexpr int kReceivePeriodMs = 5;
    static constexpr int kAliveTicks = 25;
    // Supervisor ticks between attempts to open the port of a device that went away again.
    static constexpr int kReopenTicks = 5;
    // A write the ECU does not apply is sent again after every read-back; during a download the field counts
    // as refused once this many sends of the same write in a row were read back and still differ. A read-back
    // the ECU has not answered yet refuses nothing: the next write waits for it, however slow the ECU is.
    static constexpr int kDownloadRefusalSends = 4;
    // During a download the sender adds nothing to a slow ECU's queue while it owes the read-back; when the
    // read-back is this long overdue (its reply lost) the written section is asked for again.
    static constexpr int kReadBackRetryMs = 1000;

    LinkSession(SerialLine& line, Clock& clock, LinkViews views, std::filesystem::path workingDirectory);

    // The receive path, run when bytes have arrived: takes every complete frame there is, in order, each
    // handed on (OnFrameReceived, then DispatchResponse) with its own copy. Returns whether any bytes were
    // read.
    bool OnBytesArrived();
    // Timer handlers.
    void SenderTick();
    void SupervisorTick();
    int SenderPeriodMs() const;
    int SupervisorPeriodMs() const;

    // The connection's entry points for the port search and the port commands.
    void RequestPortOpen(const std::string& deviceName);  // any thread
    void CancelPortOpen() { RequestPortOpen(std::string()); }
    void SetNoReplyCountdown(int ticks) { noReplyCountdown_.store(ticks); }  // any thread
    void CloseEcuPort() { port_.CloseEcuPort(); }
    // Every section is read again and taken as the working values; a pending write and a download are given
    // up.
    void ClearSectionMask(RereadCause cause = RereadCause::ConnectionChange);
    void SetLinkState(std::uint8_t state) { linkState_ = state; }
    void SetLinkStatus(LinkStatus status);  // status pane 0 and its memo
    // Status pane 1 and its memo: the ECU's versions behind the current labels, or empty.
    void SetVersionsStatus(bool show);

    // What showing a record does to the working values, whichever program shows it (the parameter page, or
    // k42ctl without one): out-of-range values replaced and, once the record is in, the page spins' values
    // taken back from their positions. So both programs leave the ECU, and a saved file, with the same
    // values.
    void SettleShownRecordA();
    void SettleShownRecordD();

    // Direct commands go out at once, without waiting for an answer; dropped while no port is open.
    void SendCommand(std::span<const std::uint8_t> payload);
    // The fitter's direct commands (ecu_commands.cpp), each sent at once.
    void SwitchFuel();
    // The ECU goes back to its factory values, which are then read again.
    void FactoryReset();
    void StartCalibration(CalibrationMode mode);
    void StopCalibration();
    // Switches off the injectors whose bits are set (bit k: injector k + 1) and on the others.
    void TestInjectors(std::uint8_t offMask);
    // Sets the ECU's password; four zero bytes clear it.
    void SetEcuPassword(const std::array<std::uint8_t, 4>& code);

    // Loads a whole configuration into the working values (out-of-range values replaced as for values read
    // from the ECU) and writes it at the download pace. Refused (false) until every section has been read,
    // and, with a message, while an automatic calibration runs: its result would read every section again.
    bool StartConfigDownload(const EcuSections& sections);

    // Working without an ECU: a configuration file's values become the working values the pages edit, held
    // as the file's (out-of-range values replaced as for values read from an ECU). Refused (false) while an
    // ECU answers. An ECU that connects later is read into its own image only, and nothing is written until
    // the fitter has chosen (OfferHeldWork).
    bool OpenOffline(const EcuSections& sections, const FirmwareVersion& fileFirmware);
    // K42 keeps the working values when the link is lost after everything was read, with the edits the fitter
    // makes meanwhile, and offers them when an ECU has been read again. Without it (k42ctl) a lost link takes
    // the ECU's values again, as every new reading does.
    void KeepEditsAcrossLostLink(bool keep) { keepEditsAcrossLoss_ = keep; }
    const std::optional<HeldWork>& heldWork() const { return heldWork_; }
    // The held values are given up and the ECU's, all read, become the working values; false while the ECU
    // is not all read.
    bool TakeEcuValues();
    // The working values of the section may be edited: read from the ECU, or held.
    bool WorkSectionIn(std::uint8_t readCode) const {
        return heldWork_.has_value() || (sectionMask_ & SectionBit(readCode)) != 0;
    }

    // A session that only reads (a headless dump, save, compare or live view) sends the ECU requests and, to
    // a locked ECU, the unlock code, and nothing else: no clock, no installer code as its password, and no
    // write of the working values, which may differ where out-of-range values were replaced.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool readOnly() const { return readOnly_; }

    // Marks a password dialog (PasswordDialogOpen) or the factory password dialog (FactoryDialogOpen) open
    // for its lifetime. Dialogs nest (the unlock question may be open when the fitter asks for the
    // manufacturer password, and the other way round): the flag stays set until the last one of its kind has
    // closed.
    class PasswordDialogScope {
      public:
        PasswordDialogScope(LinkSession& session, LinkFlag flag);
        ~PasswordDialogScope();
        PasswordDialogScope(const PasswordDialogScope&) = delete;
        PasswordDialogScope& operator=(const PasswordDialogScope&) = delete;

      private:
        LinkSession& session_;
        LinkFlag flag_;
    };
    // No command may go to the ECU while any password dialog waits for the fitter.
    bool passwordDialogOpen() const {
        return flags_.Test(LinkFlag::PasswordDialogOpen) || flags_.Test(LinkFlag::FactoryDialogOpen);
    }

    // The port on which the last search found the ECU's bootloader in place of its program. Until an ECU
    // identifies itself there, silence on that port means that its firmware must be written again, and the
    // fitter is told so in place of the no-ECU warning.
    void NoteBootloaderPort(const std::string& deviceName) { bootloaderPort_ = deviceName; }
    const std::string& bootloaderPort() const { return bootloaderPort_; }

    // The installer code and its mode, at start and after the manufacturer-password command; the next
    // handshake uses it.
    void SetInstallerCode(const InstallerCodeState& state) { installerCode_ = state; }
    const InstallerCodeState& installerCode() const { return installerCode_; }
    void SetCalibRunning(bool running) { calibRunning_ = running; }
    // Smart calibration's stage machine, stepped by every supervisor tick; nothing to detach it.
    void SetSmartStep(SupervisorStep* step) { smartStep_ = step; }

    // Frame handling, called by the receive path for every extracted frame.
    void OnFrameReceived();
    void DispatchResponse(const RxFrame& frame);
    void StepReadSequence();

    LinkFlags& flags() { return flags_; }
    const LinkFlags& flags() const { return flags_; }
    std::uint8_t linkState() const { return linkState_; }
    std::uint32_t sectionMask() const { return sectionMask_; }
    std::uint32_t confirmedMask() const { return confirmedMask_; }
    // Frames from the ECU dropped because they failed the check byte.
    std::uint64_t droppedFrames() const { return ring_.droppedFrames(); }
    bool synchronised() const { return sectionMask_ == kSectionMaskComplete; }
    const EcuSections& ecuImage() const { return ecuImage_; }
    const EcuSections& workImage() const { return workImage_; }
    EcuSections& workImage() { return workImage_; }
    const PendingWrite& pendingWrite() const { return pendingWrite_; }
    const FirmwareVersion& firmware() const { return firmware_; }
    const HardwareVersion& hardware() const { return hardware_; }
    bool oldFirmware() const { return oldFirmware_; }
    const LiveData& liveData() const { return liveData_; }
    bool gasModeRecent() const { return gasModeRecent_; }
    bool calibRunning() const { return calibRunning_; }
    bool adoptEcuVoltages() const { return adoptEcuVoltages_; }
    // A write has gone out and its section has not been read back since: the comparator waits.
    bool readBackAwaited() const { return readBack_.has_value(); }
    int aliveCounter() const { return aliveCounter_; }
    int noReplyCountdown() const { return noReplyCountdown_.load(); }
    const std::string& currentPort() const { return currentPort_; }
    const EcuPort& port() const { return port_; }
    LinkStatus linkStatus() const { return linkStatusMemo_; }
    // The last port that could not be opened because the user lacks the rights to it; empty otherwise. While
    // it is set, the status bar says so in place of "not connected".
    const std::string& portProblem() const { return portProblem_; }
    void ReportPortNoAccess(const std::string& deviceName);
    const std::optional<EcuVersions>& versionsMemo() const { return versionsMemo_; }

  private:
    std::optional<std::string> TakePortToOpen();
    void OpenRequestedPort(const std::string& deviceName);
    void ReopenGoneDevice();
    void SendClock();
    bool CountDownNoReply();
    void RedrawStatusFromMemos();
    void UpdateLeds();
    void SendPendingWrite();
    void ApplyComparator();
    void EndConfigDownload(DownloadOutcome outcome, std::uint8_t refusedWriteCode);
    void NoteAnswer(std::uint8_t code);
    int SupervisorTicksPerAliveTick() const;
    void AwaitReadBack();
    void OfferHeldWork();
    void HoldWorkOfLostEcu();
    void ShowWholeWorkImage();

    // Handshake replies.
    void OnIdentity(const RxFrame& frame);
    void OnHardwareVersion(const RxFrame& frame);
    void OnLockState(const RxFrame& frame);
    std::array<std::uint8_t, 4> AskPassword();
    void OfferFirmwareUpdate();
    int& OpenDialogCount(LinkFlag flag);
    void WarnNoEcu();

    // Section and status replies.
    void OnRecordA(const RxFrame& frame);
    void OnRecordD(const RxFrame& frame);
    void OnTempTable(const RxFrame& frame);
    void OnMapPiece(const RxFrame& frame);
    void OnLiveData(const RxFrame& frame);
    void OnCalibrationStatus(const RxFrame& frame);
    enum class SectionReading { Keep, Seed, Reseed };
    SectionReading TakeSectionReading(std::uint8_t readCode, bool sameAsBefore);

    EcuPort port_;
    Clock& clock_;
    LinkViews view_;
    std::filesystem::path workingDirectory_;

    RxRing ring_;
    RxFrame frame_;
    LinkFlags flags_;
    std::uint8_t linkState_ = link_state::kIdentify;
    std::uint32_t sectionMask_ = 0;
    // Sections whose reading a second, equal reading has confirmed since they were taken as working values.
    std::uint32_t confirmedMask_ = 0;
    EcuSections ecuImage_;
    EcuSections workImage_;
    PendingWrite pendingWrite_;
    bool adoptEcuVoltages_ = false;

    int aliveCounter_ = 0;
    int reopenTicks_ = 0;
    int aliveSubTicks_ = 0;
    std::atomic<int> noReplyCountdown_{0};
    std::mutex portToOpenMutex_;
    std::string portToOpen_;  // guarded by portToOpenMutex_; empty = none
    std::string currentPort_;
    std::uint64_t connectTick_ = 0;

    FirmwareVersion firmware_;
    HardwareVersion hardware_;
    bool oldFirmware_ = false;
    InstallerCodeState installerCode_;
    bool readOnly_ = false;
    int openPasswordDialogs_ = 0;
    int openFactoryDialogs_ = 0;
    std::string bootloaderPort_;

    LiveData liveData_;
    bool gasModeRecent_ = false;
    int gasModeHold_ = 0;
    bool calibRunning_ = false;
    SupervisorStep* smartStep_ = nullptr;

    // What the status bar shows, as it was when set: the status with its port, and the versions.
    LinkStatus linkStatusMemo_ = LinkStatus::NotConnected;
    std::string linkStatusPort_;
    std::string portProblem_;
    std::optional<EcuVersions> versionsMemo_;

    // Which frames the ECU still owes an answer, and the read-back the comparator waits for: a reply of the
    // written section to a request sent after the write.
    struct ReadBack {
        std::uint8_t readCode;
        std::uint64_t writeNumber;
    };
    OutstandingRequests outstanding_;
    std::uint8_t pendingReadCode_ = 0;
    std::optional<ReadBack> readBack_;
    std::uint64_t lastSendMs_ = 0;

    PendingWrite lastDownloadWrite_;
    int downloadRefusals_ = 0;

    std::optional<HeldWork> heldWork_;
    bool heldWorkOffered_ = false;  // since the sections were last cleared
    bool keepEditsAcrossLoss_ = false;
};

}  // namespace k42
