#pragma once

#include <QSerialPort>
#include <atomic>
#include <memory>
#include <mutex>

#include "link/serial_line.hpp"

namespace k42::platform {

// A serial line on QSerialPort: 19200 baud (the ECU's line) or another rate (38400 for the OBD adapter),
// 8 data bits, no parity, 2 stop bits, DTR and RTS off, opened by device path. Reads never wait: they take what the driver holds.
// Under an event loop it tells of arriving bytes (the port's ready-read notification) and closes itself when
// the far end hangs up.
//
// Thread: the thread that created it, only, apart from WakeWaiter. It also works in a thread without an event
// loop (the search, the updater's worker), since Read and Write pull and push the driver's buffers
// themselves; there nothing is told of arrivals, but a thread may block in WaitForArrival.
class QtSerialLine final : public SerialLine {
public:
    static constexpr qint32 kEcuBaud = QSerialPort::Baud19200;
    static constexpr qint32 kObdBaud = QSerialPort::Baud38400;

    explicit QtSerialLine(qint32 baudRate = kEcuBaud);
    ~QtSerialLine() override;

    bool Open(const std::string& deviceName) override;
    void Close() override;
    bool IsOpen() const override;
    bool OpenDeniedAccess() const override { return deniedAccess_; }
    void Write(std::span<const std::uint8_t> bytes) override;
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    void Drain() override;
    bool NotifyArrival(std::function<void()> handler) override;
    void AwaitBytes(std::size_t count) override;
    bool WaitForArrival(std::chrono::microseconds timeout) override;
    void WakeWaiter() override;

private:
    bool ClosedOnHangUp();
    void MakeWaker();

    std::unique_ptr<QSerialPort> port_;
    QMetaObject::Connection arrival_;
    qint32 baudRate_;
    bool deniedAccess_ = false;
    std::size_t awaited_ = 0;  // the driver's minimum of bytes before it tells of input (0: any)
    // What ends a wait early: a pipe whose far end WakeWaiter writes to (POSIX), or a flag the slices of a
    // wait look at.
    std::once_flag wakerMade_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> woken_ = false;
};

class QtSerialLineFactory final : public SerialLineFactory {
public:
    explicit QtSerialLineFactory(qint32 baudRate = QtSerialLine::kEcuBaud) : baudRate_(baudRate) {}
    std::unique_ptr<SerialLine> CreateLine() override { return std::make_unique<QtSerialLine>(baudRate_); }

private:
    qint32 baudRate_;
};

}  // namespace k42::platform
