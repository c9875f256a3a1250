#include "platform/qt_serial_line.hpp"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <filesystem>
#ifndef _WIN32
#include <cerrno>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#endif

namespace k42::platform {

namespace {

bool IsHangUp(QSerialPort::SerialPortError error) {
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError || error == QSerialPort::WriteError;
}

}  // namespace

QtSerialLine::QtSerialLine(int baudRate) : port_(std::make_unique<QSerialPort>()), baudRate_(baudRate) {
    // Nothing reads the port when no bytes are told of, so a hang-up is noticed here. The port is closed once
    // the notification that reported it has returned: closing inside it would pull its buffer away under it.
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(), [this](QSerialPort::SerialPortError error) {
        if (IsHangUp(error))
            QMetaObject::invokeMethod(port_.get(), [this] { ClosedOnHangUp(); }, Qt::QueuedConnection);
    });
}

QtSerialLine::~QtSerialLine() { Close(); }

bool QtSerialLine::Open(const std::string& deviceName) {
    Close();
    // Qt takes a name without a folder for a device under /dev; a relative path is meant from here.
    std::string path = deviceName;
    if (path.find('/') != std::string::npos && !std::filesystem::path(path).is_absolute())
        path = std::filesystem::absolute(path).string();
    port_->setPortName(QString::fromStdString(path));
    deniedAccess_ = false;
    if (!port_->open(QIODevice::ReadWrite)) {
        port_->clearError();
#ifndef _WIN32
        // Qt reports a port in use and a port without rights alike; the file's own access tells them apart.
        deniedAccess_ = ::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
#endif
        return false;
    }
    const bool configured = port_->setBaudRate(baudRate_) && port_->setDataBits(QSerialPort::Data8) &&
                            port_->setParity(QSerialPort::NoParity) && port_->setStopBits(QSerialPort::TwoStop) &&
                            port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        // A device that takes no line settings is no serial port (a regular file, say): never write to it.
        port_->close();
        port_->clearError();
        return false;
    }
    // A pseudo-terminal has no modem lines and refuses these; a real port takes them.
    port_->setDataTerminalReady(false);
    port_->setRequestToSend(false);
    port_->clearError();
    port_->clear(QSerialPort::AllDirections);
    return true;
}

void QtSerialLine::Close() {
    if (port_->isOpen()) port_->close();
    port_->clearError();
}

bool QtSerialLine::IsOpen() const { return port_->isOpen(); }

void QtSerialLine::Write(std::span<const std::uint8_t> bytes) {
    if (!port_->isOpen() || ClosedOnHangUp()) return;
    port_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    port_->flush();
    ClosedOnHangUp();
}

void QtSerialLine::Drain() {
    if (!port_->isOpen() || ClosedOnHangUp()) return;
    port_->flush();
#ifdef _WIN32
    FlushFileBuffers(reinterpret_cast<HANDLE>(port_->handle()));
#else
    tcdrain(port_->handle());
#endif
}

std::size_t QtSerialLine::Read(std::span<std::uint8_t> buffer) {
    if (!port_->isOpen() || ClosedOnHangUp()) return 0;
    // Under an event loop the port's notifier has already taken in what arrived; a thread without one (the
    // search) pulls it from the driver here.
    if (port_->bytesAvailable() == 0 && QThread::currentThread()->loopLevel() == 0) port_->waitForReadyRead(0);
    if (ClosedOnHangUp()) return 0;
    const qint64 count = port_->read(reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(buffer.size()));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

bool QtSerialLine::NotifyArrival(std::function<void()> handler) {
    QObject::disconnect(arrival_);
    if (handler) arrival_ = QObject::connect(port_.get(), &QSerialPort::readyRead, port_.get(), std::move(handler));
    return true;
}

bool QtSerialLine::WaitForArrival(std::chrono::microseconds timeout) {
    if (!port_->isOpen() || ClosedOnHangUp()) return false;
    if (port_->bytesAvailable() > 0 || woken_.exchange(false)) return true;
    timeout = std::max(timeout, std::chrono::microseconds(0));
    // Nothing to wait on beside the port: short slices of whole milliseconds, so that a wake ends the wait soon.
    const auto end = std::chrono::steady_clock::now() + timeout;
    const int sliceMs = static_cast<int>(std::min<std::int64_t>((timeout.count() + 999) / 1000, 10));
    while (!port_->waitForReadyRead(sliceMs) && !woken_.exchange(false) && !ClosedOnHangUp() &&
           std::chrono::steady_clock::now() < end) {
    }
    return true;
}

void QtSerialLine::WakeWaiter() { woken_ = true; }

// When the far end hangs up (adapter pulled, simulator ended) QSerialPort reports the error again and again at
// full speed until the port is closed; the link's silence supervision takes it from there.
bool QtSerialLine::ClosedOnHangUp() {
    if (IsHangUp(port_->error())) {
        port_->close();
        port_->clearError();
        return true;
    }
    if (port_->error() == QSerialPort::TimeoutError) port_->clearError();
    return false;
}

}  // namespace k42::platform
