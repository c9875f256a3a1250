/*
 * Formats scaled integers by division and remainder alone, so digits beyond those shown are cut
 * off, not rounded; the last two functions convert between list positions and the stored byte.
 */
#include "pages/parameter_format.hpp"

#include <cstdio>

namespace k42::pages::format {
namespace {

std::string Printf(const char* pattern, int a, int b) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

std::string Tenths(int position) {
    if (position == 0) return "0";
    return Printf("%d.%d", position / 10, position % 10);
}

std::string SwitchDelay(int milliseconds) {
    if (milliseconds == 0) return "0";
    return Printf("%d.%d", milliseconds / 1000, (milliseconds % 1000) / 100);
}

std::string CorrectionOffset(int microseconds) {
    // The minus is written separately because -50 / 100 is 0 and would lose the sign; -50 shows as
    // "-0.5".
    if (microseconds < 0) return Printf("-%d.%d", -microseconds / 100, (-microseconds % 100) / 10);
    return Printf("%d.%d", microseconds / 100, (microseconds % 100) / 10);
}

std::string Pressure(int hundredths) {
    return Printf("%d,%02d", hundredths / 100, hundredths % 100);
}

std::string FaultTime(int milliseconds) {
    if (milliseconds <= 1000) return std::to_string(milliseconds);
    return Printf("%d,%03d", milliseconds / 1000, milliseconds % 1000);
}

std::string LevelVoltage(int fiftieths) {
    // 123 gives 2 and 23 / 5 = 4, shown as "2.4".
    return Printf("%d.%d", fiftieths / 50, (fiftieths % 50) / 5);
}

std::uint8_t LowLevelDelayFromPosition(int position) {
    if (position <= 0) return 255;
    if (position <= 10) return static_cast<std::uint8_t>(position * 6);
    // Position 11 gives 72, which is 360 s, and position 25 gives 240, which is 1200 s.
    return static_cast<std::uint8_t>(position * 12 - 60);
}

int LowLevelDelayPosition(std::uint8_t value) {
    if (value == 255) return 0;
    if (value <= 60) return value / 6;
    // A value between two entries takes the lower one: 65 gives position 10.
    return (value - 60) / 12 + 10;
}

}  // namespace k42::pages::format
