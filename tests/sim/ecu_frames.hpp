#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/ecu_frame.hpp"

namespace k42::sim::testing {

struct EcuReply {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> payload;
};

// Cuts ECU-to-PC frames out of a byte stream, skipping anything before a sync byte. Every frame must be whole
// and add up to zero with its check byte; anything else fails the calling test through the flag.
inline std::vector<EcuReply> ParseEcuFrames(std::span<const std::uint8_t> bytes, bool* malformed = nullptr) {
    std::vector<EcuReply> replies;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != kEcuSync) {
            ++i;
            continue;
        }
        if (i + 1 >= bytes.size() || bytes[i + 1] < 4 || i + bytes[i + 1] > bytes.size()) {
            if (malformed) *malformed = true;
            break;
        }
        const std::size_t length = bytes[i + 1];
        std::uint8_t sum = 0;
        for (std::size_t k = 0; k < length; ++k) sum = static_cast<std::uint8_t>(sum + bytes[i + k]);
        if (sum != 0 && malformed) *malformed = true;
        replies.push_back({bytes[i + 2],
                           {bytes.begin() + static_cast<std::ptrdiff_t>(i + 3),
                            bytes.begin() + static_cast<std::ptrdiff_t>(i + length - 1)}});
        i += length;
    }
    return replies;
}

inline std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace k42::sim::testing
