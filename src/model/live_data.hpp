#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace k42 {

// The live values of reply 0x10. They keep their last values when the link is lost.
struct LiveData {
    static constexpr std::size_t kWireSize = 24;
    static constexpr std::int8_t kNoGasSensor = -128;

    std::array<std::uint16_t, 4> petrolTime{};  // microseconds
    std::array<std::uint16_t, 4> gasTime{};     // microseconds
    std::uint16_t engineSpeed = 0;              // rpm
    std::int8_t reducerTemp = 0;                // degrees C
    std::int8_t gasTemp = 0;                    // degrees C; kNoGasSensor when no sensor is fitted
    std::uint8_t vacuumPressure = 0;            // 0.01 bar
    std::uint8_t gasPressure = 0;               // 0.01 bar
    std::uint8_t levelRaw = 0;                  // 0 .. 255 for 0 .. 5 V
    std::uint8_t statusBits = 0;

    bool gasSensorPresent() const { return gasTemp != kNoGasSensor; }
    bool allGasInjectorsIdle() const { return gasTime == std::array<std::uint16_t, 4>{}; }

    static LiveData FromWire(std::span<const std::uint8_t, kWireSize> payload);
};

}  // namespace k42
