#pragma once

#include <cstdint>
#include <functional>

#include "link/link_driver.hpp"
#include "link/link_session.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_serial_line.hpp"

namespace k42::sim {

// The window's timers in simulated time: advances a ManualClock millisecond by millisecond, runs the link's
// receive path in the millisecond its line tells of an arrival, and the sender and supervisor ticks when they
// are due, at the periods the session asks for. A line it cannot see into is read every 5 ms instead, as the
// window reads a line that cannot tell of arrivals. Tests and the simulated-time benchmark run whole
// connections with it, deterministically; the main window's tests hand it to the window as its LinkDriver.
// It runs from construction on; while stopped, a step only moves the clock.
class SimulatedTimers final : public LinkDriver {
  public:
    SimulatedTimers(LinkSession& session, ManualClock& clock, SimulatedSerialLine& line)
        : SimulatedTimers(session, clock) {
        line_ = &line;
    }
    SimulatedTimers(LinkSession& session, ManualClock& clock) : session_(session), clock_(clock) { Start(); }

    void Start() override {
        running_ = true;
        const std::uint64_t now = clock_.TickMs();
        nextReceive_ = now + LinkSession::kReceivePeriodMs;
        senderPeriod_ = session_.SenderPeriodMs();
        supervisorPeriod_ = session_.SupervisorPeriodMs();
        nextSender_ = now + static_cast<std::uint64_t>(senderPeriod_);
        nextSupervisor_ = now + static_cast<std::uint64_t>(supervisorPeriod_);
    }
    void Stop() override { running_ = false; }
    void FollowPeriods() override { FollowPeriods(clock_.TickMs()); }

    // Runs until the condition holds or the time limit has passed; true when the condition held.
    bool RunUntil(const std::function<bool()>& done, int limitMs) {
        for (int elapsed = 0; elapsed < limitMs; ++elapsed) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    void RunFor(int ms) {
        RunUntil([] { return false; }, ms);
    }

    // One millisecond; a tick that is due runs and is re-armed with the period the session asks for now.
    // Pauses inside a tick (closing the port) move the clock on; ticks missed meanwhile run once.
    void Step() {
        clock_.Advance(1);
        if (!running_) return;
        const std::uint64_t now = clock_.TickMs();
        if (line_ ? line_->Arrived() : now >= nextReceive_) {
            nextReceive_ = now + LinkSession::kReceivePeriodMs;
            session_.OnBytesArrived();
        }
        FollowPeriods(now);
        if (running_ && now >= nextSender_) {
            senderPeriod_ = session_.SenderPeriodMs();
            nextSender_ = now + static_cast<std::uint64_t>(senderPeriod_);
            session_.SenderTick();
            ++senderTicks_;
        }
        if (running_ && now >= nextSupervisor_) {
            supervisorPeriod_ = session_.SupervisorPeriodMs();
            nextSupervisor_ = now + static_cast<std::uint64_t>(supervisorPeriod_);
            session_.SupervisorTick();
        }
    }

    std::uint64_t senderTicks() const { return senderTicks_; }

  private:
    // A configuration download changes the periods, also from outside the ticks (the file command): the
    // timers are restarted with them, as the window's are.
    void FollowPeriods(std::uint64_t now) {
        if (session_.SenderPeriodMs() != senderPeriod_) {
            senderPeriod_ = session_.SenderPeriodMs();
            nextSender_ = now + static_cast<std::uint64_t>(senderPeriod_);
        }
        if (session_.SupervisorPeriodMs() != supervisorPeriod_) {
            supervisorPeriod_ = session_.SupervisorPeriodMs();
            nextSupervisor_ = now + static_cast<std::uint64_t>(supervisorPeriod_);
        }
    }

    LinkSession& session_;
    ManualClock& clock_;
    SimulatedSerialLine* line_ = nullptr;
    std::uint64_t nextReceive_;
    std::uint64_t nextSender_;
    std::uint64_t nextSupervisor_;
    int senderPeriod_ = LinkSession::kSenderPeriodMs;
    int supervisorPeriod_ = LinkSession::kSupervisorPeriodMs;
    std::uint64_t senderTicks_ = 0;
    bool running_ = false;
};

}  // namespace k42::sim
