#pragma once

#include <array>
#include <cstdint>

namespace k42 {

// The ECU's requests and direct commands, by the code that opens their payload. The field writes are listed
// with their fields (model/parameter_fields.hpp) and tables; the read codes with the sections (link_state).
enum class EcuCommand : std::uint8_t {
    LiveDataRequest = 0x10,
    CalibrationStatusRequest = 0x40,
    FactoryReset = 0xF0,
    SwitchFuel = 0xF2,
    Calibration = 0xF3,   // [0xF3, mode]
    InjectorTest = 0xF4,  // [0xF4, mask of the injectors switched off]
    Unlock = 0xF6,        // [0xF6, four code bytes]
    SetPassword = 0xF7,   // [0xF7, four code bytes]
    SetClock = 0xF9,      // [0xF9, year - 2000, month, day, hour, minute, second]
};

// What command 0xF3 asks of the automatic calibration.
enum class CalibrationMode : std::uint8_t { Stop = 0, Single = 1, AllInjectorsTogether = 2 };

constexpr std::uint8_t CommandCode(EcuCommand command) {
    return static_cast<std::uint8_t>(command);
}

}  // namespace k42
