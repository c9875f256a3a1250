#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace k42 {

// The two record markers of a firmware file line.
inline constexpr char kNormalMarker = '@';
inline constexpr char kSlowMarker = '#';

// One record of a firmware file, decoded: the bytes that go to the bootloader as a RecordLine. A slow record
// is sent with a pause after every byte.
struct FirmwareRecord {
    bool slow = false;
    std::vector<std::uint8_t> bytes;

    bool operator==(const FirmwareRecord&) const = default;
};

// The record a firmware file line holds: the first '@' marks a normal record; a line without '@' may hold a
// slow record at its first '#'; nullopt when the line holds neither (such lines are skipped).
std::optional<FirmwareRecord> ParseFirmwareRecord(std::string_view line);

// Our payload encoding: each byte is written as a group of four decimal digits, and the groups stand in a
// scrambled order (docs/firmware_format.md). A payload whose length is not a multiple of four, or that holds
// anything but digits, decodes to nothing.
std::vector<std::uint8_t> DecodePayload(std::string_view payload);
std::string EncodePayload(std::span<const std::uint8_t> bytes);

}  // namespace k42
