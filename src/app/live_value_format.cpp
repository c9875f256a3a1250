#include "app/live_value_format.hpp"

namespace k42::app {

namespace {

std::string WholeCommaHundredths(int whole, int hundredths) {
    std::string text = std::to_string(whole) + ',';
    if (hundredths < 10) text += '0';
    return text + std::to_string(hundredths);
}

}  // namespace

std::string FormatInjectionTime(std::uint16_t microseconds) {
    return WholeCommaHundredths(microseconds / 1000, (microseconds % 1000) / 10);
}

std::string FormatPressure(std::uint8_t hundredthsOfBar) {
    return WholeCommaHundredths(hundredthsOfBar / 100, hundredthsOfBar % 100);
}

std::string FormatTemperature(std::int8_t degrees) {
    return std::to_string(degrees);
}

std::string FormatEngineSpeed(std::uint16_t rpm) {
    return std::to_string(rpm);
}

std::string FormatLevel(std::uint8_t raw) {
    // Tenths are taken from the raw value separately so that the result is cut, never rounded up.
    const int volts = raw * 5 / 255;
    const int tenths = (raw * 50 / 255) % 10;
    return std::to_string(volts) + '.' + std::to_string(tenths);
}

}  // namespace k42::app
