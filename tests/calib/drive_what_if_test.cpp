/*
 * Checks that replaying a recorded drive scales a gas time by the proposed MAP cell over the cell
 * in effect while recording. That cell comes from the recording's own configuration when it has
 * one, else from the base sections handed in. A flat table of 100s keeps the ratios easy to work
 * out by hand. Samples on petrol or without a gas time are left out, and a replay with nothing
 * counted has a mean ratio of 1.
 */
#include "calib/drive_what_if.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "files/config_file.hpp"

namespace k42 {
namespace {

// Columns 1000 .. 12000 rpm, rows 1 .. 12 ms, every cell 100.
EcuSections EvenSections() {
    EcuSections sections;
    // Axis setters count from 0, cell setters from 1. Engine speed is stored in hundreds of rpm,
    // so 10 is 1000 rpm, and time in microseconds.
    for (std::size_t i = 0; i < MapTable::kAxisCount; ++i) {
        sections.map.setRpmAxis(i, static_cast<std::uint8_t>(10 * (i + 1)));
        sections.map.setTimeAxis(i, static_cast<std::uint16_t>(1000 * (i + 1)));
    }
    for (std::size_t column = 1; column <= MapTable::kAxisCount; ++column)
        for (std::size_t row = 1; row <= MapTable::kAxisCount; ++row) sections.map.setCell(column, row, 100);
    return sections;
}

LiveSample Sample(double seconds, int rpm, int petrolUs, int gasUs, bool gas) {
    LiveSample sample;
    sample.seconds = seconds;
    sample.live.engineSpeed = static_cast<std::uint16_t>(rpm);
    sample.live.petrolTime[0] = static_cast<std::uint16_t>(petrolUs);
    sample.live.gasTime[0] = static_cast<std::uint16_t>(gasUs);
    sample.live.statusBits = gas ? kGasModeBit : 0;
    return sample;
}

TEST(DriveWhatIf, GasTimesFollowTheProposedCellAgainstTheOneInEffect) {
    const EcuSections base = EvenSections();
    MapTable proposed = base.map;
    proposed.setCell(2, 3, 110);  // 2000 rpm, 3 ms
    proposed.setCell(5, 5, 80);

    struct Case {
        const char* what;
        bool recordingHoldsTheProposedCell;
        std::vector<double> expected;  // gas times with the proposed MAP, one per counted sample
    };
    // The first sample becomes 2500 * 110 / 100 = 2750, or stays 2500 where 110 was already in
    // effect; the last becomes 4000 * 80 / 100 = 3200. A petrol time of 3100 us takes the 3 ms
    // cell whole: blending in the 4 ms row would give 2725.
    const Case cases[] = {
        {"the base MAP was in effect", false, {2750, 2000, 3200}},
        {"the recording's own MAP already had 110 there", true, {2500, 2000, 3200}},
    };
    for (const Case& c : cases) {
        RecordingRead recording;
        if (c.recordingHoldsTheProposedCell) {
            EcuSections own = base;
            own.map.setCell(2, 3, 110);
            const std::vector<std::uint8_t> bytes = EncodeConfigFile({3, 1, 'A'}, own);
            RecordedConfiguration configuration{};
            std::copy(bytes.begin(), bytes.end(), configuration.begin());
            recording.configuration = configuration;
        }
        recording.trace.Append(Sample(0.0, 2000, 3100, 2500, true));
        recording.trace.Append(Sample(0.2, 2000, 3100, 2500, false));  // petrol: not counted
        recording.trace.Append(Sample(0.4, 2000, 3100, 0, true));      // no gas time: not counted
        recording.trace.Append(Sample(0.6, 9000, 8000, 2000, true));   // an unchanged cell
        recording.trace.Append(Sample(0.8, 5000, 5000, 4000, true));

        const WhatIfReplay replay = ReplayWithMap(recording, base, proposed);
        ASSERT_EQ(replay.samples.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(replay.samples[i].gasTimeWithMap, c.expected[i], 1e-9) << c.what << ", sample " << i;
        EXPECT_DOUBLE_EQ(replay.samples[0].recordedGasTime, 2500) << c.what;
        // Index 2 is the fifth recorded sample, as two were dropped.
        EXPECT_DOUBLE_EQ(replay.samples[2].seconds, 0.8) << c.what;
    }
}

TEST(DriveWhatIf, ARecordingWithoutGasGivesNothingAndAMeanOfOne) {
    RecordingRead recording;
    recording.trace.Append(Sample(0.0, 2000, 3000, 0, false));
    const WhatIfReplay replay = ReplayWithMap(recording, EvenSections(), EvenSections().map);
    EXPECT_TRUE(replay.samples.empty());
    EXPECT_DOUBLE_EQ(replay.meanRatio, 1.0);
}

}  // namespace
}  // namespace k42
