#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace k42 {

// The frames sent to the ECU that it has not answered yet, in the order they went out, each with a number
// that grows with every frame. The ECU answers in order and a reply carries its request's code, so a reply
// answers the oldest outstanding frame with that code, and the frames sent before that one will never be
// answered (their replies were lost). A slow ECU may have many frames outstanding; a silent one is capped.
//
// Thread: the UI thread only.
class OutstandingRequests {
public:
    static constexpr std::size_t kLimit = 256;

    // Notes a frame sent; returns its number.
    std::uint64_t Sent(std::uint8_t code);
    // Takes a reply; returns the number of the frame it answers, or nothing for a reply no frame asked for.
    std::optional<std::uint64_t> Answered(std::uint8_t code);
    // The number of the last frame sent (0 before the first).
    std::uint64_t LastNumber() const { return next_ - 1; }
    void Clear() { outstanding_.clear(); }

private:
    struct Frame {
        std::uint64_t number;
        std::uint8_t code;
    };
    std::deque<Frame> outstanding_;
    std::uint64_t next_ = 1;
};

}  // namespace k42
