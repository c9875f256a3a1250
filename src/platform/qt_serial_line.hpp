#pragma once

#include <QSerialPort>
#include <atomic>
#include <memory>

#include "link/serial_line.hpp"
#include "platform/serial_line_rates.hpp"

namespace k42::platform {

// A serial line on QSerialPort, the Windows line: 19200 baud (the ECU's line) or another rate (38400 for the OBD
// adapter), 8 data bits, no parity, 2 stop bits, DTR and RTS off, opened by device path. Reads never wait: they
// take what the driver holds. Under an event loop it tells of arriving bytes (the port's ready-read
// notification) and closes itself when the far end hangs up. QSerialPort watches its port all the time, so every
// arrival is told: it holds nothing back for AwaitBytes.
//
// Thread: the thread that created it, only, apart from WakeWaiter. It also works in a thread without an event
// loop (the search, the updater's worker), since Read and Write pull and push the driver's buffers
// themselves; there nothing is told of arrivals, but a thread may block in WaitForArrival.
class QtSerialLine final : public SerialLine {
public:
    explicit QtSerialLine(int baudRate = kEcuBaud);
    ~QtSerialLine() override;

    bool Open(const std::string& deviceName) override;
    void Close() override;
    bool IsOpen() const override;
    bool OpenDeniedAccess() const override { return deniedAccess_; }
    void Write(std::span<const std::uint8_t> bytes) override;
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    void Drain() override;
    bool NotifyArrival(std::function<void()> handler) override;
    bool WaitForArrival(std::chrono::microseconds timeout) override;
    void WakeWaiter() override;

private:
    bool ClosedOnHangUp();

    std::unique_ptr<QSerialPort> port_;
    QMetaObject::Connection arrival_;
    qint32 baudRate_;
    bool deniedAccess_ = false;
    // What ends a wait early: a flag the slices of a wait look at.
    std::atomic<bool> woken_ = false;
};

}  // namespace k42::platform
