#pragma once

#include <array>
#include <deque>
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
    // A record's answer is taken only within its answer window, from the moment its line end has crossed the
    // line: the longest answer time the bootloader has shown in this update, half as much again and a margin
    // for a USB adapter's latency (its bytes come up to 16 ms late, in bursts) and the PC's scheduling (a
    // worker thread held up for some tens of milliseconds on a busy machine); never longer than the bound,
    // which is also the window until the bootloader has answered once.
    static constexpr int kAnswerMarginMs = 64;
    static constexpr int kAnswerBoundMs = 300;
};

// The bootloader's answer to a record, from everything received since the record's line end was sent.
enum class RecordAnswer {
    Incomplete,  // nothing yet but line ends or blanks
    Programmed,  // one "P" and nothing else but line ends or blanks
    Rejected,    // one "E" and nothing else but line ends or blanks
    Unclear,     // anything else: line noise; taken as no answer, so the record is resent
};
RecordAnswer ClassifyRecordAnswer(std::string_view answer);

// Whether the record sets the upper address bits of the records after it (Intel HEX types 02 and 04).
bool IsAddressRecord(const FirmwareRecord& record);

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
    // After an update that could not be confirmed it is also taken while the ECU is being probed again: the
    // update starts again (the whole image) as soon as the ECU answers.
    bool Start();

    // A chunk of received bytes, whose first bytes arrived at arrivedMs at the earliest (by the clock: the
    // last time the line was found empty; now when not given). A worker held up by a busy machine reads an
    // answer late, but it has not looked meanwhile, so the answer is judged by when it may have come.
    // Returns whether the worker should pause 5 ms before reading again: it does not right after the ECU
    // answered or the bootloader announced itself.
    bool OnChunk(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> arrivedMs = std::nullopt);

    // The first bytes of a chunk, before the worker listens for what follows them closely (so that an "E"
    // right behind a stray "P" is judged with it). When they complete an answer after which a record goes
    // out whatever the rest of the chunk says, the start mark that begins every RecordLine goes out now, so
    // the line does not stand idle meanwhile: after a "P" the next record follows, or, if the chunk turns out
    // unclear, the current one again; after an "E" the current one again. Only the mark goes ahead; which
    // record it begins is decided on the whole chunk, and the line on the wire is whole either way.
    void StartRecordEarly(std::span<const std::uint8_t> firstBytes, std::uint64_t arrivedMs);

    // Every 100 ms.
    void OnTick();

    // Whenever the worker is free: ends an answered record's wait once its answer window has closed quietly
    // (see WakeAtMs), sending the next record or ending the update.
    void OnClock();
    // The moment the worker must look again, if any: the end of an answered record's quiet wait (OnClock
    // acts then), or the end of the answer window of a record still unanswered (the line is then found
    // empty, so that anything after it is known to have come too late). The worker waits no longer.
    std::optional<std::uint64_t> WakeAtMs() const;

    // Whether anything in the current update did not look like the protocol (a stray byte, an answer outside
    // its window, an unclear answer): such an update ends in ReportUnconfirmed, never in ReportSuccess.
    bool LineNoisy() const { return lineNoisy_; }

    BootState State() const { return state_; }
    bool BootloaderActive() const { return bootloaderActive_; }
    bool HasFirmware() const { return firmware_.has_value(); }

  private:
    void SendVersionProbe();
    void SendEnterBoot();
    void SendDownload();
    // Sends the current RecordLine from its character at `from` on (1: its start mark is already out).
    void SendCurrentRecord(std::size_t from = 0);
    void TakeBytesBeforeLineEnd(bool whileSending);
    RecordAnswer RecordAnswerSoFar() const;
    bool NextRecord(bool startMarkSent = false);
    void Resend(bool startMarkSent = false);
    void RecordTimedOut(bool startMarkSent = false);
    bool RecordFollowsAnswer(RecordAnswer soFar) const;
    void OnRecordAnswer(std::string_view chunk, std::uint64_t arrivedMs, bool startMarkSent);
    void OnAnswerInQuietWait(std::string_view chunk, std::uint64_t arrivedMs);
    void TakeProgrammed(std::uint64_t arrivedMs, bool startMarkSent);
    void JudgeEarlyBytes(std::string_view text, bool whileSending);
    void GoBackToAnsweredRecord(bool startMarkSent);
    std::optional<FirmwareRecord> PeekNextRecord() const;
    std::uint64_t AnswerWindowMs() const;
    void NoteAnswerTime(std::uint64_t arrivedMs);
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
    FirmwareRecord currentRecord_;
    std::optional<FirmwareRecord> addressRecord_;  // the last address record sent: the current record's base
    std::uint64_t lineEndMs_ = 0;                 // when the current record's line end had crossed the line
    std::optional<std::uint64_t> longestAnswerMs_;  // the longest answer time shown in this update
    // The record whose "P" was taken last, while a late "E" may still show that "P" to have been noise.
    struct AnsweredRecord {
        FirmwareRecord record;
        std::optional<FirmwareRecord> addressRecord;
        std::uint64_t windowEndMs;
    };
    std::optional<AnsweredRecord> answered_;
    // Records to send again before reading on in the file (after a "P" that turned out not to be the answer).
    std::deque<FirmwareRecord> resendQueue_;
    // An address record, or the last record, is answered: nothing more goes out until its window has closed.
    std::optional<std::uint64_t> quietUntilMs_;
    bool goBackPending_ = false;  // a late "E" showed the last "P" was noise; go back once the record out is answered
    bool lineNoisy_ = false;
    bool againOffered_ = false;    // the last update could not be confirmed: it may be started again at once
    bool startWhenReady_ = false;  // the update starts again as soon as the ECU answers
    bool tokenBeforeLineEnd_ = false;  // a token came in while the current record was going out
    bool recordStarted_ = false;       // a record's start mark is out, ahead of the answer's judgement
    bool bootloaderActive_ = false;
    bool slowRecord_ = false;
    bool readyButtonEnabled_ = false;

    std::optional<FirmwareFile> firmware_;
    bool fileFromCommandLine_ = false;
};

}  // namespace k42
