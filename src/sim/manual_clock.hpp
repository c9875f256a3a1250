#pragma once

#include "link/clock.hpp"

namespace k42::sim {

// A clock that moves only when told to: tests and the simulated-time benchmark drive the link's ticks
// with it, so a whole connection runs deterministically in microseconds. Pauses advance it.
class ManualClock final : public Clock {
public:
    std::uint64_t TickMs() const override { return tickMs_; }
    LocalTime Now() const override { return localTime_; }
    void Sleep(int milliseconds) override { Advance(milliseconds); }

    void Advance(int milliseconds) { tickMs_ += static_cast<std::uint64_t>(milliseconds); }
    void SetLocalTime(const LocalTime& time) { localTime_ = time; }

private:
    std::uint64_t tickMs_ = 1'000'000;
    LocalTime localTime_{2026, 12, 15, 9, 30};
};

}  // namespace k42::sim
