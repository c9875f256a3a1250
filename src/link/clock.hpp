#pragma once

#include <cstdint>

namespace k42 {

struct LocalTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
};

// Time as the link sees it: a millisecond tick count, the local date and time for the ECU clock, and
// the few fixed pauses of the protocol. Tests use a fake whose pauses advance the tick count.
//
// Thread: the real clock may be used from any thread; a fake belongs to the test's thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t TickMs() const = 0;
    virtual LocalTime Now() const = 0;
    virtual void Sleep(int milliseconds) = 0;
};

// The steady system clock and the local time of the machine.
class SystemClock final : public Clock {
public:
    std::uint64_t TickMs() const override;
    LocalTime Now() const override;
    void Sleep(int milliseconds) override;
};

}  // namespace k42
