// The MAP axis dialog's reading of the break points: numbers, order and the width of the fields.
#include "pages/map_axis_edit.hpp"

#include <gtest/gtest.h>

namespace k42::pages {
namespace {

using Texts = std::array<std::string, 12>;

// Both tables rise strictly, so a case that changes one entry passes or fails by that entry alone.
const Texts kRpm{"1000", "1500", "2000", "2500", "3000", "3500",
                 "4000", "4500", "5000", "5500", "6000", "6500"};
const Texts kTime{"2.00", "2.50",  "3.00",  "3.50",  "4.50",  "6.00",
                  "8.00", "10.00", "12.00", "14.00", "16.00", "18.00"};

// 2.01 has no exact binary form: times 1000 it comes out just below 2010 and the cut leaves 2009,
// so rounding instead would fail that case. Text after the number is ignored, and text without a
// number reads as 0 rather than being refused.
TEST(TimeBreakPoint, IsTheDecimalTimes1000TruncatedTowardZero) {
    const struct {
        const char* text;
        int micro;
    } cases[] = {{"2.5", 2500}, {"2.55", 2550},    {"2.01", 2009}, {"18", 18000},    {"abc", 0},
                 {"", 0},       {"65.535", 65535}, {"0", 0},       {" +3.5ms", 3500}};
    for (const auto& c : cases) {
        const auto value = ParseTimeBreakPoint(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(*value, c.micro) << c.text;
    }
}

// Whole hundreds are kept, so 1550 is stored like 1500. 25599 is the highest speed that still fits
// the byte: 25599 / 100 = 255.
TEST(RpmBreakPoint, IsStoredInUnitsOf100Rpm) {
    EXPECT_EQ(ParseRpmBreakPoint("1550"), 15);
    EXPECT_EQ(ParseRpmBreakPoint("x"), 0);
    EXPECT_EQ(ParseRpmBreakPoint("25599"), 255);
}

// -1 is the case to watch: -1 / 100 truncates to 0, so a check made after the division would let
// it through. Overlong digits, inf and nan are refused too, not clamped.
TEST(BreakPointRange, ValuesThatDoNotFitTheirFieldAreRefused) {
    for (const char* rpm : {"25600", "-100", "-1", "99999999999"})
        EXPECT_FALSE(ParseRpmBreakPoint(rpm)) << rpm;
    for (const char* time : {"65.536", "66", "-0.001", "-5", "inf", "nan", "1e400"})
        EXPECT_FALSE(ParseTimeBreakPoint(time)) << time;
}

TEST(MapAxes, RisingAxesWithEqualNeighboursAreTaken) {
    Texts rpm = kRpm;
    rpm[1] = "1000";
    const auto axes = ParseMapAxes(rpm, kTime);
    ASSERT_TRUE(axes);
    EXPECT_EQ(axes->rpm[0], 10);
    EXPECT_EQ(axes->rpm[1], 10);
    EXPECT_EQ(axes->rpm[11], 65);
    EXPECT_EQ(axes->time[1], 2500);
    EXPECT_EQ(axes->time[11], 18000);
}

TEST(MapAxes, AFallOrAValueOutsideItsFieldIsRefused) {
    const struct {
        std::size_t index;
        const char* rpm;
        const char* time;
    } cases[] = {
        {0, "2000", nullptr},     // 2000 then 1500
        {5, "2900", nullptr},     // 3000 then 2900
        {3, nullptr, "2.99"},     // 3.00 then 2.99
        {11, "25600", nullptr},   // would wrap to 0 in its byte
        {11, nullptr, "65.536"},  // would wrap to 0 in its word
        {0, "-100", nullptr},
    };
    // Fresh copies for each case keep one bad entry from carrying over into the next.
    for (const auto& c : cases) {
        Texts rpm = kRpm, time = kTime;
        if (c.rpm) rpm[c.index] = c.rpm;
        if (c.time) time[c.index] = c.time;
        EXPECT_FALSE(ParseMapAxes(rpm, time)) << c.index;
    }
    // Equal once truncated is still in order: 1550 after 1500 both store as 15.
    Texts rpm = kRpm;
    rpm[1] = "1550";
    rpm[0] = "1500";
    EXPECT_TRUE(ParseMapAxes(rpm, kTime));
}

}  // namespace
}  // namespace k42::pages
