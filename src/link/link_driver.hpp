#pragma once

namespace k42 {

// What runs the link's ticks for a front end: the window's timers in the program (platform::LinkTimers), or
// simulated time in tests (sim::SimulatedTimers), so that a test of the whole window can pass the link's
// periods (a lost link after its silence, retries, reconnection) without waiting for them.
//
// Thread: the thread that owns the session.
class LinkDriver {
  public:
    virtual ~LinkDriver() = default;
    // From now on the ticks run, each first due a period from now.
    virtual void Start() = 0;
    // No tick runs until Start (the updater holds the port meanwhile).
    virtual void Stop() = 0;
    // Restarts the sender and the supervisor when the session asks for other periods: called after every
    // tick, and by whoever starts a configuration download outside them.
    virtual void FollowPeriods() = 0;
};

}  // namespace k42
