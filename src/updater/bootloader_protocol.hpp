#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/clock.hpp"
#include "link/serial_line.hpp"
#include "updater/firmware_file.hpp"
#include "updater/updater_view.hpp"

namespace k42 {

enum class BootState : std::uint8_t {
    Probe = 0,         // waiting to send the next version probe
    AwaitVersion = 1,  // probe sent, waiting for the version reply or "WT"
    Ready = 2,         // the ECU answered; waiting for the start button
    EnterBoot = 3,     // waiting for the bootloader's "WT"
    AwaitErase = 4,    // "$D" sent, waiting for "CL"
    Sending = 5,       // a record is out, waiting for "P" or "E"
    Done = 6,          // the last record was programmed
};

// Request codes the updater sends to the ECU application.
enum class UpdaterCode : std::uint8_t {
    Version = 0x02,
    EnterBoot = 0xFA,
};

// Protocol timing, in 100-ms ticks and milliseconds.
struct BootTiming {
    static constexpr int kTickMs = 100;
    static constexpr int kProbeTicks = 5;        // a probe 500 ms after entering Probe
    static constexpr int kVersionWaitTicks = 7;  // 700 ms for the version reply
    static constexpr int kEnterBootTicks = 17;   // EnterBootFrame repeated every 1.7 s
    static constexpr int kEraseTicks = 22;       // 2.2 s for "CL"
    static constexpr int kRecordTicks = 22;      // 2.2 s for "P" or "E"
    static constexpr int kMaxResends = 3;
    static constexpr int kMaxTimeouts = 4;      // the fifth timeout since the last "P" fails
    static constexpr int kCommandPauseMs = 10;  // after EnterBootFrame and "$D"
    static constexpr int kSlowBytePauseMs = 3;  // after every byte of a slow record
    static constexpr int kWorkerPauseMs = 5;
};

// The bootloader's answer to a record, from everything received since the record's line end was sent.
enum class RecordAnswer {
    Incomplete,  // nothing yet but line ends or blanks
    Programmed,  // one "P" and nothing else but line ends or blanks
    Rejected,    // one "E" and nothing else but line ends or blanks
    Unclear,     // anything else: line noise; taken as no answer, so the record is resent
};
RecordAnswer ClassifyRecordAnswer(std::string_view answer);

// The bootloader protocol: the receive worker's reactions to incoming bytes (OnChunk), the 100-ms tick
// (OnTick) and the start action. Sends on the line and reports to the view.
//
// Thread: one thread only, the receive worker's (UpdaterWorker), which also owns the line; the UI thread
// reaches it through UpdaterRequests. Tests drive it directly on their own thread.
class BootloaderProtocol {
  public:
    BootloaderProtocol(SerialLine& line, Clock& clock, UpdaterView& view);

    // The firmware to send (replacing any earlier one), already checked by the caller. fromCommandLine
    // decides which button the ECU's answer enables.
    void SetFirmware(FirmwareFile file, bool fromCommandLine);

    // The start button. Taken only when the ECU has answered and a firmware file is there (the only time the
    // button is enabled), so an erase is never started without something to send. Returns whether it started.
    bool Start();

    // A chunk of received bytes. Returns whether the worker should pause 5 ms before reading again: it does
    // not right after the ECU answered or the bootloader announced itself.
    bool OnChunk(std::span<const std::uint8_t> bytes);

    // The first bytes of a chunk, before the worker listens for what follows them closely (so that an "E"
    // right behind a stray "P" is judged with it). When they complete an answer after which a record goes
    // out whatever the rest of the chunk says, the start mark that begins every RecordLine goes out now, so
    // the line does not stand idle meanwhile: after a "P" the next record follows, or, if the chunk turns out
    // unclear, the current one again; after an "E" the current one again. Only the mark goes ahead; which
    // record it begins is decided on the whole chunk, and the line on the wire is whole either way.
    void StartRecordEarly(std::span<const std::uint8_t> firstBytes);

    // Every 100 ms.
    void OnTick();

    BootState State() const { return state_; }
    bool BootloaderActive() const { return bootloaderActive_; }
    bool HasFirmware() const { return firmware_.has_value(); }

  private:
    void SendVersionProbe();
    void SendEnterBoot();
    void SendDownload();
    // Sends the current RecordLine from its character at `from` on (1: its start mark is already out).
    void SendCurrentRecord(std::size_t from = 0);
    void TakeBytesBeforeLineEnd();
    RecordAnswer RecordAnswerSoFar() const;
    bool NextRecord(bool startMarkSent = false);
    void Resend(bool startMarkSent = false);
    void RecordTimedOut(bool startMarkSent = false);
    bool RecordFollowsAnswer(RecordAnswer soFar) const;
    void BeginUpdate();
    void ReportSuccessOnce();
    void Fail();
    void AppendText(std::string_view chunk);
    std::optional<std::string> TakeVersionReply() const;
    void DiscardInput();

    SerialLine& line_;
    Clock& clock_;
    UpdaterView& view_;

    BootState state_ = BootState::Probe;
    int tickCounter_ = 0;
    int waitCounter_ = 0;
    int timeoutCounter_ = 0;
    int resendCounter_ = 0;
    std::array<std::uint8_t, 256> versionBuffer_{};
    std::uint8_t versionFill_ = 0;  // wraps, as the 256-byte buffer does
    std::string receivedText_;
    std::string currentRecordLine_;
    std::string recordAnswer_;  // received since the current record's line end was sent
    bool tokenBeforeLineEnd_ = false;  // a token came in while the current record was going out
    bool recordStarted_ = false;       // a record's start mark is out, ahead of the answer's judgement
    bool bootloaderActive_ = false;
    bool slowRecord_ = false;
    bool readyButtonEnabled_ = false;

    std::optional<FirmwareFile> firmware_;
    bool fileFromCommandLine_ = false;
};

}  // namespace k42
