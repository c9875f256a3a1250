/*
 * Converts live values between the raw units of LiveData and the units shown to people, in both
 * directions. ToDisplayUnit divides a raw number down, FormatDisplayValue prints it with the
 * channel's decimals, and FromDisplayUnit scales a number back up through ToRaw. The two switches
 * must keep matching factors, or a value written out would read back as a different one. The
 * channel's numeric value indexes both the table and the injector arrays, so the order of the enum
 * matters throughout.
 */
#include "model/live_display.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace k42 {

namespace {

// Looked up by the numeric value of LiveChannel: a row moved here without the enum would give a
// channel the name and decimals of another.
constexpr std::array<LiveChannelInfo, kLiveChannelCount> kChannels{{
    {"petrol1_ms", DisplayUnit::Milliseconds, 3, false},
    {"petrol2_ms", DisplayUnit::Milliseconds, 3, false},
    {"petrol3_ms", DisplayUnit::Milliseconds, 3, false},
    {"petrol4_ms", DisplayUnit::Milliseconds, 3, false},
    {"gas1_ms", DisplayUnit::Milliseconds, 3, false},
    {"gas2_ms", DisplayUnit::Milliseconds, 3, false},
    {"gas3_ms", DisplayUnit::Milliseconds, 3, false},
    {"gas4_ms", DisplayUnit::Milliseconds, 3, false},
    {"gas_pressure_bar", DisplayUnit::Bar, 2, true},
    {"vacuum_pressure_bar", DisplayUnit::Bar, 2, true},
    {"reducer_temp_C", DisplayUnit::DegreesCelsius, 0, false},
    {"gas_temp_C", DisplayUnit::DegreesCelsius, 0, true},
    // Steps of 5/255 V: three decimals tell every step apart.
    {"level_V", DisplayUnit::Volts, 3, false},
    {"engine_speed_rpm", DisplayUnit::Rpm, 0, false},
}};

constexpr double kVoltsPerStep = 5.0 / 255.0;

template <typename T>
bool ToRaw(double value, double scale, T& out) {
    // Rounding comes first because a decimal such as 2.345 times 1000 may land just below 2345,
    // and a bare cast would then cut it to 2344.
    const double raw = std::round(value * scale);
    // Negating the "inside" test also refuses NaN, whose comparisons are false. The check must
    // precede the cast, since converting a double that T can't hold is undefined; on refusal out
    // keeps its old value.
    if (!(raw >= std::numeric_limits<T>::min() && raw <= std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(raw);
    return true;
}

}  // namespace

const LiveChannelInfo& ChannelInfo(LiveChannel channel) { return kChannels[static_cast<std::size_t>(channel)]; }

DisplayValue ToDisplayUnit(const LiveData& live, LiveChannel channel) {
    const auto index = static_cast<std::size_t>(channel);
    if (ChannelInfo(channel).needsGasSensor && !live.gasSensorPresent()) return std::nullopt;
    switch (channel) {
        case LiveChannel::Petrol1: case LiveChannel::Petrol2: case LiveChannel::Petrol3: case LiveChannel::Petrol4:
            return live.petrolTime[index] / 1000.0;
        case LiveChannel::Gas1: case LiveChannel::Gas2: case LiveChannel::Gas3: case LiveChannel::Gas4:
            // Gas1 has the enum value 4, so taking off 4 gives the indexes 0 to 3.
            return live.gasTime[index - 4] / 1000.0;
        case LiveChannel::GasPressure: return live.gasPressure / 100.0;
        case LiveChannel::VacuumPressure: return live.vacuumPressure / 100.0;
        case LiveChannel::ReducerTemp: return static_cast<double>(live.reducerTemp);
        case LiveChannel::GasTemp: return static_cast<double>(live.gasTemp);
        case LiveChannel::Level: return live.levelRaw * kVoltsPerStep;
        case LiveChannel::EngineSpeed: return static_cast<double>(live.engineSpeed);
    }
    return std::nullopt;
}

DisplayValues ToDisplayUnits(const LiveData& live) {
    DisplayValues values;
    for (std::size_t i = 0; i < kLiveChannelCount; ++i) values[i] = ToDisplayUnit(live, ChannelAt(i));
    return values;
}

std::string FormatDisplayValue(LiveChannel channel, DisplayValue value) {
    if (!value) return {};
    char text[32];
    // "%.*f" follows the C locale's point in this program: the core never sets another numeric locale.
    std::snprintf(text, sizeof text, "%.*f", ChannelInfo(channel).decimals, *value);
    return text;
}

bool FromDisplayUnit(LiveChannel channel, double value, LiveData& live) {
    const auto index = static_cast<std::size_t>(channel);
    switch (channel) {
        case LiveChannel::Petrol1: case LiveChannel::Petrol2: case LiveChannel::Petrol3: case LiveChannel::Petrol4:
            return ToRaw(value, 1000.0, live.petrolTime[index]);
        case LiveChannel::Gas1: case LiveChannel::Gas2: case LiveChannel::Gas3: case LiveChannel::Gas4:
            return ToRaw(value, 1000.0, live.gasTime[index - 4]);
        case LiveChannel::GasPressure: return ToRaw(value, 100.0, live.gasPressure);
        case LiveChannel::VacuumPressure: return ToRaw(value, 100.0, live.vacuumPressure);
        case LiveChannel::ReducerTemp: return ToRaw(value, 1.0, live.reducerTemp);
        case LiveChannel::GasTemp: return ToRaw(value, 1.0, live.gasTemp);
        // The factor is 255 / 5 = 51: raw 128 is written as 2.510 V, and 2.510 * 51 = 128.01
        // rounds back to 128.
        case LiveChannel::Level: return ToRaw(value, 1.0 / kVoltsPerStep, live.levelRaw);
        case LiveChannel::EngineSpeed: return ToRaw(value, 1.0, live.engineSpeed);
    }
    return false;
}

std::string_view FuelModeName(FuelMode mode) { return mode == FuelMode::Gas ? "gas" : "petrol"; }

}  // namespace k42
