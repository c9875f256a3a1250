#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/clock.hpp"
#include "link/serial_line.hpp"
#include "sim/bit_errors.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_device.hpp"

namespace k42::sim {

// What a simulated line reaches when it opens: a device with the lock that serialises all its users, or no
// device at all (a port that opens and never answers).
struct LineEndpoint {
    SimulatedDevice* device = nullptr;
    std::mutex* deviceMutex = nullptr;
};

// The ports simulated lines open by name.
//
// Thread: Acquire and Release may be called from any thread.
class SimulatedPorts {
  public:
    virtual ~SimulatedPorts() = default;
    // The named port's endpoint, or nothing when no such port exists or another line holds it open.
    virtual std::optional<LineEndpoint> Acquire(const std::string& name) = 0;
    virtual void Release(const std::string& name) = 0;
};

// A serial line to a simulated device, paced by a Clock as a real 19200-baud 8N2 line is: every byte takes
// 11 bit times (about 0.573 ms) in each direction. The PC's bytes reach the device when the last of them has
// crossed the line; the device's answer becomes readable byte by byte, each when the clock has passed its
// arrival. A whole frame is therefore never handed over in one read unless the reader waited for it, which is
// what the link's one-frame-per-tick receive relies on. Opening purges both directions.
//
// A USB serial adapter can stand between the line and the PC (SetAdapterLatency): it holds the bytes it
// receives and hands them over in bursts, as an FTDI chip does. It sends its buffer when its latency timer
// runs out or when a USB packet fills (62 bytes of data beside its 2 status bytes). The timer counts from the
// last packet the adapter sent; when it runs out the adapter sends a packet even with nothing to report, so it
// runs again at once: bytes are delivered at most one latency late, together with the bytes around them.
//
// Thread: one thread uses a line (the link's UI thread or the search thread); the device itself is shared
// under its endpoint's lock. The clock must be safe for the threads that use it.
class SimulatedSerialLine final : public SerialLine {
  public:
    // One byte on the line: 11 bits at 19200 baud, in nanoseconds.
    static constexpr std::uint64_t kByteTimeNs = 572'917;

    // A line on which every name reaches the one device.
    SimulatedSerialLine(Clock& clock, SimulatedDevice& device);
    // A line that opens the named ports of a directory (see SimulatedPortBus), which must outlive it.
    SimulatedSerialLine(Clock& clock, SimulatedPorts& ports);
    ~SimulatedSerialLine() override;

    SimulatedSerialLine(const SimulatedSerialLine&) = delete;
    SimulatedSerialLine& operator=(const SimulatedSerialLine&) = delete;

    bool Open(const std::string& deviceName) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void Write(std::span<const std::uint8_t> bytes) override;
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    // Sleeps on the clock until the PC's last byte has crossed the line (to the clock's resolution, never
    // past that moment, so no answer to it can have come yet).
    void Drain() override;

    // Whether a byte from the device can be read now: in simulated time this is how the line tells of an
    // arrival, asked once per simulated millisecond. Hands the device what has reached it meanwhile, as a read
    // does.
    bool Arrived();
    // Moves the line's clock on until a byte has arrived, the time is up or the wait is woken: in simulated
    // time the wait costs nothing. A ManualClock is moved to the very moment of the arrival, as a real port
    // wakes its waiter; another clock a millisecond at a time.
    bool WaitForArrival(std::chrono::microseconds timeout) override;
    void WakeWaiter() override { woken_ = true; }

    // The name the line was opened with (empty while closed).
    const std::string& OpenName() const { return name_; }

    // Bit errors on the way from the device to the PC, from now on (a rate of 0 makes the line clean again).
    void SetBitErrorsToPc(double ratePerBit, std::uint32_t seed) { errorsToPc_.emplace(ratePerBit, seed); }
    std::uint64_t BitErrorHitsToPc() const { return errorsToPc_ ? errorsToPc_->hits() : 0; }

    // A USB adapter's latency timer on the way to the PC, from now on (0: bytes are readable as they arrive,
    // as on a built-in port). The timer starts now, and again whenever the line opens.
    void SetAdapterLatency(std::chrono::milliseconds latency);
    // Data bytes in one USB packet of the adapter: a full packet is sent before the timer runs out.
    static constexpr std::size_t kAdapterPacketBytes = 62;

  private:
    struct Request {
        std::uint64_t arrivalNs;
        std::vector<std::uint8_t> bytes;
    };
    struct InboundByte {
        std::uint64_t arrivalNs;  // when the PC can read it (after the adapter, if there is one)
        std::uint8_t byte;
    };

    std::uint64_t NowNs() const;
    // The next moment anything on the line can change: a byte reaching either end, or the device's next
    // millisecond (it answers by its own clock too).
    std::uint64_t NextEventNs(std::uint64_t nowNs) const;
    // Hands the device every request that has crossed the line and queues what it answers.
    void Pump(std::uint64_t nowNs);
    void ScheduleReply(std::span<const std::uint8_t> bytes, std::uint64_t fromNs);
    // Queues a byte that has crossed the line at lineNs, readable when the adapter hands it over.
    void DeliverToPc(std::uint8_t byte, std::uint64_t lineNs);
    void RestartAdapter(std::uint64_t nowNs);

    Clock& clock_;
    ManualClock* exactClock_;  // the same clock when it can be moved to the nanosecond
    std::unique_ptr<SimulatedPorts> ownPorts_;
    SimulatedPorts& ports_;

    bool open_ = false;
    std::string name_;
    LineEndpoint endpoint_;
    std::deque<Request> toDevice_;
    std::deque<InboundByte> toPc_;
    std::uint64_t pcLineFreeNs_ = 0;
    std::uint64_t deviceLineFreeNs_ = 0;
    std::optional<BitErrors> errorsToPc_;
    std::uint64_t latencyNs_ = 0;
    std::uint64_t adapterTimerNs_ = 0;     // the adapter's latency timer last started then
    std::uint64_t packetDueNs_ = 0;        // when the packet being filled goes to the PC
    std::size_t packetBytes_ = 0;          // bytes in that packet (0: none being filled)
    std::atomic<bool> woken_ = false;
};

}  // namespace k42::sim
