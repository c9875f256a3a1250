#pragma once

#include <QThread>
#include <atomic>
#include <optional>
#include <string>

#include "calib/obd_data.hpp"
#include "files/live_recording.hpp"
#include "link/clock.hpp"

namespace k42::ctl {

// The OBD-II adapter read beside the ECU for `live --record --obd-port`: a thread finds the adapter on the
// port, starts it and polls the vehicle's values until stopped; the recording takes the latest whole set.
//
// Thread: Start, Stop and Recordable on the UI thread; the polling on a thread of its own, which shares only
// ObdData and the stop flag with it.
class ObdPoller {
  public:
    ObdPoller() = default;
    ObdPoller(const ObdPoller&) = delete;
    ObdPoller& operator=(const ObdPoller&) = delete;
    ~ObdPoller() { Stop(); }

    void Start(const std::string& port);
    void Stop();
    // The values of the last poll cycle, as a row keeps them; nothing before the first and once they are
    // stale (an adapter that stopped answering must not pass for the engine's state).
    std::optional<RecordedObd> Recordable() const;
    // The adapter was not found or did not start; say why once.
    std::optional<std::string> TakeProblem();

  private:
    void Run(std::string port);

    SystemClock clock_;
    ObdData data_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    bool problemTold_ = false;
    QThread* thread_ = nullptr;
};

}  // namespace k42::ctl
