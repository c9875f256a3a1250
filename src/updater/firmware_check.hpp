#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace k42 {

// The check our encoder writes as the second line of a firmware file: the number of records and a CRC-32 of
// the decoded bytes of all records in file order. It holds no record marker, so the updater's record reader
// skips it; files without it are still accepted.
struct FirmwareCheckLine {
    std::uint32_t records = 0;
    std::uint32_t crc32 = 0;

    bool operator==(const FirmwareCheckLine&) const = default;
};

// Every check line begins with this; a second line that begins with it and does not parse is damage.
inline constexpr std::string_view kCheckLinePrefix = "K42CHECK ";

std::string FormatCheckLine(const FirmwareCheckLine& check);
std::optional<FirmwareCheckLine> ParseCheckLine(std::string_view line);

// CRC-32 as in zip and Ethernet (reflected polynomial 0xEDB88320), continued from an earlier value.
std::uint32_t UpdateCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);
inline constexpr std::uint32_t kCrc32Start = 0;

}  // namespace k42
