/*
 * Checks the texts made from raw live values against tables of inputs and expected strings. The
 * inputs sit at the ends of the ranges and where cutting and rounding give different digits.
 */
#include "app/live_value_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace k42::app {
namespace {

// An int holds signed and unsigned raw values alike; each test casts it to the type its formatter
// is given.
struct Case {
    int value;
    const char* text;
};

TEST(LiveValueFormat, InjectionTimeShowsMillisecondsWithCommaAndTwoCutDecimals) {
    // 65535 us must give "65,53", where rounding would give "65,54".
    for (const Case c : {Case{3450, "3,45"}, Case{999, "0,99"}, Case{0, "0,00"}, Case{1005, "1,00"},
                         Case{1010, "1,01"}, Case{12000, "12,00"}, Case{65535, "65,53"}}) {
        EXPECT_EQ(FormatInjectionTime(std::uint16_t(c.value)), c.text) << c.value;
    }
}

TEST(LiveValueFormat, PressureShowsBarWithCommaAndHundredths) {
    for (const Case c :
         {Case{0, "0,00"}, Case{5, "0,05"}, Case{100, "1,00"}, Case{125, "1,25"}, Case{255, "2,55"}}) {
        EXPECT_EQ(FormatPressure(std::uint8_t(c.value)), c.text) << c.value;
    }
}

TEST(LiveValueFormat, TemperatureIsSignedDegrees) {
    // The wire byte 0xF6 is -10 degrees.
    for (const Case c :
         {Case{std::int8_t(0xF6), "-10"}, Case{0, "0"}, Case{-127, "-127"}, Case{127, "127"}}) {
        EXPECT_EQ(FormatTemperature(std::int8_t(c.value)), c.text) << c.value;
    }
}

TEST(LiveValueFormat, EngineSpeedIsPlainRpm) {
    EXPECT_EQ(FormatEngineSpeed(0), "0");
    EXPECT_EQ(FormatEngineSpeed(65535), "65535");
}

TEST(LiveValueFormat, LevelShowsVoltsWithOneCutDecimal) {
    // Full scale 255 is 5 V, so 50 is about 0.98 V and is cut to "0.9", while 51 is exactly 1 V.
    for (const Case c : {Case{255, "5.0"}, Case{128, "2.5"}, Case{0, "0.0"}, Case{51, "1.0"}, Case{50, "0.9"},
                         Case{254, "4.9"}}) {
        EXPECT_EQ(FormatLevel(std::uint8_t(c.value)), c.text) << c.value;
    }
}

}  // namespace
}  // namespace k42::app
