#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "adapter_hold.hpp"

namespace k42::simhost {

// Sends the device's bytes to the pseudo-terminal at the pace of a 19200-baud 8N2 line: one byte per write,
// at least one byte time (about 0.573 ms) after the previous one. A terminal carries bytes at once, and a
// client that reads every few milliseconds must see a reply arrive over several reads, as from a real ECU.
// With an adapter's latency the bytes that left the line wait in the adapter before the terminal gets them.
//
// Thread: the serving loop's thread only.
class PacedWriter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds kByteTime{572'917};

    // A latency of zero: the bytes reach the terminal as they leave the line.
    void SetAdapterLatency(std::chrono::milliseconds latency);

    void Enqueue(std::span<const std::uint8_t> bytes);
    bool Pending() const { return !queue_.empty() || (hold_ && hold_->DueAt()); }
    // How long until the next byte (or the adapter's next packet) is due; nothing when no byte waits.
    std::optional<std::chrono::nanoseconds> NextDueIn(Clock::time_point now) const;
    // Writes what is due, if anything. A byte the terminal cannot take (nobody has the port open and its
    // buffer is full) is lost, as on a line without a listener.
    void WriteDue(int fd, Clock::time_point now);

  private:
    void WriteByte(int fd, Clock::time_point now);

    std::deque<std::uint8_t> queue_;
    Clock::time_point nextDue_{};
    std::optional<AdapterHold> hold_;
};

}  // namespace k42::simhost
