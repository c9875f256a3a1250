#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace k42::simhost {

// Sends the device's bytes to the pseudo-terminal at the pace of a 19200-baud 8N2 line: one byte per write,
// at least one byte time (about 0.573 ms) after the previous one. A terminal carries bytes at once, and a
// client that reads every few milliseconds must see a reply arrive over several reads, as from a real ECU.
//
// Thread: the serving loop's thread only.
class PacedWriter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds kByteTime{572'917};

    void Enqueue(std::span<const std::uint8_t> bytes);
    bool Pending() const { return !queue_.empty(); }
    // How long until the next byte is due; nothing when no byte waits.
    std::optional<std::chrono::nanoseconds> NextDueIn(Clock::time_point now) const;
    // Writes the byte that is due, if any. A byte the terminal cannot take (nobody has the port open and its
    // buffer is full) is lost, as on a line without a listener.
    void WriteDue(int fd, Clock::time_point now);

  private:
    std::deque<std::uint8_t> queue_;
    Clock::time_point nextDue_{};
};

}  // namespace k42::simhost
