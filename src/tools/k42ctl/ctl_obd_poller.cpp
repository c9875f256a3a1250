/*
 * Polls an OBD-II adapter on a worker thread. Run finds and initialises the adapter, then
 * publishes one set of values per cycle; Recordable reads a snapshot of them, and TakeProblem
 * reports a failed start once. Stop ends the loop through a flag.
 */
#include "ctl_obd_poller.hpp"

#include "calib/obd_command.hpp"
#include "calib/obd_link.hpp"
#include "calib/obd_recording.hpp"
#include "platform/device_serial_line.hpp"
#include "platform/serial_line_rates.hpp"

namespace k42::ctl {

namespace {

// The pause between poll cycles, as `k42ctl obd live` keeps it.
constexpr int kPollPauseMs = 200;

}  // namespace

void ObdPoller::Start(const std::string& port) {
    thread_ = QThread::create([this, port] { Run(port); });
    thread_->start();
}

// Blocks until Run returns. The flag also reaches the search and the port through the stopped
// callback. Without a thread it does nothing, so the destructor may call it again.
void ObdPoller::Stop() {
    if (!thread_) return;
    stop_ = true;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

void ObdPoller::Run(std::string port) {
    platform::DeviceSerialLineFactory lines(platform::kObdBaud);
    const auto stopped = [this] { return stop_.load(); };
    std::string found;
    const auto line = FindObdAdapter({port}, lines, clock_, found, stopped);
    if (!line) {
        // A search cut short by Stop is no failure to report.
        failed_ = !stop_;
        return;
    }
    ObdPort obd(*line, clock_);
    obd.SetCancel(stopped);
    ObdValues values;
    if (!InitialiseObd(obd, values)) {
        failed_ = !stop_;
        line->Close();
        return;
    }
    while (!stop_) {
        PollObdValues(obd, values);
        data_.Publish(values);
        obd.Pause(kPollPauseMs);
    }
    line->Close();
}

std::optional<RecordedObd> ObdPoller::Recordable() const {
    const ObdValues values = data_.Snapshot();
    if (values.Stale(clock_.TickMs())) return std::nullopt;
    return RecordedObdFrom(values);
}

std::optional<std::string> ObdPoller::TakeProblem() {
    if (!failed_ || problemTold_) return std::nullopt;
    problemTold_ = true;
    return "no OBD adapter answered on the --obd-port, or the vehicle did not answer \"0100\": the recording "
           "goes "
           "on without OBD values";
}

}  // namespace k42::ctl
