#include "updater/record_line.hpp"

namespace k42 {

namespace {

constexpr std::uint8_t kTransformMask = 0x6B;

}  // namespace

std::string BuildRecordLine(std::span<const std::uint8_t> bytes) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(bytes.size() * 2 + 3);
    line.push_back(':');
    for (std::uint8_t byte : bytes) {
        line.push_back(kHexDigits[byte >> 4]);
        line.push_back(kHexDigits[byte & 0x0F]);
    }
    line += "\r\n";
    return line;
}

bool IsSentAsIs(std::uint8_t character) {
    return character == ':' || character == '\r' || character == '\n';
}

// Rotate left by three, then exclusive-or with 0x6B: one-to-one on all 256 values, and no hexadecimal digit
// comes out as ':', CR or LF, so the bootloader still sees where a record begins and ends.
std::uint8_t TransformRecordByte(std::uint8_t character) {
    const auto rotated = static_cast<std::uint8_t>((character << 3) | (character >> 5));
    return static_cast<std::uint8_t>(rotated ^ kTransformMask);
}

std::uint8_t UndoRecordTransform(std::uint8_t sent) {
    const auto rotated = static_cast<std::uint8_t>(sent ^ kTransformMask);
    return static_cast<std::uint8_t>((rotated >> 3) | (rotated << 5));
}

}  // namespace k42
