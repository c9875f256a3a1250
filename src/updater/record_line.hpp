#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace k42 {

// What goes out for one record: ':' + two upper-case hexadecimal digits per byte + CR + LF.
std::string BuildRecordLine(std::span<const std::uint8_t> bytes);

// ':' CR and LF frame a record on the wire and go out as they are; every other character of a RecordLine
// goes through our one-byte transform, which the bootloader undoes (docs/firmware_format.md).
bool IsSentAsIs(std::uint8_t character);
std::uint8_t TransformRecordByte(std::uint8_t character);
std::uint8_t UndoRecordTransform(std::uint8_t sent);

}  // namespace k42
