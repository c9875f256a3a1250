#include "sim/bit_errors.hpp"

#include <algorithm>
#include <limits>

namespace k42::sim {

namespace {

// The smallest rate the geometric draw handles; below it the line is taken as clean.
constexpr double kCleanBelow = 1e-15;

}  // namespace

BitErrors::BitErrors(double ratePerBit, std::uint32_t seed)
    : rate_(std::clamp(ratePerBit, 0.0, 1.0)), random_(seed), gap_(std::max(rate_, kCleanBelow)) {
    DrawNextHit();
}

void BitErrors::DrawNextHit() {
    untilHit_ = rate_ < kCleanBelow ? std::numeric_limits<std::uint64_t>::max() : gap_(random_);
}

void BitErrors::Apply(std::span<std::uint8_t> bytes) {
    constexpr auto kBits = static_cast<std::uint64_t>(kBitsPerCharacter);
    for (std::uint8_t& byte : bytes) {
        // Hits are drawn as gaps between them, so a clean stretch costs one subtraction per byte.
        std::uint64_t bit = 0;
        bool framingError = false;
        while (untilHit_ < kBits - bit) {
            bit += untilHit_;
            ++hits_;
            if (bit >= 1 && bit <= 8)
                byte = static_cast<std::uint8_t>(byte ^ (1u << (bit - 1)));
            else
                framingError = true;
            ++bit;
            DrawNextHit();
        }
        if (framingError) byte = 0x00;
        if (untilHit_ != std::numeric_limits<std::uint64_t>::max()) untilHit_ -= kBits - bit;
    }
}

}  // namespace k42::sim
