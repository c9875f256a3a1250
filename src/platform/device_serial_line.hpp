#pragma once

#include <memory>

#include "link/serial_line.hpp"
#include "platform/serial_line_rates.hpp"
#ifdef _WIN32
#include "platform/qt_serial_line.hpp"
#else
#include "platform/posix_serial_line.hpp"
#endif

namespace k42::platform {

// The line the programs open a real port with. On POSIX our own, so that the program decides when the port is
// watched (a frame arriving byte by byte wakes it a few times, not once per byte); on Windows QSerialPort's.
#ifdef _WIN32
using DeviceSerialLine = QtSerialLine;
#else
using DeviceSerialLine = PosixSerialLine;
#endif

class DeviceSerialLineFactory final : public SerialLineFactory {
public:
    explicit DeviceSerialLineFactory(int baudRate = kEcuBaud) : baudRate_(baudRate) {}
    std::unique_ptr<SerialLine> CreateLine() override { return std::make_unique<DeviceSerialLine>(baudRate_); }

private:
    int baudRate_;
};

}  // namespace k42::platform
