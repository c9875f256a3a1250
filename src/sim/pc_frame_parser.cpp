/*
 * Push queues bytes and Next takes at most one frame from the front per call, so a caller repeats
 * Next until it returns nothing.
 */
#include "sim/pc_frame_parser.hpp"

#include "link/ecu_frame.hpp"

namespace k42::sim {

void PcFrameParser::Push(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> PcFrameParser::Next() {
    for (;;) {
        while (!buffer_.empty() && buffer_.front() != kPcSync) buffer_.pop_front();
        if (buffer_.size() < 2) return std::nullopt;
        const std::size_t length = buffer_[1];
        if (length < kMinFrameLength || length > kMaxFrameLength) {
            buffer_.pop_front();
            continue;
        }
        if (buffer_.size() < length) return std::nullopt;
        // The checksum byte brings the whole frame, sync included, to 0 modulo 256: FD 04 01 FE
        // adds up to 512 and passes, giving the payload 01.
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + buffer_[i]);
        if (sum != 0) {
            buffer_.pop_front();
            continue;
        }
        std::vector<std::uint8_t> payload(buffer_.begin() + 2,
                                          buffer_.begin() + static_cast<std::ptrdiff_t>(length - 1));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
        return payload;
    }
}

}  // namespace k42::sim
