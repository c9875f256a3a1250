#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "link/serial_line.hpp"
#include "platform/adapter_latency.hpp"
#include "platform/serial_line_rates.hpp"

class QSocketNotifier;
class QTimer;

namespace k42::platform {

// A serial line on a POSIX terminal device: raw, 8 data bits, no parity, 2 stop bits, no flow control, DTR and
// RTS off, held exclusively (TIOCEXCL and a lock on the open file, so another program holding the port makes the
// open fail), both directions purged at open. It asks the driver for low latency (a USB adapter then hands on
// received bytes at once instead of holding them for its latency timer) and gives the port back as it found
// it; a port without that setting (a pseudo-terminal) is used as it is. Reads never wait; the far end hanging up (end of file, EIO) closes
// the line, and the link's supervision reopens it.
//
// Under an event loop it tells of arrivals through a socket notifier that only it switches on and off: while
// its owner awaits the rest of a frame, the port is not watched at all and a timer wakes the owner when those
// bytes must be there at the line's rate. A terminal wakes every watcher for each batch of bytes it takes in,
// whatever it then reports, so with the port watched all the time a frame sent at the line's pace (a UART
// without FIFO, a polled USB adapter, the simulator) would wake the program once per byte.
//
// Thread: one thread uses a line (the one that asks to be told of arrivals owns its notifier and timer), apart
// from WakeWaiter. Without NotifyArrival nothing is watched: the search, the OBD thread and the updater's worker
// read and wait on it from threads without an event loop.
class PosixSerialLine final : public SerialLine {
public:
    // sysfsRoot: where the adapter's latency timer is looked for; notice: where a slow adapter is reported.
    explicit PosixSerialLine(int baudRate = kEcuBaud, std::filesystem::path sysfsRoot = "/sys",
                             SlowAdapterNotice& notice = ProgramSlowAdapterNotice());
    ~PosixSerialLine() override;

    bool Open(const std::string& deviceName) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    bool OpenDeniedAccess() const override { return deniedAccess_; }
    bool OpenFoundInUse() const override { return inUse_; }
    void Write(std::span<const std::uint8_t> bytes) override;
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    void Drain() override;
    bool NotifyArrival(std::function<void()> handler) override;
    void AwaitBytes(std::size_t count) override;
    bool WaitForArrival(std::chrono::microseconds timeout) override;
    void WakeWaiter() override;

    // How long count bytes take at the line's rate (11 bits each), in whole milliseconds with a margin: the time
    // the line sleeps before it tells its owner again.
    int AwaitMs(std::size_t count) const;

private:
    bool Configure();
    void AskLowLatency(const std::string& deviceName);
    void GiveBackLatency();
    void HangUp();
    void Watch();
    void Tell();
    void MakeWaker();

    int fd_ = -1;
    int baudRate_;
    bool deniedAccess_ = false;
    bool inUse_ = false;
    std::filesystem::path sysfsRoot_;
    SlowAdapterNotice& notice_;
    bool lowLatencyAsked_ = false;  // the driver took the request: the flag is cleared again at close
    std::optional<LatencyTimer> latencyTimer_;
    std::function<void()> handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> awaiting_;  // single shot: the awaited bytes must be there when it fires
    bool telling_ = false;              // the handler runs (perhaps inside a nested loop)
    // What ends a wait early: a pipe whose far end WakeWaiter writes to.
    std::once_flag wakerMade_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> woken_ = false;
};

}  // namespace k42::platform
