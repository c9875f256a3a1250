/*
 * Passes on whatever the device itself sends and, only on a poll where it sends nothing, may put
 * one stray byte on the line instead.
 */
#include "sim/stray_bytes.hpp"

namespace k42::sim {

std::vector<std::uint8_t> StrayBytes::Poll(std::uint64_t nowMs) {
    std::vector<std::uint8_t> answer = device_.Poll(nowMs);
    if (!answer.empty() || nowMs < nextStrayMs_) return answer;
    nextStrayMs_ = nowMs + std::uniform_int_distribution<std::uint64_t>(1, 200)(random_);
    const std::uint8_t stray = random_() % 5 < 3 ? 0x50 : static_cast<std::uint8_t>(random_());
    straysOfP_ += stray == 0x50;
    return {stray};
}

}  // namespace k42::sim
