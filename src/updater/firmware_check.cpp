/*
 * Turns a firmware file's version line and records into a running CRC-32 and a record count, and
 * converts that check to and from one line of text. Encoding and verification feed the same digest
 * in file order, so changing which bytes are hashed makes files already written fail.
 */
#include "updater/firmware_check.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace k42 {

namespace {

constexpr std::string_view kFormatField = "format=";
constexpr std::string_view kRecordsField = "records=";
constexpr std::string_view kCrcField = " crc32=";
constexpr std::uint32_t kFirstFormat = 1;

std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Eight shifts per entry, low bit first: n = 128 becomes 1 after seven, and the eighth
        // turns it into 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// A field of exactly the characters given, and nothing left over.
template <typename T>
bool ParseWhole(std::string_view text, int base, T& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character that is no digit, so "12x" yields 12 but is refused
    // here; overflow arrives as an error.
    return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::string FormatCheckLine(const FirmwareCheckLine& check) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(check.crc32));
    return std::string(kCheckLinePrefix) + std::string(kFormatField) + std::to_string(check.format) + " " +
           std::string(kRecordsField) + std::to_string(check.records) + std::string(kCrcField) + crc;
}

std::optional<FirmwareCheckLine> ParseCheckLine(std::string_view line) {
    if (!line.starts_with(kCheckLinePrefix)) return std::nullopt;
    line.remove_prefix(kCheckLinePrefix.size());
    FirmwareCheckLine check;
    // The struct's default is the current format, so a line without a format field must be set to
    // 1 before parsing.
    check.format = kFirstFormat;
    if (line.starts_with(kFormatField)) {
        line.remove_prefix(kFormatField.size());
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos || !ParseWhole(line.substr(0, blank), 10, check.format)) {
            return std::nullopt;
        }
        line.remove_prefix(blank + 1);
    }
    if (!line.starts_with(kRecordsField)) return std::nullopt;
    line.remove_prefix(kRecordsField.size());
    const std::size_t crcAt = line.find(kCrcField);
    if (crcAt == std::string_view::npos) return std::nullopt;
    const std::string_view crcText = line.substr(crcAt + kCrcField.size());
    // The length is tested separately because from_chars would also take fewer digits;
    // FormatCheckLine pads, writing 0xAB as 000000AB.
    if (crcText.size() != 8 || !ParseWhole(line.substr(0, crcAt), 10, check.records) ||
        !ParseWhole(crcText, 16, check.crc32)) {
        return std::nullopt;
    }
    return check;
}

std::uint32_t UpdateCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> kTable = MakeCrcTable();
    // This inversion undoes the one at the previous call's return, so hashing two pieces in turn
    // equals hashing them joined.
    crc = ~crc;
    for (std::uint8_t byte : bytes) crc = kTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void FirmwareDigest::AddVersionLine(std::string_view versionLine) {
    crc_ = UpdateCrc32(crc_, std::span(reinterpret_cast<const std::uint8_t*>(versionLine.data()),
                                       versionLine.size()));
    // One line feed is hashed whatever line end the file has, so converting CR LF to LF leaves the
    // check valid.
    const std::uint8_t lineEnd[] = {'\n'};
    crc_ = UpdateCrc32(crc_, lineEnd);
}

void FirmwareDigest::AddRecord(const FirmwareRecord& record) {
    const std::uint8_t head[] = {static_cast<std::uint8_t>(record.slow ? kSlowMarker : kNormalMarker),
                                 static_cast<std::uint8_t>(record.bytes.size() & 0xFF),
                                 static_cast<std::uint8_t>((record.bytes.size() >> 8) & 0xFF)};
    crc_ = UpdateCrc32(crc_, head);
    crc_ = UpdateCrc32(crc_, record.bytes);
    ++records_;
}

}  // namespace k42
