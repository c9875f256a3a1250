/*
 * Guards the serial line with two flags: portOpen_ gates sending, receiveStopped_ gates reading.
 */
#include "link/ecu_port.hpp"

#include "link/ecu_frame.hpp"

namespace k42 {

bool EcuPort::OpenEcuPort(const std::string& deviceName) {
    if (!line_.Open(deviceName)) return false;
    receiveStopped_ = false;
    portOpen_ = true;
    return true;
}

void EcuPort::CloseEcuPort() {
    // Set before the pause, so reads return 0 from here on and the session's receive loop ends.
    receiveStopped_ = true;
    clock_.Sleep(200);
    if (portOpen_) line_.Close();
    portOpen_ = false;
}

void EcuPort::SendFrame(std::span<const std::uint8_t> payload) {
    if (!portOpen_ || payload.empty() || payload.size() > kMaxPayload) return;
    line_.Write(BuildPcFrame(payload));
}

std::size_t EcuPort::ReadPortBytes(std::span<std::uint8_t> buffer) {
    if (receiveStopped_) return 0;
    return line_.Read(buffer);
}

}  // namespace k42
