/*
 * Checks the recorded live trace and its reduction to pixel columns. Samples are appended in time
 * order, and the trace adds a mark of its own when the fuel mode changes. Lookups by time and the
 * drawing data then work on these stored samples. The reduction is compared with a plain walk over
 * the samples, for several ranges and widths.
 */
#include "model/live_trace.hpp"

#include <gtest/gtest.h>

#include <random>

namespace k42 {
namespace {

LiveSample Sample(double seconds, std::uint16_t rpm, std::uint8_t status = 0) {
    LiveSample sample{seconds, {}};
    sample.live.engineSpeed = rpm;
    sample.live.statusBits = status;
    return sample;
}

TEST(LiveTrace, MarksEveryChangeOfFuelModeAtTheSampleThatShowsIt) {
    LiveTrace trace;
    const std::uint8_t gas = kGasModeBit;
    // Other status bits change at 0.2 and 0.6 s without a mark; just the gas bit counts, on at 0.4
    // s and off at 0.8 s. The first sample gives no mark, having nothing to differ from.
    for (const LiveSample& s : {Sample(0, 800), Sample(0.2, 800, 0x01), Sample(0.4, 800, gas),
                                Sample(0.6, 800, gas | 0x80), Sample(0.8, 800, 0x02)})
        ASSERT_TRUE(trace.Append(s));
    ASSERT_EQ(trace.marks().size(), 2u);
    EXPECT_EQ(trace.marks()[0].seconds, 0.4);
    EXPECT_EQ(trace.marks()[0].kind, MarkKind::FuelChange);
    EXPECT_EQ(trace.marks()[0].note, "gas");
    EXPECT_EQ(trace.marks()[1].seconds, 0.8);
    EXPECT_EQ(trace.marks()[1].note, "petrol");
    EXPECT_FALSE(trace.Append(Sample(0.5, 800))) << "a sample older than the last one";
}

TEST(LiveTrace, NearestSampleToATime) {
    LiveTrace trace;
    for (int i = 0; i < 5; ++i) trace.Append(Sample(i * 0.2, std::uint16_t(i)));
    EXPECT_EQ(trace.Nearest(-3)->live.engineSpeed, 0);
    // The midpoint between the samples at 0.2 and 0.4 s is 0.3, so 0.29 goes to the earlier one
    // and 0.31 to the later; times outside the trace go to its ends.
    EXPECT_EQ(trace.Nearest(0.29)->live.engineSpeed, 1);
    EXPECT_EQ(trace.Nearest(0.31)->live.engineSpeed, 2);
    EXPECT_EQ(trace.Nearest(99)->live.engineSpeed, 4);
    EXPECT_EQ(LiveTrace().Nearest(1), nullptr);
}

// Whatever the pixel width and the visible range, each pixel column holds exactly the lowest and the highest
// value of the samples whose times fall into it, so no spike disappears from the picture.
TEST(TraceDecimation, KeepsTheMinimumAndMaximumOfEveryPixelColumn) {
    LiveTrace trace;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> rpm(600, 6500);
    for (int i = 0; i < 18000; ++i) trace.Append(Sample(i * 0.2, std::uint16_t(rpm(random))));
    struct Case {
        double from, to;
        int width;
    };
    // The ranges cover many samples per column, one single column, far more columns than samples
    // (about 50 in 640), a start before the trace and an end after it.
    for (const Case c : {Case{0, 3600, 997}, Case{0, 3600, 1}, Case{1000.1, 1010.1, 640}, Case{-50, 40, 300},
                         Case{3590, 3700, 128}}) {
        const auto columns = DecimateToColumns(trace, LiveChannel::EngineSpeed, c.from, c.to, c.width);
        ASSERT_EQ(columns.size(), static_cast<std::size_t>(c.width));
        std::vector<ColumnExtent> expected(columns.size());
        const double step = (c.to - c.from) / c.width;
        for (const LiveSample& s : trace.samples()) {
            if (s.seconds < c.from || s.seconds >= c.to) continue;
            // Rounding in the division could give an index equal to the width for a time just
            // under the end, so it is held to the last column.
            auto x = std::min(static_cast<std::size_t>((s.seconds - c.from) / step), expected.size() - 1);
            ColumnExtent& e = expected[x];
            const double v = s.live.engineSpeed;
            e = e.any ? ColumnExtent{std::min(e.min, v), std::max(e.max, v), true} : ColumnExtent{v, v, true};
        }
        for (std::size_t x = 0; x < columns.size(); ++x) {
            EXPECT_EQ(columns[x].any, expected[x].any) << x;
            EXPECT_EQ(columns[x].min, expected[x].min) << x;
            EXPECT_EQ(columns[x].max, expected[x].max) << x;
        }
    }
}

TEST(TraceDecimation, SkipsAbsentGasValuesAndEmptyRanges) {
    LiveTrace trace;
    LiveSample absent = Sample(0, 900);
    absent.live.gasTemp = LiveData::kNoGasSensor;
    LiveSample present = Sample(0.2, 900);
    present.live.gasTemp = 40;
    trace.Append(absent);
    trace.Append(present);
    const auto columns = DecimateToColumns(trace, LiveChannel::GasTemp, 0, 0.4, 2);
    // Column 0 does contain the sample at 0 s, but its gas temperature is absent, so the column
    // counts as empty.
    EXPECT_FALSE(columns[0].any);
    EXPECT_TRUE(columns[1].any);
    EXPECT_EQ(columns[1].max, 40);
    EXPECT_TRUE(DecimateToColumns(trace, LiveChannel::GasTemp, 1, 1, 10)[0].any == false);
    EXPECT_TRUE(DecimateToColumns(trace, LiveChannel::GasTemp, 0, 1, 0).empty());
}

}  // namespace
}  // namespace k42
