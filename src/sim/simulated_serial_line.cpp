#include "sim/simulated_serial_line.hpp"

#include <algorithm>

namespace k42::sim {

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;

// Every name reaches the same device; any number of lines may open it (one at a time in practice).
class SingleDevicePorts final : public SimulatedPorts {
  public:
    explicit SingleDevicePorts(SimulatedDevice& device) : device_(device) {}
    std::optional<LineEndpoint> Acquire(const std::string&) override {
        return LineEndpoint{&device_, &mutex_};
    }
    void Release(const std::string&) override {}

  private:
    SimulatedDevice& device_;
    std::mutex mutex_;
};

}  // namespace

SimulatedSerialLine::SimulatedSerialLine(Clock& clock, SimulatedDevice& device)
    : clock_(clock),
      exactClock_(dynamic_cast<ManualClock*>(&clock)),
      ownPorts_(std::make_unique<SingleDevicePorts>(device)),
      ports_(*ownPorts_) {}

SimulatedSerialLine::SimulatedSerialLine(Clock& clock, SimulatedPorts& ports)
    : clock_(clock), exactClock_(dynamic_cast<ManualClock*>(&clock)), ports_(ports) {}

SimulatedSerialLine::~SimulatedSerialLine() {
    Close();
}

std::uint64_t SimulatedSerialLine::NowNs() const {
    return exactClock_ ? exactClock_->TickNs() : clock_.TickMs() * kNsPerMs;
}

bool SimulatedSerialLine::Open(const std::string& deviceName) {
    if (open_) return false;
    const std::optional<LineEndpoint> endpoint = ports_.Acquire(deviceName);
    if (!endpoint) return false;
    open_ = true;
    name_ = deviceName;
    endpoint_ = *endpoint;
    const std::uint64_t now = NowNs();
    pcLineFreeNs_ = now;
    deviceLineFreeNs_ = now;
    RestartAdapter(now);
    // Whatever the device had ready before the port was opened is purged with the driver's queues.
    if (endpoint_.device) {
        std::lock_guard lock(*endpoint_.deviceMutex);
        endpoint_.device->Poll(now / kNsPerMs);
    }
    return true;
}

void SimulatedSerialLine::Close() {
    if (!open_) return;
    ports_.Release(name_);
    open_ = false;
    name_.clear();
    endpoint_ = {};
    toDevice_.clear();
    toPc_.clear();
}

void SimulatedSerialLine::Write(std::span<const std::uint8_t> bytes) {
    if (!open_ || bytes.empty() || !endpoint_.device) return;
    const std::uint64_t start = std::max(NowNs(), pcLineFreeNs_);
    pcLineFreeNs_ = start + bytes.size() * kByteTimeNs;
    toDevice_.push_back({pcLineFreeNs_, {bytes.begin(), bytes.end()}});
}

void SimulatedSerialLine::Drain() {
    const std::uint64_t now = NowNs();
    if (!open_ || pcLineFreeNs_ <= now) return;
    // To the moment the last byte has crossed (a ManualClock), or the clock's last millisecond before it: the
    // far end cannot have answered by then.
    if (exactClock_) {
        exactClock_->AdvanceToNs(pcLineFreeNs_);
    } else {
        clock_.Sleep(static_cast<int>((pcLineFreeNs_ - now) / kNsPerMs));
    }
}

std::size_t SimulatedSerialLine::Read(std::span<std::uint8_t> buffer) {
    if (!open_) return 0;
    const std::uint64_t now = NowNs();
    Pump(now);
    std::size_t count = 0;
    while (count < buffer.size() && !toPc_.empty() && toPc_.front().arrivalNs <= now) {
        buffer[count++] = toPc_.front().byte;
        toPc_.pop_front();
    }
    return count;
}

bool SimulatedSerialLine::Arrived() {
    if (!open_) return false;
    const std::uint64_t now = NowNs();
    Pump(now);
    return !toPc_.empty() && toPc_.front().arrivalNs <= now;
}

bool SimulatedSerialLine::WaitForArrival(std::chrono::microseconds timeout) {
    if (!open_) return false;
    const auto timeoutNs = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0)) * 1000;
    const std::uint64_t endNs = NowNs() + timeoutNs;
    while (!woken_.exchange(false) && !Arrived() && NowNs() < endNs) {
        if (exactClock_) {
            exactClock_->AdvanceToNs(std::min(NextEventNs(NowNs()), endNs));
        } else {
            clock_.Sleep(1);
        }
    }
    return true;
}

std::uint64_t SimulatedSerialLine::NextEventNs(std::uint64_t nowNs) const {
    std::uint64_t next = (nowNs / kNsPerMs + 1) * kNsPerMs;
    if (!toPc_.empty()) next = std::min(next, toPc_.front().arrivalNs);
    if (!toDevice_.empty()) next = std::min(next, toDevice_.front().arrivalNs);
    return std::max(next, nowNs + 1);
}

void SimulatedSerialLine::Pump(std::uint64_t nowNs) {
    if (!endpoint_.device) return;
    std::lock_guard lock(*endpoint_.deviceMutex);
    while (!toDevice_.empty() && toDevice_.front().arrivalNs <= nowNs) {
        const Request& request = toDevice_.front();
        const std::vector<std::uint8_t> reply =
            endpoint_.device->Receive(request.bytes, request.arrivalNs / kNsPerMs);
        ScheduleReply(reply, request.arrivalNs);
        toDevice_.pop_front();
    }
    ScheduleReply(endpoint_.device->Poll(nowNs / kNsPerMs), nowNs);
}

void SimulatedSerialLine::ScheduleReply(std::span<const std::uint8_t> sent, std::uint64_t fromNs) {
    std::vector<std::uint8_t> bytes(sent.begin(), sent.end());
    if (errorsToPc_) errorsToPc_->Apply(bytes);
    std::uint64_t at = std::max(fromNs, deviceLineFreeNs_);
    for (std::uint8_t byte : bytes) {
        at += kByteTimeNs;
        DeliverToPc(byte, at);
    }
    deviceLineFreeNs_ = at;
}

void SimulatedSerialLine::SetAdapterLatency(std::chrono::milliseconds latency) {
    latencyNs_ = static_cast<std::uint64_t>(std::max<std::int64_t>(latency.count(), 0)) * kNsPerMs;
    RestartAdapter(NowNs());
}

void SimulatedSerialLine::RestartAdapter(std::uint64_t nowNs) {
    adapterTimerNs_ = nowNs;
    packetBytes_ = 0;
}

void SimulatedSerialLine::DeliverToPc(std::uint8_t byte, std::uint64_t lineNs) {
    if (latencyNs_ == 0) {
        toPc_.push_back({lineNs, byte});
        return;
    }
    // Bytes cross the line in order, so each one either joins the packet being filled (which has not gone
    // yet) or comes after it has gone, when the timer started again at its sending.
    if (packetBytes_ > 0 && lineNs >= packetDueNs_) {
        adapterTimerNs_ = packetDueNs_;
        packetBytes_ = 0;
    }
    if (packetBytes_ == 0) {
        // The timer has run out (and started again) every latency since it last started: the packet goes at
        // its first running out after this byte.
        const std::uint64_t periods = (lineNs - adapterTimerNs_) / latencyNs_ + 1;
        packetDueNs_ = adapterTimerNs_ + periods * latencyNs_;
    }
    ++packetBytes_;
    toPc_.push_back({packetDueNs_, byte});
    if (packetBytes_ == kAdapterPacketBytes) {
        // A full packet goes at once, with every byte in it; the timer starts again.
        for (auto it = toPc_.rbegin(); it != toPc_.rbegin() + kAdapterPacketBytes; ++it) it->arrivalNs = lineNs;
        adapterTimerNs_ = lineNs;
        packetBytes_ = 0;
    }
}

}  // namespace k42::sim
