#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "link/clock.hpp"

namespace k42::sim {

// A clock that moves only when told to: tests and the simulated-time benchmark drive the link's ticks
// with it, so a whole connection runs deterministically in microseconds. Pauses advance it.
//
// It keeps nanoseconds, so that a simulated line can move it to the moment a byte arrives, as a thread woken
// by a real port's arrival runs then and not at the next whole millisecond; whoever reads milliseconds sees
// them whole.
//
// Thread: any thread may read it, and it only ever moves forward. Until a thread takes it over
// (DriveFromThisThread), any thread moves it on; after, only that thread does, and a pause or a line's wait
// on another thread waits until the driver has moved the clock past that moment. The driver and the local
// time are set before other threads use the clock.
class ManualClock final : public Clock {
  public:
    std::uint64_t TickMs() const override { return TickNs() / kNsPerMs; }
    LocalTime Now() const override { return localTime_; }
    void Sleep(int milliseconds) override {
        if (Paced())
            WaitUntilNs(TickNs() + static_cast<std::uint64_t>(milliseconds) * kNsPerMs);
        else
            Advance(milliseconds);
    }

    void Advance(int milliseconds) {
        tickNs_.fetch_add(static_cast<std::uint64_t>(milliseconds) * kNsPerMs, std::memory_order_relaxed);
    }
    std::uint64_t TickNs() const { return tickNs_.load(std::memory_order_relaxed); }
    // To the given moment; a moment already passed (also by another thread meanwhile) leaves the clock where
    // it is.
    void AdvanceToNs(std::uint64_t ns) {
        if (Paced()) {
            WaitUntilNs(ns);
            return;
        }
        std::uint64_t now = TickNs();
        while (ns > now && !tickNs_.compare_exchange_weak(now, ns, std::memory_order_relaxed)) {
        }
    }
    void SetLocalTime(const LocalTime& time) { localTime_ = time; }
    // The main window's tests run the window's link in simulated time on the UI thread: the search and OBD
    // threads keep to that time instead of racing ahead of it with their own pauses and timeouts.
    void DriveFromThisThread() { driver_ = std::this_thread::get_id(); }

  private:
    bool Paced() const { return driver_ != std::thread::id() && driver_ != std::this_thread::get_id(); }
    void WaitUntilNs(std::uint64_t ns) const {
        while (TickNs() < ns) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    static constexpr std::uint64_t kNsPerMs = 1'000'000;
    std::atomic<std::uint64_t> tickNs_ = 1'000'000 * kNsPerMs;
    LocalTime localTime_{2026, 12, 15, 9, 30};
    std::thread::id driver_;
};

}  // namespace k42::sim
