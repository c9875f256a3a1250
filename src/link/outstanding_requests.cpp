/*
 * Pairs replies with sent frames through a queue kept in sending order, oldest at the front.
 */
#include "link/outstanding_requests.hpp"

#include <algorithm>

namespace k42 {

std::uint64_t OutstandingRequests::Sent(std::uint8_t code) {
    if (outstanding_.size() >= kLimit) outstanding_.pop_front();
    outstanding_.push_back({next_, code});
    return next_++;
}

std::optional<std::uint64_t> OutstandingRequests::Answered(std::uint8_t code) {
    const auto match =
        std::find_if(outstanding_.begin(), outstanding_.end(), [code](const Frame& f) { return f.code == code; });
    if (match == outstanding_.end()) return std::nullopt;
    const std::uint64_t number = match->number;
    // Erases the match and everything older: with codes 5, 7, 5 queued, a reply 7 leaves the last
    // 5.
    outstanding_.erase(outstanding_.begin(), match + 1);
    return number;
}

}  // namespace k42
