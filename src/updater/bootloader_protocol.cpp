#include "updater/bootloader_protocol.hpp"

#include <cstdio>
#include <string_view>
#include <utility>

#include "link/ecu_frame.hpp"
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

BootloaderProtocol::BootloaderProtocol(SerialLine& line, Clock& clock, UpdaterView& view)
    : line_(line), clock_(clock), view_(view) {}

void BootloaderProtocol::SetFirmware(FirmwareFile file, bool fromCommandLine) {
    firmware_ = std::move(file);
    fileFromCommandLine_ = fromCommandLine;
}

bool BootloaderProtocol::Start() {
    if (state_ != BootState::Ready || !firmware_) return false;
    BeginUpdate();
    return true;
}

void BootloaderProtocol::BeginUpdate() {
    if (!bootloaderActive_) SendEnterBoot();
    state_ = BootState::EnterBoot;
    tickCounter_ = 0;
    waitCounter_ = 0;
    timeoutCounter_ = 0;
    readyButtonEnabled_ = false;
    view_.ShowProgress(0);
}

bool BootloaderProtocol::OnChunk(std::span<const std::uint8_t> bytes) {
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
            recordAnswer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            switch (RecordAnswerSoFar()) {
                case RecordAnswer::Incomplete:
                    break;
                case RecordAnswer::Programmed:
                    if (!NextRecord(recordStarted)) state_ = BootState::Done;
                    waitCounter_ = 0;
                    timeoutCounter_ = 0;
                    break;
                case RecordAnswer::Rejected:
                    Resend(recordStarted);
                    waitCounter_ = 0;
                    break;
                case RecordAnswer::Unclear:
                    RecordTimedOut(recordStarted);
                    break;
            }
            return true;
        }
        case BootState::Done:
            ReportSuccessOnce();
            return true;
    }
    return true;
}

void BootloaderProtocol::StartRecordEarly(std::span<const std::uint8_t> firstBytes) {
    if (state_ != BootState::Sending || recordStarted_ || currentRecordLine_.empty()) return;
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
    if (soFar != RecordAnswer::Programmed || !firmware_) return false;
    const std::optional<FirmwareRecord> next = firmware_->PeekNextRecord();
    return next && !next->slow;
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
            if (!readyButtonEnabled_) {
                readyButtonEnabled_ = true;
                if (fileFromCommandLine_ && firmware_) {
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
            if (++waitCounter_ >= BootTiming::kRecordTicks) RecordTimedOut();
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
        Resend(startMarkSent);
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
    // noise. The bootloader answers only once the record's line end has arrived, so a token that comes in
    // before the whole record has left the port is noise too, and makes this record's answer unclear.
    // Nothing is discarded after the record has left, so the answer itself is never lost however quickly
    // the bootloader gives it (a real bootloader first programs and checks the flash, which takes
    // milliseconds).
    DiscardInput();
    recordAnswer_.clear();
    tokenBeforeLineEnd_ = false;
    for (std::size_t i = from; i < currentRecordLine_.size(); ++i) {
        const std::uint8_t sent[] = {OnWire(currentRecordLine_[i])};
        const bool lineEnd = i + 1 == currentRecordLine_.size();
        if (lineEnd) TakeBytesBeforeLineEnd();
        line_.Write(sent);
        if (lineEnd) {
            line_.Drain();
            TakeBytesBeforeLineEnd();
        }
        if (slowRecord_) clock_.Sleep(BootTiming::kSlowBytePauseMs);
    }
}

void BootloaderProtocol::TakeBytesBeforeLineEnd() {
    std::array<std::uint8_t, 256> early{};
    for (int i = 0; i < kDiscardReads; ++i) {
        const std::size_t count = line_.Read(early);
        if (count == 0) break;
        const std::string_view text(reinterpret_cast<const char*>(early.data()), count);
        if (ClassifyRecordAnswer(text) != RecordAnswer::Incomplete) tokenBeforeLineEnd_ = true;
    }
}

bool BootloaderProtocol::NextRecord(bool startMarkSent) {
    resendCounter_ = 0;
    std::optional<FirmwareRecord> record = firmware_ ? firmware_->NextRecord() : std::nullopt;
    if (!record) {
        firmware_.reset();
        return false;
    }
    slowRecord_ = record->slow;
    currentRecordLine_ = BuildRecordLine(record->bytes);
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
    view_.ReportSuccess();
}

void BootloaderProtocol::Fail() {
    state_ = BootState::Probe;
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
