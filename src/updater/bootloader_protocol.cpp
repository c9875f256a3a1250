#include "updater/bootloader_protocol.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "link/ecu_frame.hpp"
#include "updater/intel_hex.hpp"
#include "updater/record_line.hpp"

namespace k42 {

namespace {

constexpr std::string_view kBootloaderWaiting = "WT";
constexpr std::string_view kMemoryCleared = "CL";
constexpr char kProgrammed = 'P';
constexpr char kRejected = 'E';
constexpr std::string_view kAnswerFill = "\r\n \t";
constexpr std::uint8_t kDownload[] = {'$', 'D'};
constexpr std::string_view kBootloaderVersion = "0.0";

// The received text of state EnterBoot is dropped when it grows past this without "WT".
constexpr std::size_t kEnterBootTextLimit = 1024;

// The version reply: DA, length, code 2, major, minor, letter, check byte.
constexpr std::size_t kVersionReplySize = 7;

// The receive side holds at most the driver's 1024 bytes; a few reads of 256 take all of it.
constexpr int kDiscardReads = 8;

std::string_view AsChunk(std::span<const std::uint8_t> bytes) {
    std::string_view chunk(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return chunk.substr(0, chunk.find('\0'));
}

// A RecordLine's character as it goes out on the wire.
std::uint8_t OnWire(char character) {
    const auto byte = static_cast<std::uint8_t>(character);
    return IsSentAsIs(byte) ? byte : TransformRecordByte(byte);
}

}  // namespace

RecordAnswer ClassifyRecordAnswer(std::string_view answer) {
    std::size_t tokenAt = std::string_view::npos;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (kAnswerFill.find(answer[i]) != std::string_view::npos) continue;
        if (tokenAt != std::string_view::npos) return RecordAnswer::Unclear;
        tokenAt = i;
    }
    if (tokenAt == std::string_view::npos) return RecordAnswer::Incomplete;
    if (answer[tokenAt] == kProgrammed) return RecordAnswer::Programmed;
    if (answer[tokenAt] == kRejected) return RecordAnswer::Rejected;
    return RecordAnswer::Unclear;
}

bool IsAddressRecord(const FirmwareRecord& record) {
    constexpr std::size_t kTypeAt = 3;
    if (record.bytes.size() <= kTypeAt) return false;
    const auto type = static_cast<IntelHexType>(record.bytes[kTypeAt]);
    return type == IntelHexType::ExtendedLinearAddress || type == IntelHexType::ExtendedSegmentAddress;
}

BootloaderProtocol::BootloaderProtocol(SerialLine& line, Clock& clock, UpdaterView& view)
    : line_(line), clock_(clock), view_(view) {}

void BootloaderProtocol::SetFirmware(FirmwareFile file, bool fromCommandLine) {
    firmware_ = std::move(file);
    fileFromCommandLine_ = fromCommandLine;
}

bool BootloaderProtocol::Start() {
    if (!firmware_) return false;
    if (state_ == BootState::Ready) {
        BeginUpdate();
        return true;
    }
    if (!againOffered_ || (state_ != BootState::Probe && state_ != BootState::AwaitVersion)) return false;
    startWhenReady_ = true;
    view_.ShowProgress(0);
    return true;
}

void BootloaderProtocol::BeginUpdate() {
    startWhenReady_ = false;
    againOffered_ = false;
    if (!bootloaderActive_) SendEnterBoot();
    state_ = BootState::EnterBoot;
    tickCounter_ = 0;
    waitCounter_ = 0;
    timeoutCounter_ = 0;
    readyButtonEnabled_ = false;
    longestAnswerMs_.reset();
    answered_.reset();
    resendQueue_.clear();
    addressRecord_.reset();
    quietUntilMs_.reset();
    goBackPending_ = false;
    lineNoisy_ = false;
    view_.ShowProgress(0);
}

bool BootloaderProtocol::OnChunk(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> arrivedMs) {
    const std::string_view chunk = AsChunk(bytes);
    switch (state_) {
        case BootState::AwaitVersion:
            for (std::uint8_t byte : bytes) versionBuffer_[versionFill_++] = byte;
            if (std::optional<std::string> version = TakeVersionReply()) {
                view_.ShowCurrentVersion(*version);
                bootloaderActive_ = false;
                state_ = BootState::Ready;
                return false;
            }
            [[fallthrough]];
        case BootState::Probe:
            AppendText(chunk);
            if (receivedText_.find(kBootloaderWaiting) != std::string::npos) {
                view_.ShowCurrentVersion(std::string(kBootloaderVersion));
                bootloaderActive_ = true;
                state_ = BootState::Ready;
                return false;
            }
            return true;
        case BootState::Ready:
            return true;
        case BootState::EnterBoot:
            AppendText(chunk);
            if (receivedText_.find(kBootloaderWaiting) != std::string::npos) {
                DiscardInput();
                receivedText_.clear();
                SendDownload();
                state_ = BootState::AwaitErase;
                waitCounter_ = 0;
                timeoutCounter_ = 0;
                return false;
            }
            if (receivedText_.size() > kEnterBootTextLimit) receivedText_.clear();
            return true;
        case BootState::AwaitErase:
            AppendText(chunk);
            if (receivedText_.find(kMemoryCleared) != std::string::npos) {
                state_ = NextRecord() ? BootState::Sending : BootState::Done;
                waitCounter_ = 0;
                timeoutCounter_ = 0;
                receivedText_.clear();
            } else if (receivedText_.find(kBootloaderWaiting) != std::string::npos) {
                SendDownload();
                receivedText_.clear();
            }
            return true;
        case BootState::Sending: {
            const bool recordStarted = std::exchange(recordStarted_, false);
            if (firmware_) view_.ShowProgress(firmware_->ProgressPercent());
            const std::string_view received(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            const std::uint64_t at = std::max(arrivedMs.value_or(clock_.TickMs()), lineEndMs_);
            if (quietUntilMs_) {
                OnAnswerInQuietWait(received, at);
            } else {
                OnRecordAnswer(received, at, recordStarted);
            }
            return true;
        }
        case BootState::Done:
            ReportSuccessOnce();
            return true;
    }
    return true;
}

void BootloaderProtocol::StartRecordEarly(std::span<const std::uint8_t> firstBytes, std::uint64_t arrivedMs) {
    if (state_ != BootState::Sending || recordStarted_ || currentRecordLine_.empty()) return;
    // Bytes outside the answer window are no answer, and a record going back to an earlier one waits for
    // this answer to be judged whole.
    if (quietUntilMs_ || goBackPending_ || arrivedMs > lineEndMs_ + AnswerWindowMs()) return;
    std::string answer = recordAnswer_;
    answer.append(reinterpret_cast<const char*>(firstBytes.data()), firstBytes.size());
    if (tokenBeforeLineEnd_ || !RecordFollowsAnswer(ClassifyRecordAnswer(answer))) return;
    // Every RecordLine begins with the same mark, so it begins whichever record the whole answer calls for.
    const std::uint8_t startMark[] = {OnWire(currentRecordLine_.front())};
    line_.Write(startMark);
    recordStarted_ = true;
}

// Whether a chunk that begins with this answer is followed by a normal record (whose mark may go out ahead)
// whatever else the chunk holds: the answer alone, or the answer made unclear by more bytes. A slow record
// pauses after every byte, its mark too, so it goes out whole once the answer is judged.
bool BootloaderProtocol::RecordFollowsAnswer(RecordAnswer soFar) const {
    // Unclear is handled as a timeout: the record goes out again unless that was the last timeout or resend.
    const bool resendFollowsUnclear = timeoutCounter_ < BootTiming::kMaxTimeouts &&
                                      resendCounter_ < BootTiming::kMaxResends && !slowRecord_;
    if (!resendFollowsUnclear) return false;
    if (soFar == RecordAnswer::Rejected) return true;
    // After an address record nothing goes out until its answer window has closed.
    if (soFar != RecordAnswer::Programmed || IsAddressRecord(currentRecord_)) return false;
    const std::optional<FirmwareRecord> next = PeekNextRecord();
    return next && !next->slow;
}

std::optional<std::uint64_t> BootloaderProtocol::WakeAtMs() const {
    if (state_ != BootState::Sending) return std::nullopt;
    if (quietUntilMs_) return quietUntilMs_;
    const std::uint64_t windowEndMs = lineEndMs_ + AnswerWindowMs();
    if (clock_.TickMs() > windowEndMs) return std::nullopt;
    return windowEndMs;
}

std::optional<FirmwareRecord> BootloaderProtocol::PeekNextRecord() const {
    if (!resendQueue_.empty()) return resendQueue_.front();
    return firmware_ ? firmware_->PeekNextRecord() : std::nullopt;
}

std::uint64_t BootloaderProtocol::AnswerWindowMs() const {
    if (!longestAnswerMs_) return BootTiming::kAnswerBoundMs;
    const std::uint64_t window = *longestAnswerMs_ + *longestAnswerMs_ / 2 + BootTiming::kAnswerMarginMs;
    return std::min<std::uint64_t>(window, BootTiming::kAnswerBoundMs);
}

void BootloaderProtocol::NoteAnswerTime(std::uint64_t arrivedMs) {
    const std::uint64_t answerMs = arrivedMs - lineEndMs_;
    if (!longestAnswerMs_ || answerMs > *longestAnswerMs_) longestAnswerMs_ = answerMs;
}

// A record's answer is believed only when it comes as a bootloader answers: after the record's line end has
// crossed the line (earlier bytes were judged as they came, see JudgeEarlyBytes), within the answer window,
// and alone. Anything else marks the line noisy.
void BootloaderProtocol::OnRecordAnswer(std::string_view chunk, std::uint64_t arrivedMs, bool startMarkSent) {
    if (arrivedMs > lineEndMs_ + AnswerWindowMs()) {
        // Too late to be this record's answer: noise. The record is still unanswered and goes out again when
        // its timeout comes, as any unanswered record does.
        if (ClassifyRecordAnswer(chunk) != RecordAnswer::Incomplete) lineNoisy_ = true;
        return;
    }
    recordAnswer_.append(chunk);
    const RecordAnswer answer = RecordAnswerSoFar();
    if (answer == RecordAnswer::Incomplete) return;
    if (answer == RecordAnswer::Unclear) {
        lineNoisy_ = true;
        // An "E" in it may be the late rejection of the record taken as programmed last.
        if (answered_ && arrivedMs <= answered_->windowEndMs && recordAnswer_.find(kRejected) != std::string::npos)
            goBackPending_ = true;
        RecordTimedOut(startMarkSent);
        return;
    }
    // The answer time shown is measured to the moment the answer is read (a late read makes later windows
    // wider, never an answer too late).
    NoteAnswerTime(clock_.TickMs());
    if (goBackPending_) {
        // Whatever this record's answer, the records from the one wrongly taken as programmed go out again.
        waitCounter_ = 0;
        GoBackToAnsweredRecord(startMarkSent);
    } else if (answer == RecordAnswer::Programmed) {
        TakeProgrammed(arrivedMs, startMarkSent);
    } else {
        Resend(startMarkSent);
        waitCounter_ = 0;
    }
}

void BootloaderProtocol::TakeProgrammed(std::uint64_t arrivedMs, bool startMarkSent) {
    waitCounter_ = 0;
    timeoutCounter_ = 0;
    const std::uint64_t windowEndMs = lineEndMs_ + AnswerWindowMs();
    // The records after an address record are written under it, and the last record ends the update: for
    // them the "P" must still stand when the window has closed, so that a late "E" is seen before anything
    // depends on it.
    if (IsAddressRecord(currentRecord_) || !PeekNextRecord()) {
        answered_.reset();
        quietUntilMs_ = std::max(windowEndMs, arrivedMs);
        return;
    }
    answered_ = AnsweredRecord{currentRecord_, addressRecord_, windowEndMs};
    NextRecord(startMarkSent);
}

void BootloaderProtocol::OnAnswerInQuietWait(std::string_view chunk, std::uint64_t arrivedMs) {
    if (ClassifyRecordAnswer(chunk) == RecordAnswer::Incomplete) return;
    lineNoisy_ = true;
    // An "E" within the window: the "P" taken was not the answer, and the record goes out again.
    if (arrivedMs <= *quietUntilMs_ && chunk.find(kRejected) != std::string_view::npos) {
        quietUntilMs_.reset();
        waitCounter_ = 0;
        Resend();
    }
}

void BootloaderProtocol::OnClock() {
    if (state_ != BootState::Sending || !quietUntilMs_ || clock_.TickMs() <= *quietUntilMs_) return;
    quietUntilMs_.reset();
    waitCounter_ = 0;
    if (!NextRecord()) {
        state_ = BootState::Done;
        ReportSuccessOnce();
    }
}

// Sends again, from the record whose "P" a late "E" showed to be noise: its address record first, so that it
// is written where it belongs, then it, then the record that was out meanwhile (which may have changed the
// address), before anything that depends on them.
void BootloaderProtocol::GoBackToAnsweredRecord(bool startMarkSent) {
    goBackPending_ = false;
    if (!answered_) {
        Resend(startMarkSent);
        return;
    }
    lineNoisy_ = true;
    resendQueue_.push_front(currentRecord_);
    resendQueue_.push_front(answered_->record);
    if (answered_->addressRecord && !IsAddressRecord(answered_->record))
        resendQueue_.push_front(*answered_->addressRecord);
    answered_.reset();
    NextRecord(startMarkSent);
}

void BootloaderProtocol::OnTick() {
    switch (state_) {
        case BootState::Probe:
            if (++tickCounter_ >= BootTiming::kProbeTicks) {
                tickCounter_ = 0;
                versionFill_ = 0;
                receivedText_.clear();
                state_ = BootState::AwaitVersion;
                SendVersionProbe();
            }
            break;
        case BootState::AwaitVersion:
            if (++tickCounter_ >= BootTiming::kVersionWaitTicks) {
                tickCounter_ = 0;
                receivedText_.clear();
                state_ = BootState::Probe;
            }
            break;
        case BootState::Ready:
            if (startWhenReady_ && firmware_) {
                BeginUpdate();
                break;
            }
            if (!readyButtonEnabled_) {
                readyButtonEnabled_ = true;
                if ((fileFromCommandLine_ || againOffered_) && firmware_) {
                    view_.EnableStartButton();
                } else {
                    view_.EnableChooseFileButton();
                }
            }
            break;
        case BootState::EnterBoot:
            if (++tickCounter_ >= BootTiming::kEnterBootTicks) {
                tickCounter_ = 0;
                if (!bootloaderActive_) SendEnterBoot();
            }
            break;
        case BootState::AwaitErase:
            if (++waitCounter_ >= BootTiming::kEraseTicks) BeginUpdate();
            break;
        case BootState::Sending:
            if (quietUntilMs_) {
                OnClock();
            } else if (++waitCounter_ >= BootTiming::kRecordTicks) {
                RecordTimedOut();
            }
            break;
        case BootState::Done:
            ReportSuccessOnce();
            break;
    }
}

RecordAnswer BootloaderProtocol::RecordAnswerSoFar() const {
    const RecordAnswer answer = ClassifyRecordAnswer(recordAnswer_);
    if (tokenBeforeLineEnd_ && answer != RecordAnswer::Incomplete) return RecordAnswer::Unclear;
    return answer;
}

void BootloaderProtocol::RecordTimedOut(bool startMarkSent) {
    waitCounter_ = 0;
    // Timeouts also count as resends, so the resend limit ends a record at its fourth timeout; this bound
    // keeps the timeouts since the last "P" at five whatever the resend count does.
    if (timeoutCounter_ < BootTiming::kMaxTimeouts) {
        ++timeoutCounter_;
        if (goBackPending_) {
            GoBackToAnsweredRecord(startMarkSent);
        } else {
            Resend(startMarkSent);
        }
    } else {
        Fail();
    }
}

void BootloaderProtocol::AppendText(std::string_view chunk) {
    receivedText_.append(chunk);
}

std::optional<std::string> BootloaderProtocol::TakeVersionReply() const {
    std::size_t start = 0;
    while (start < versionFill_ && versionBuffer_[start] != kEcuSync) ++start;
    if (start >= versionFill_ || versionFill_ - start < kVersionReplySize) return std::nullopt;
    const std::uint8_t* reply = versionBuffer_.data() + start;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kVersionReplySize; ++i) sum = static_cast<std::uint8_t>(sum + reply[i]);
    if (reply[2] != static_cast<std::uint8_t>(UpdaterCode::Version) || sum != 0) return std::nullopt;
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d", reply[3], reply[4]);
    std::string version = text;
    // The letter is a character of its own; a zero byte ends the text as it would in a C string.
    if (reply[5] != 0) version.push_back(static_cast<char>(reply[5]));
    return version;
}

void BootloaderProtocol::SendVersionProbe() {
    const std::uint8_t payload[] = {static_cast<std::uint8_t>(UpdaterCode::Version)};
    line_.Write(BuildPcFrame(payload));
}

void BootloaderProtocol::SendEnterBoot() {
    const std::uint8_t payload[] = {static_cast<std::uint8_t>(UpdaterCode::EnterBoot)};
    line_.Write(BuildPcFrame(payload));
    clock_.Sleep(BootTiming::kCommandPauseMs);
}

void BootloaderProtocol::SendDownload() {
    line_.Write(kDownload);
    clock_.Sleep(BootTiming::kCommandPauseMs);
}

void BootloaderProtocol::SendCurrentRecord(std::size_t from) {
    // Whatever waits unread now came before this record was sent: a late answer to an earlier send, or
    // noise; it is judged (a late "E" may still show the last "P" to have been noise) and dropped. The
    // bootloader answers only once the record's line end has arrived, so a token that comes in before the
    // whole record has left the port is noise too, and makes this record's answer unclear.
    TakeBytesBeforeLineEnd(false);
    recordAnswer_.clear();
    tokenBeforeLineEnd_ = false;
    for (std::size_t i = from; i < currentRecordLine_.size(); ++i) {
        const std::uint8_t sent[] = {OnWire(currentRecordLine_[i])};
        const bool lineEnd = i + 1 == currentRecordLine_.size();
        if (lineEnd) TakeBytesBeforeLineEnd(true);
        line_.Write(sent);
        if (lineEnd) {
            // Nothing is read once the line end is out: the thread may run again only well after the line end
            // has crossed, and what came meanwhile may be the answer.
            line_.Drain();
            lineEndMs_ = clock_.TickMs();
        }
        if (slowRecord_) clock_.Sleep(BootTiming::kSlowBytePauseMs);
    }
}

void BootloaderProtocol::TakeBytesBeforeLineEnd(bool whileSending) {
    std::array<std::uint8_t, 256> early{};
    for (int i = 0; i < kDiscardReads; ++i) {
        const std::size_t count = line_.Read(early);
        if (count == 0) break;
        JudgeEarlyBytes(std::string_view(reinterpret_cast<const char*>(early.data()), count), whileSending);
    }
}

// Bytes that came before the current record's line end: no answer to it. An "E" within the answer window of
// the record taken as programmed last shows that its "P" was noise.
void BootloaderProtocol::JudgeEarlyBytes(std::string_view text, bool whileSending) {
    if (ClassifyRecordAnswer(text) == RecordAnswer::Incomplete) return;
    lineNoisy_ = true;
    if (answered_ && clock_.TickMs() <= answered_->windowEndMs && text.find(kRejected) != std::string_view::npos)
        goBackPending_ = true;
    if (whileSending) tokenBeforeLineEnd_ = true;
}

bool BootloaderProtocol::NextRecord(bool startMarkSent) {
    resendCounter_ = 0;
    std::optional<FirmwareRecord> record;
    if (!resendQueue_.empty()) {
        record = std::move(resendQueue_.front());
        resendQueue_.pop_front();
    } else if (firmware_) {
        record = firmware_->NextRecord();
    }
    if (!record) return false;
    currentRecord_ = std::move(*record);
    if (IsAddressRecord(currentRecord_)) addressRecord_ = currentRecord_;
    slowRecord_ = currentRecord_.slow;
    currentRecordLine_ = BuildRecordLine(currentRecord_.bytes);
    SendCurrentRecord(startMarkSent ? 1 : 0);
    return true;
}

void BootloaderProtocol::Resend(bool startMarkSent) {
    if (resendCounter_ < BootTiming::kMaxResends) {
        ++resendCounter_;
        SendCurrentRecord(startMarkSent ? 1 : 0);
    } else {
        Fail();
    }
}

void BootloaderProtocol::ReportSuccessOnce() {
    if (state_ != BootState::Done) return;
    state_ = BootState::Probe;
    receivedText_.clear();
    tickCounter_ = 0;
    waitCounter_ = 0;
    timeoutCounter_ = 0;
    if (lineNoisy_ && firmware_) {
        // The file is kept from its first record: updating again sends the whole image after a new erase.
        firmware_->Rewind();
        readyButtonEnabled_ = false;
        againOffered_ = true;
        view_.ReportUnconfirmed();
        return;
    }
    firmware_.reset();
    view_.ReportSuccess();
}

void BootloaderProtocol::Fail() {
    state_ = BootState::Probe;
    startWhenReady_ = false;
    againOffered_ = false;
    quietUntilMs_.reset();
    waitCounter_ = 0;
    timeoutCounter_ = 0;
    firmware_.reset();
    fileFromCommandLine_ = false;
    tickCounter_ = 0;
    view_.ReportFailure();
}

void BootloaderProtocol::DiscardInput() {
    std::array<std::uint8_t, 256> scrap{};
    for (int i = 0; i < kDiscardReads; ++i) {
        if (line_.Read(scrap) == 0) break;
    }
}

}  // namespace k42
