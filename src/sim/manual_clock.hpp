#pragma once

#include "link/clock.hpp"

namespace k42::sim {

// A clock that moves only when told to: tests and the simulated-time benchmark drive the link's ticks
// with it, so a whole connection runs deterministically in microseconds. Pauses advance it.
//
// It keeps nanoseconds, so that a simulated line can move it to the moment a byte arrives, as a thread woken
// by a real port's arrival runs then and not at the next whole millisecond; whoever reads milliseconds sees
// them whole.
class ManualClock final : public Clock {
public:
    std::uint64_t TickMs() const override { return tickNs_ / kNsPerMs; }
    LocalTime Now() const override { return localTime_; }
    void Sleep(int milliseconds) override { Advance(milliseconds); }

    void Advance(int milliseconds) { tickNs_ += static_cast<std::uint64_t>(milliseconds) * kNsPerMs; }
    std::uint64_t TickNs() const { return tickNs_; }
    // To the given moment; a moment already passed leaves the clock where it is.
    void AdvanceToNs(std::uint64_t ns) {
        if (ns > tickNs_) tickNs_ = ns;
    }
    void SetLocalTime(const LocalTime& time) { localTime_ = time; }

private:
    static constexpr std::uint64_t kNsPerMs = 1'000'000;
    std::uint64_t tickNs_ = 1'000'000 * kNsPerMs;
    LocalTime localTime_{2026, 12, 15, 9, 30};
};

}  // namespace k42::sim
