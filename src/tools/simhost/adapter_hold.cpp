#include "adapter_hold.hpp"

#include <utility>

namespace k42::simhost {

void AdapterHold::Take(std::uint8_t byte, Clock::time_point now) {
    if (held_.empty()) {
        // The timer has run in periods since the last packet; the byte goes with the end of the current one.
        if (!lastSent_) lastSent_ = now;
        const auto periods = (now - *lastSent_) / latency_ + 1;
        due_ = *lastSent_ + periods * latency_;
    }
    held_.push_back(byte);
    if (held_.size() >= kPacketBytes) due_ = now;
}

std::optional<AdapterHold::Clock::time_point> AdapterHold::DueAt() const {
    if (held_.empty()) return std::nullopt;
    return due_;
}

std::vector<std::uint8_t> AdapterHold::Release(Clock::time_point now) {
    if (held_.empty() || now < due_) return {};
    lastSent_ = now;
    return std::exchange(held_, {});
}

}  // namespace k42::simhost
