#pragma once

#include <cstdint>
#include <optional>

namespace k42 {

// The read sequence position. A step sends the request code state + 1, so the values are tied to the codes.
namespace link_state {
inline constexpr std::uint8_t kIdentify = 1;          // sends 0x02
inline constexpr std::uint8_t kHardwareVersion = 2;   // sends 0x03
inline constexpr std::uint8_t kLockCheck = 6;         // sends 0x07
inline constexpr std::uint8_t kReadRecordA = 16;      // sends 0x11, the start of the section cycle
inline constexpr std::uint8_t kReadReducerTable = 17;
inline constexpr std::uint8_t kReadRecordD = 18;
inline constexpr std::uint8_t kReadGasTable = 19;
inline constexpr std::uint8_t kReadRpmAxis = 31;
inline constexpr std::uint8_t kReadTimeAxis = 32;
inline constexpr std::uint8_t kReadLastMapColumn = 44;
inline constexpr std::uint8_t kReadCycleEnd = 47;  // sends 0x30
inline constexpr std::uint8_t kHeld = 255;         // the password dialog is open: nothing is sent
}  // namespace link_state

struct ReadStep {
    std::optional<std::uint8_t> request;
    std::uint8_t next;
};

// One step of the read sequence: the request to send in this state and the state after it.
ReadStep NextReadStep(std::uint8_t linkState);

// The state whose step reads the section with this read code back.
constexpr std::uint8_t ReadBackState(std::uint8_t readCode) { return static_cast<std::uint8_t>(readCode - 1); }

}  // namespace k42
