#pragma once

#include <cstdint>

namespace k42::sim {

// The ECU's side of the request and command codes. A reply carries the code of the request it answers; a
// write or command is acknowledged by a frame with its own code.
enum class EcuCode : std::uint8_t {
    Identity = 0x02,
    HardwareVersion = 0x03,
    LockState = 0x07,
    LiveData = 0x10,
    RecordA = 0x11,
    ReducerTable = 0x12,
    RecordD = 0x13,
    GasTable = 0x14,
    RpmAxis = 0x20,
    TimeAxis = 0x21,
    FirstMapColumn = 0x22,
    LastMapColumn = 0x2D,
    CycleEnd = 0x30,
    CalibrationStatus = 0x40,
    FirstWrite = 0x81,
    LastWrite = 0xDF,
    FactoryReset = 0xF0,
    FuelSwitch = 0xF2,
    AutoCalibration = 0xF3,
    InjectorTest = 0xF4,
    Unlock = 0xF6,
    SetPassword = 0xF7,
    SetClock = 0xF9,
    EnterBoot = 0xFA,
    Probe = 0xFF,
};

constexpr std::uint8_t ToByte(EcuCode code) {
    return static_cast<std::uint8_t>(code);
}

// Codes from here up are writes and commands; the ECU acknowledges what it takes with a frame of that code.
inline constexpr std::uint8_t kFirstWriteOrCommand = 0x80;

// Argument of the automatic calibration command.
enum class CalibrationMode : std::uint8_t { Stop = 0, Mode1 = 1, Mode2 = 2 };

}  // namespace k42::sim
