#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "link/clock.hpp"
#include "link/serial_line.hpp"

namespace k42 {

// The configurator's one port to the ECU. Everything sent to the ECU goes through SendFrame, which silently
// drops frames while no port is open: the connection loop relies on that and keeps sending on every tick.
//
// Thread: UI thread only.
class EcuPort {
public:
    EcuPort(SerialLine& line, Clock& clock) : line_(line), clock_(clock) {}

    bool OpenEcuPort(const std::string& deviceName);
    // Stops reading, gives the line 200 ms to settle, then closes. Safe when nothing is open.
    void CloseEcuPort();
    void SendFrame(std::span<const std::uint8_t> payload);
    std::size_t ReadPortBytes(std::span<std::uint8_t> buffer);
    // See SerialLine::AwaitBytes.
    void AwaitBytes(std::size_t count) {
        if (portOpen_) line_.AwaitBytes(count);
    }

    bool portOpen() const { return portOpen_; }
    bool OpenDeniedAccess() const { return line_.OpenDeniedAccess(); }
    // The port is meant to be open but its device went away (a USB adapter pulled, a simulator ended): the
    // line closed itself on the hang-up.
    bool DeviceGone() const { return portOpen_ && !line_.IsOpen(); }
    bool receiveStopped() const { return receiveStopped_; }

private:
    SerialLine& line_;
    Clock& clock_;
    bool portOpen_ = false;
    bool receiveStopped_ = true;
};

}  // namespace k42
