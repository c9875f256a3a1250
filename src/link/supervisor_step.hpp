#pragma once

namespace k42 {

class LinkSession;

// Work the supervisor tick runs for another part of the configurator (smart calibration) after its alive
// supervision and before the comparator, so that what it changes in the working values is written in the
// same tick.
//
// Thread: the UI thread, inside the supervisor tick.
class SupervisorStep {
public:
    virtual ~SupervisorStep() = default;
    virtual void OnSupervisorTick(LinkSession& session) = 0;
};

}  // namespace k42
