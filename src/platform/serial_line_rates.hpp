#pragma once

namespace k42::platform {

// The rates the programs open their ports at, whatever line class the platform uses.
inline constexpr int kEcuBaud = 19200;  // the ECU and its bootloader
inline constexpr int kObdBaud = 38400;  // the ELM327 OBD-II adapter

}  // namespace k42::platform
