#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/live_data.hpp"

namespace k42 {

// The fourteen live values in the order of the live panel's rows, as the scope draws them and a recording
// writes them.
enum class LiveChannel : std::uint8_t {
    Petrol1, Petrol2, Petrol3, Petrol4,
    Gas1, Gas2, Gas3, Gas4,
    GasPressure, VacuumPressure, ReducerTemp, GasTemp, Level, EngineSpeed,
};
inline constexpr std::size_t kLiveChannelCount = 14;

enum class DisplayUnit : std::uint8_t { Milliseconds, Bar, DegreesCelsius, Volts, Rpm };

struct LiveChannelInfo {
    std::string_view column;  // the recording's column name
    DisplayUnit unit;
    int decimals;  // enough to hold every value the ECU can send exactly
    bool needsGasSensor;  // shown as absent while the ECU reports no gas temperature sensor
};

const LiveChannelInfo& ChannelInfo(LiveChannel channel);
constexpr LiveChannel ChannelAt(std::size_t index) { return static_cast<LiveChannel>(index); }

// A value in display units; absent for the gas values while no gas temperature sensor is fitted (the live
// panel shows "--" for them).
using DisplayValue = std::optional<double>;
using DisplayValues = std::array<DisplayValue, kLiveChannelCount>;

// Injection times in ms, pressures in bar, temperatures in degrees Celsius, the level in V (255 = 5 V),
// engine speed in rpm.
DisplayValues ToDisplayUnits(const LiveData& live);
DisplayValue ToDisplayUnit(const LiveData& live, LiveChannel channel);

// The value with a point as decimal separator and the channel's decimals; empty when absent.
std::string FormatDisplayValue(LiveChannel channel, DisplayValue value);

// The raw value a display value came from: the inverse of ToDisplayUnit, exact for every value written with
// FormatDisplayValue. Writes into live; false when the value is out of the channel's range.
bool FromDisplayUnit(LiveChannel channel, double value, LiveData& live);

// The fuel the engine runs on, from the status bit the yellow LED shows.
inline constexpr std::uint8_t kGasModeBit = 0x20;
enum class FuelMode : std::uint8_t { Petrol, Gas };
constexpr FuelMode FuelModeOf(std::uint8_t statusBits) {
    return (statusBits & kGasModeBit) ? FuelMode::Gas : FuelMode::Petrol;
}
std::string_view FuelModeName(FuelMode mode);  // "petrol" or "gas", as a recording writes it

}  // namespace k42
