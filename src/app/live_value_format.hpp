#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The texts of the live panel's value fields. The whole and fractional parts of injection times and
// pressures are separated by a comma, while the texts shown before any data and for a value switched off
// by its check box use a point: the fitter sees both forms, and both are kept exactly.
namespace k42::app {

inline constexpr std::string_view kOffInjectionTimeText = "0.00";
inline constexpr std::string_view kOffPressureText = "0";
inline constexpr std::string_view kOffTemperatureText = "0";
inline constexpr std::string_view kOffLevelText = "0.0";
inline constexpr std::string_view kOffEngineSpeedText = "0";
// Shown in the three gas values when the ECU reports no gas temperature sensor.
inline constexpr std::string_view kNoGasSensorText = "--";

// Microseconds as milliseconds with two decimals, cut (not rounded): 3450 -> "3,45".
std::string FormatInjectionTime(std::uint16_t microseconds);
// Hundredths of a bar: 125 -> "1,25".
std::string FormatPressure(std::uint8_t hundredthsOfBar);
// Signed degrees Celsius: -10 -> "-10".
std::string FormatTemperature(std::int8_t degrees);
std::string FormatEngineSpeed(std::uint16_t rpm);
// The level sensor byte (0 .. 255 for 0 .. 5 V) as volts with one decimal, cut: 128 -> "2.5".
std::string FormatLevel(std::uint8_t raw);

}  // namespace k42::app
