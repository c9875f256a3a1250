// The operating-point marker along one axis of the MAP grid.
#include "pages/map_marker.hpp"

#include <gtest/gtest.h>

namespace k42::pages {
namespace {

constexpr int kHeader = 30;
constexpr int kLine = 25;

// The measures of a grid whose line 0 is headerSize pixels and lines 1 .. 12 lineSize pixels each.
MarkerAxis UniformMarkerAxis(const std::array<int, MarkerAxis::kBreakPoints>& breakPoints, int headerSize,
                             int lineSize) {
    MarkerAxis axis;
    axis.breakPoints = breakPoints;
    int at = 0;
    for (std::size_t line = 0; line < MarkerAxis::kGridLines; ++line) {
        axis.position[line] = at;
        axis.size[line] = line == 0 ? headerSize : lineSize;
        at += axis.size[line];
    }
    return axis;
}

int Centre(int line) {
    return kHeader + (line - 1) * kLine + kLine / 2;
}

const std::array<int, 12> kTimes{2000, 2500, 3000, 3500, 4500, 6000, 8000, 10000, 12000, 14000, 16000, 18000};

TEST(MarkerOffset, SitsOnTheRowCentreAtABreakPointAndOnTheBorderHalfway) {
    const MarkerAxis axis = UniformMarkerAxis(kTimes, kHeader, kLine);
    for (int row = 1; row <= 12; ++row) EXPECT_EQ(MarkerOffset(kTimes[row - 1], axis), Centre(row)) << row;
    EXPECT_EQ(MarkerOffset(2250, axis), Centre(1) + kLine / 2);    // halfway between rows 1 and 2
    EXPECT_EQ(MarkerOffset(17000, axis), Centre(11) + kLine / 2);  // halfway between rows 11 and 12
    EXPECT_EQ(MarkerOffset(4000, axis), Centre(4) + kLine / 2);    // 3500 .. 4500
}

TEST(MarkerOffset, OutsideTheAxisIsPinnedToTheFirstOrLastCentre) {
    const MarkerAxis axis = UniformMarkerAxis(kTimes, kHeader, kLine);
    EXPECT_EQ(MarkerOffset(0, axis), Centre(1));
    EXPECT_EQ(MarkerOffset(1999, axis), Centre(1));
    EXPECT_EQ(MarkerOffset(18001, axis), Centre(12));
    EXPECT_EQ(MarkerOffset(65535, axis), Centre(12));
}

TEST(MarkerOffset, EqualBreakPointsNeverDivideByZero) {
    // Every break point equal (for example all zero): the marker rests on the first or the last centre.
    const MarkerAxis flat = UniformMarkerAxis({}, kHeader, kLine);
    EXPECT_EQ(MarkerOffset(0, flat), Centre(12));
    EXPECT_EQ(MarkerOffset(-1, flat), Centre(1));
    // Two equal neighbours at the start, with the value below both.
    const MarkerAxis twin = UniformMarkerAxis(
        {2000, 2000, 3000, 3500, 4500, 6000, 8000, 10000, 12000, 14000, 16000, 18000}, kHeader, kLine);
    EXPECT_EQ(MarkerOffset(1500, twin), Centre(1));
    EXPECT_EQ(MarkerOffset(2000, twin), Centre(2));
    EXPECT_EQ(MarkerOffset(2500, twin), Centre(2) + kLine / 2);
}

}  // namespace
}  // namespace k42::pages
