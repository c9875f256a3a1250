#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace k42::simhost {

// A USB serial adapter between the device and the PC: the bytes the device sends wait in the adapter until
// its latency timer runs out or a USB packet is full, and then reach the PC together. The timer restarts with
// every packet the adapter sends, as FTDI's does, so a byte is held up to one period: at most latency late.
//
// Thread: the serving loop's thread only.
class AdapterHold {
  public:
    using Clock = std::chrono::steady_clock;
    // A full-speed packet is 64 bytes, 2 of which are the adapter's status.
    static constexpr std::size_t kPacketBytes = 62;

    // latency: above zero.
    explicit AdapterHold(std::chrono::milliseconds latency) : latency_(latency) {}

    void Take(std::uint8_t byte, Clock::time_point now);
    // When the held bytes go to the PC; nothing when none are held.
    std::optional<Clock::time_point> DueAt() const;
    // The bytes whose packet leaves now (all held ones, or none).
    std::vector<std::uint8_t> Release(Clock::time_point now);

  private:
    std::chrono::nanoseconds latency_;
    std::vector<std::uint8_t> held_;
    Clock::time_point due_{};
    std::optional<Clock::time_point> lastSent_;
};

}  // namespace k42::simhost
