/*
 * Plays the ECU's side of a firmware download, driven entirely by the bytes and times its caller
 * passes in. Receive sends each byte to a record line, the erase command or the frame parser; the
 * handlers change mode_ and queue answers in pending_ with a due time. Receive and Poll both hand
 * out what is due, so delayed answers appear only if the caller keeps calling with a later time.
 * An enter-boot frame leads from Application to Waiting, "$D" to Programming, and the end-of-file
 * record back to Application.
 */
#include "sim/bootloader_simulator.hpp"

#include <cstdio>

#include "link/ecu_frame.hpp"
#include "updater/bootloader_protocol.hpp"
#include "updater/intel_hex.hpp"
#include "updater/record_line.hpp"

namespace k42::sim {

namespace {

// These answers go out exactly as written, with no frame or line end around them.
constexpr std::string_view kWaiting = "WT";
// What the bootloader says to a frame meant for the application (the configurator's search probe among
// them): it names itself and says that it waits for a download.
constexpr std::string_view kGreeting = "Boot WT";
constexpr std::string_view kCleared = "CL";
constexpr std::string_view kProgrammed = "P";
constexpr std::string_view kRejected = "E";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Lower-case digits are refused too, which makes FromHex return nothing for the whole record.
    return -1;
}

// The record's bytes from its upper-case hexadecimal text; empty when the text is not that.
std::vector<std::uint8_t> FromHex(const std::string& text) {
    if (text.size() % 2 != 0) return {};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

const char* ModeName(bool application, bool programming) {
    if (application) return "application";
    return programming ? "programming" : "waiting";
}

}  // namespace

// mode_ reads options_ because the parameter has been moved from by then. This relies on options_
// being declared before mode_.
BootloaderSimulator::BootloaderSimulator(BootloaderSimulatorOptions options)
    : options_(std::move(options)), mode_(options_.startInBootloader ? Mode::Waiting : Mode::Application) {}

std::vector<std::uint8_t> BootloaderSimulator::Receive(std::span<const std::uint8_t> bytes,
                                                       std::uint64_t nowMs) {
    for (std::uint8_t byte : bytes) TakeByte(byte, nowMs);
    return TakeDue(nowMs);
}

std::vector<std::uint8_t> BootloaderSimulator::Poll(std::uint64_t nowMs) {
    // nextAnnounceMs_ starts at 0, so a device that starts in its bootloader announces itself on
    // the first poll. An interval of 0 turns the repeats off.
    if (mode_ == Mode::Waiting && options_.announceIntervalMs > 0 && nowMs >= nextAnnounceMs_) {
        Answer(kWaiting, nowMs);
        // Counted from now rather than from the missed time, so a late poll yields one
        // announcement and not a burst.
        nextAnnounceMs_ = nowMs + static_cast<std::uint64_t>(options_.announceIntervalMs);
    }
    return TakeDue(nowMs);
}

void BootloaderSimulator::TakeByte(std::uint8_t byte, std::uint64_t nowMs) {
    // Inside a record every byte up to the line feed belongs to it, even '$' or ':'. Line ends are
    // recognised on the raw byte, before the transform is undone.
    if (inRecord_) {
        if (byte == '\n') {
            inRecord_ = false;
            OnRecordLine(nowMs);
        } else if (byte != '\r') {
            recordText_.push_back(static_cast<char>(UndoRecordTransform(byte)));
        }
        return;
    }
    // The colon only opens the record and is not stored. In the other modes it goes to the frame
    // parser like any other byte.
    if (mode_ == Mode::Programming && byte == ':') {
        inRecord_ = true;
        recordText_.clear();
        return;
    }
    // Also accepted while programming, where it starts the download over. The '$' has already gone
    // to the frame parser; the 'D' does not.
    if (mode_ != Mode::Application && previous_ == '$' && byte == 'D') {
        previous_ = 0;
        Erase(nowMs);
        return;
    }
    previous_ = byte;
    // Fed singly so that a mode change made by OnFrame already applies to the next byte.
    const std::uint8_t single[] = {byte};
    frames_.Push(single);
    while (std::optional<std::vector<std::uint8_t>> payload = frames_.Next()) OnFrame((*payload)[0], nowMs);
}

void BootloaderSimulator::OnFrame(std::uint8_t code, std::uint64_t nowMs) {
    const bool versionProbe = code == static_cast<std::uint8_t>(UpdaterCode::Version);
    const bool enterBoot = code == static_cast<std::uint8_t>(UpdaterCode::EnterBoot);
    if (versionProbe) ++versionProbes_;
    if (enterBoot) ++enterBootFrames_;
    if (mode_ != Mode::Application) {
        // The bootloader takes no application frames; it says again that it is waiting for a download.
        mode_ = Mode::Waiting;
        Answer(kGreeting, nowMs);
        nextAnnounceMs_ = nowMs + static_cast<std::uint64_t>(options_.announceIntervalMs);
        return;
    }
    if (versionProbe && options_.answerVersion) {
        const std::uint8_t version[] = {options_.fwMajor, options_.fwMinor, options_.fwLetter};
        const std::vector<std::uint8_t> reply = BuildEcuFrame(code, version);
        // The reply is binary, so it is copied by its range and zero bytes survive in the string.
        pending_.emplace(nowMs, std::string(reply.begin(), reply.end()));
    } else if (enterBoot) {
        EnterBootloader(nowMs);
    }
}

void BootloaderSimulator::EnterBootloader(std::uint64_t nowMs) {
    mode_ = Mode::Waiting;
    Answer(kWaiting, nowMs);
    nextAnnounceMs_ = nowMs + static_cast<std::uint64_t>(options_.announceIntervalMs);
}

void BootloaderSimulator::Erase(std::uint64_t nowMs) {
    // Rejected and ignored counts and the faults already given are kept across erases, so a fault
    // used up in one download does not return in the next.
    ++erases_;
    memory_.clear();
    upperAddress_ = 0;
    recordsProgrammed_ = 0;
    complete_ = false;
    mode_ = Mode::Programming;
    // Only the answer waits for eraseMs; the mode has already changed and records are accepted at
    // once.
    Answer(kCleared, nowMs + static_cast<std::uint64_t>(options_.eraseMs));
}

void BootloaderSimulator::OnRecordLine(std::uint64_t nowMs) {
    const std::vector<std::uint8_t> bytes = FromHex(recordText_);
    if (!DecodeIntelHexRecord(bytes)) {
        ++recordsRejected_;
        Answer(kRejected, nowMs);
        return;
    }
    // Counts programmed records, not received lines, so a repeated record meets the same index.
    // With times = 2 the first two attempts get the fault and the third is programmed.
    const std::size_t index = static_cast<std::size_t>(recordsProgrammed_);
    if (const auto fault = options_.recordFaults.find(index);
        fault != options_.recordFaults.end() && faultsGiven_[index] < fault->second.times) {
        ++faultsGiven_[index];
        if (fault->second.kind == RecordFault::Kind::Reject) {
            ++recordsRejected_;
            Answer(kRejected, nowMs + static_cast<std::uint64_t>(fault->second.answerMs));
        } else {
            ++recordsIgnored_;
        }
        return;
    }
    const bool endOfFile = Program(bytes);
    ++recordsProgrammed_;
    Answer(kProgrammed, nowMs + static_cast<std::uint64_t>(options_.programMs));
    if (endOfFile) {
        complete_ = true;
        // The mode changes at once, while the last "P" may still be queued; AnswersPending tells
        // when it has gone.
        mode_ = Mode::Application;
    }
}

bool BootloaderSimulator::Program(const std::vector<std::uint8_t>& bytes) {
    // Dereferenced without a check: the caller must have decoded the same bytes successfully, as
    // OnRecordLine does.
    const IntelHexRecord record = *DecodeIntelHexRecord(bytes);
    switch (record.type) {
        case IntelHexType::Data:
            for (std::size_t i = 0; i < record.data.size(); ++i) {
                memory_[upperAddress_ + static_cast<std::uint32_t>(record.address + i)] = record.data[i];
            }
            return false;
        // Data bytes 00 01 give a base of 0x00010000, so a record at 0x0200 starts at 0x00010200.
        // Segment records set the same base, shifted by 4 instead of 16, and whichever came last
        // applies.
        case IntelHexType::ExtendedLinearAddress:
            if (record.data.size() == 2)
                upperAddress_ = static_cast<std::uint32_t>(record.data[0] << 8 | record.data[1]) << 16;
            return false;
        case IntelHexType::ExtendedSegmentAddress:
            if (record.data.size() == 2)
                upperAddress_ = static_cast<std::uint32_t>(record.data[0] << 8 | record.data[1]) << 4;
            return false;
        case IntelHexType::EndOfFile:
            return true;
        // Start addresses change nothing in memory but are still counted and answered with "P".
        case IntelHexType::StartSegmentAddress:
        case IntelHexType::StartLinearAddress:
            return false;
    }
    return false;
}

void BootloaderSimulator::Answer(std::string_view text, std::uint64_t dueMs) {
    pending_.emplace(dueMs, text);
}

std::vector<std::uint8_t> BootloaderSimulator::TakeDue(std::uint64_t nowMs) {
    std::vector<std::uint8_t> out;
    // The map is ordered by due time, and entries with equal times keep the order in which they
    // were queued.
    while (!pending_.empty() && pending_.begin()->first <= nowMs) {
        out.insert(out.end(), pending_.begin()->second.begin(), pending_.begin()->second.end());
        pending_.erase(pending_.begin());
    }
    return out;
}

std::vector<std::uint8_t> BootloaderSimulator::ProgrammedImage() const {
    if (memory_.empty()) return {};
    const std::uint32_t start = memory_.begin()->first;
    // Covers lowest to highest address inclusive: bytes at 0x100 and 0x103 give four bytes, the
    // middle two 0xFF.
    std::vector<std::uint8_t> image(memory_.rbegin()->first - start + 1, 0xFF);
    for (const auto& [address, value] : memory_) image[address - start] = value;
    return image;
}

std::string BootloaderSimulator::DumpJson() const {
    std::string hex;
    for (std::uint8_t byte : ProgrammedImage()) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    // Needs no escaping, since the values are numbers, fixed words and hexadecimal digits.
    return std::string("{\"mode\":\"") + ModeName(mode_ == Mode::Application, mode_ == Mode::Programming) +
           "\",\"versionProbes\":" + std::to_string(versionProbes_) +
           ",\"enterBootFrames\":" + std::to_string(enterBootFrames_) +
           ",\"erases\":" + std::to_string(erases_) +
           ",\"recordsProgrammed\":" + std::to_string(recordsProgrammed_) +
           ",\"recordsRejected\":" + std::to_string(recordsRejected_) +
           ",\"recordsIgnored\":" + std::to_string(recordsIgnored_) +
           ",\"complete\":" + (complete_ ? "true" : "false") +
           ",\"imageStart\":" + std::to_string(ImageStart()) + ",\"imageHex\":\"" + hex + "\"}";
}

}  // namespace k42::sim
