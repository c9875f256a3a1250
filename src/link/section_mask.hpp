#pragma once

#include <cstdint>

namespace k42 {

// Which data sections have arrived since the mask was last cleared. Complete gates live polling, the
// comparator and the configuration files.
inline constexpr std::uint32_t kSectionMaskComplete = 0x3FFFF;

// The mask bit of a section by its read code (0x11 .. 0x14, 0x20 .. 0x2D); 0 for other codes.
constexpr std::uint32_t SectionBit(std::uint8_t readCode) {
    switch (readCode) {
        case 0x11: return 0x1;
        case 0x12: return 0x2;
        case 0x14: return 0x4;
        case 0x13: return 0x20000;
        case 0x20: return 0x8;
        case 0x21: return 0x10;
        default: break;
    }
    if (readCode >= 0x22 && readCode <= 0x2D) return 0x20u << (readCode - 0x22);
    return 0;
}

}  // namespace k42
