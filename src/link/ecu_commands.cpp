// The fitter's direct commands: each is one payload sent at once, the ECU answers none of them directly.
#include "link/ecu_commands.hpp"

#include "link/link_session.hpp"

namespace k42 {

void LinkSession::SwitchFuel() {
    SendCommand(std::array{CommandCode(EcuCommand::SwitchFuel)});
}

void LinkSession::FactoryReset() {
    SendCommand(std::array{CommandCode(EcuCommand::FactoryReset)});
    ClearSectionMask(RereadCause::FactoryReset);
}

void LinkSession::StartCalibration(CalibrationMode mode) {
    SendCommand(std::array{CommandCode(EcuCommand::Calibration), static_cast<std::uint8_t>(mode)});
}

void LinkSession::StopCalibration() {
    StartCalibration(CalibrationMode::Stop);
}

void LinkSession::TestInjectors(std::uint8_t offMask) {
    SendCommand(std::array{CommandCode(EcuCommand::InjectorTest), offMask});
}

void LinkSession::SetEcuPassword(const std::array<std::uint8_t, 4>& code) {
    SendCommand(std::array{CommandCode(EcuCommand::SetPassword), code[0], code[1], code[2], code[3]});
}

}  // namespace k42
