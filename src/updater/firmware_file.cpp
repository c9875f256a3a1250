#include "updater/firmware_file.hpp"

#include "files/bounded_file.hpp"
#include "updater/firmware_check.hpp"
#include "updater/intel_hex.hpp"

namespace k42 {

namespace {

bool IsControlCharacter(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20 without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string_view DescribeRefusal(FirmwareRefusal refusal) {
    switch (refusal) {
        case FirmwareRefusal::None:
            return "the file passes its check";
        case FirmwareRefusal::TooLarge:
            return "the file is larger than 8 MiB: not a firmware file";
        case FirmwareRefusal::Unreadable:
            return "the file could not be read";
        case FirmwareRefusal::BadVersionLine:
            return "line 1 (the firmware version) is longer than 64 characters or holds control characters";
        case FirmwareRefusal::NoCheckLine:
            return "line 2 is not a check line: not a K42 firmware file, or a damaged one";
        case FirmwareRefusal::DamagedCheckLine:
            return "the check line is damaged";
        case FirmwareRefusal::OtherFormat:
            return "the file is of another format version: make it again with this fwgenc";
        case FirmwareRefusal::NoRecords:
            return "the file holds no records";
        case FirmwareRefusal::BadRecord:
            return "a record is damaged or cut short";
        case FirmwareRefusal::ContentMismatch:
            return "the content does not match the check: the file was changed, damaged or cut short";
    }
    return "";
}

bool IsShowableVersionLine(std::string_view line) {
    if (line.size() > kMaxVersionLineLength) return false;
    for (char c : line) {
        if (IsControlCharacter(c)) return false;
    }
    return true;
}

FirmwareLoad LoadFirmwareFile(const std::filesystem::path& path) {
    FirmwareLoad load;
    BoundedFile file = ReadBoundedFile(path, kMaxFirmwareFileBytes);
    switch (file.error) {
        case FileReadError::Missing:
        case FileReadError::NotRegular:
            // Here the result goes back as constructed, while the failures below set opened, so a
            // caller can tell a refused file from one that was not there.
            return load;
        case FileReadError::TooLarge:
            load.opened = true;
            load.refusal = FirmwareRefusal::TooLarge;
            return load;
        case FileReadError::Unreadable:
            load.opened = true;
            load.refusal = FirmwareRefusal::Unreadable;
            return load;
        case FileReadError::None:
            break;
    }
    load.opened = true;
    FirmwareFile firmware = FirmwareFile::FromContent(std::string(file.bytes.begin(), file.bytes.end()));
    load.refusal = firmware.Verify();
    // The content is handed over only after passing Verify; a refused file leaves just its reason.
    if (load.refusal == FirmwareRefusal::None) load.file = std::move(firmware);
    return load;
}

FirmwareFile FirmwareFile::FromContent(std::string content) {
    return FirmwareFile(std::move(content));
}

FirmwareFile::FirmwareFile(std::string content) : content_(std::move(content)) {
    versionLine_ = ReadLine(position_).value_or(std::string());
    recordsStart_ = position_;
}

// Returns the line without its line end and moves position to the next one: for "AB\r\r\n" from 0
// it returns "AB" and sets position to 5. A blank line is an empty string, not nullopt, so it
// doesn't end the callers' loops. A last line without a line feed still counts.
std::optional<std::string> FirmwareFile::ReadLine(std::size_t& position) const {
    if (position >= content_.size()) return std::nullopt;
    std::size_t end = content_.find('\n', position);
    const std::size_t next = end == std::string::npos ? content_.size() : end + 1;
    if (end == std::string::npos) end = content_.size();
    // Line ends may be LF, CR LF, or CR LF turned into CR CR LF by a second conversion on the way (an editor,
    // a mail gateway): every CR right before the line's end belongs to the line end. Any other control
    // character stays in the line and is refused where the line is checked.
    while (end > position && content_[end - 1] == '\r') --end;
    std::string line = content_.substr(position, end - position);
    position = next;
    return line;
}

// The first failing test decides the refusal, so a file of another format is reported as such
// before any record is decoded or digested.
FirmwareRefusal FirmwareFile::Verify() const {
    if (content_.size() > kMaxFirmwareFileBytes) return FirmwareRefusal::TooLarge;
    if (!IsShowableVersionLine(versionLine_)) return FirmwareRefusal::BadVersionLine;
    std::size_t position = recordsStart_;
    const std::optional<std::string> secondLine = ReadLine(position);
    if (!secondLine || !secondLine->starts_with(kCheckLinePrefix)) return FirmwareRefusal::NoCheckLine;
    const std::optional<FirmwareCheckLine> expected = ParseCheckLine(*secondLine);
    if (!expected) return FirmwareRefusal::DamagedCheckLine;
    if (expected->format != kFirmwareFormat) return FirmwareRefusal::OtherFormat;
    if (expected->records == 0) return FirmwareRefusal::NoRecords;

    FirmwareDigest found;
    found.AddVersionLine(versionLine_);
    while (const std::optional<std::string> line = ReadLine(position)) {
        const std::optional<FirmwareRecord> record = ParseFirmwareRecord(*line);
        // Lines that are no record are skipped, not refused. If damage makes a record line
        // unrecognisable, the count falls short and the final comparison fails.
        if (!record) continue;
        if (!DecodeIntelHexRecord(record->bytes)) return FirmwareRefusal::BadRecord;
        found.AddRecord(*record);
    }
    return found.Check() == *expected ? FirmwareRefusal::None : FirmwareRefusal::ContentMismatch;
}

// Leaves position just behind the returned record's line, or at the end of the content when no
// record remains.
std::optional<FirmwareRecord> FirmwareFile::RecordFrom(std::size_t& position) const {
    while (const std::optional<std::string> line = ReadLine(position)) {
        if (std::optional<FirmwareRecord> record = ParseFirmwareRecord(*line)) return record;
    }
    return std::nullopt;
}

std::optional<FirmwareRecord> FirmwareFile::NextRecord() { return RecordFrom(position_); }

std::optional<FirmwareRecord> FirmwareFile::PeekNextRecord() const {
    // Works on a copy, so the next NextRecord call returns this same record.
    std::size_t position = position_;
    return RecordFrom(position);
}

int FirmwareFile::ProgressPercent() const {
    if (content_.empty()) return 0;
    // Multiplying first keeps the fraction: 300 of 1200 bytes gives 25, where dividing first would
    // give 0 until the end. Bytes are counted, not records, so the first two lines contribute too.
    return static_cast<int>(position_ * 100 / content_.size());
}

}  // namespace k42
