#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updater/firmware_record.hpp"

namespace k42 {

// The format version this updater reads and our encoder writes. A file of any other version is refused, so
// a later change of what the check covers is recognised instead of being misread.
inline constexpr std::uint32_t kFirmwareFormat = 2;

// The check our encoder writes as the second line of a firmware file: the format version, the number of
// records and a CRC-32 over everything the updater shows or sends (FirmwareDigest). It holds no record
// marker, so the record reader skips it.
struct FirmwareCheckLine {
    std::uint32_t format = kFirmwareFormat;
    std::uint32_t records = 0;
    std::uint32_t crc32 = 0;

    bool operator==(const FirmwareCheckLine&) const = default;
};

// Every check line begins with this; a second line that begins with it and does not parse is damage.
inline constexpr std::string_view kCheckLinePrefix = "K42CHECK ";

// "K42CHECK format=<v> records=<n> crc32=<XXXXXXXX>"; the first format's line, "K42CHECK records=<n>
// crc32=<XXXXXXXX>", parses as format 1.
std::string FormatCheckLine(const FirmwareCheckLine& check);
std::optional<FirmwareCheckLine> ParseCheckLine(std::string_view line);

// CRC-32 as in zip and Ethernet (reflected polynomial 0xEDB88320), continued from an earlier value.
std::uint32_t UpdateCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);
inline constexpr std::uint32_t kCrc32Start = 0;

// What the check covers, in file order: the version line's bytes and a line feed, then for every record its
// marker ('@' or '#'), its length in bytes (two bytes, low first) and its decoded bytes. The length keeps a
// byte moved from one record to the next from going unnoticed.
class FirmwareDigest {
  public:
    void AddVersionLine(std::string_view versionLine);
    void AddRecord(const FirmwareRecord& record);

    FirmwareCheckLine Check() const { return FirmwareCheckLine{kFirmwareFormat, records_, crc_}; }

  private:
    std::uint32_t crc_ = kCrc32Start;
    std::uint32_t records_ = 0;
};

}  // namespace k42
