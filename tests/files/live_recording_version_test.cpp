/*
 * Covers what version 2 of the recording adds to the live columns: the configuration in the first
 * line, its later changes, and the OBD values of a row. The writer is given the current
 * configuration with a sample and records only the bytes that differ from what it last knew. On
 * reading, the obd list runs parallel to the samples, while a change names its sample by index.
 * Version 1 text must still be accepted, with those additions empty, and damaged text must be
 * refused with the line at fault.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "files/live_recording.hpp"

namespace k42 {
namespace {

// With i = 1 and gas on, this gives the values of the second row in the version 1 fixture below:
// 3.010 and 3.510 ms at 2001 rpm.
LiveData Live(int i, bool gas) {
    LiveData live;
    live.petrolTime.fill(static_cast<std::uint16_t>(3000 + 10 * i));
    if (gas) live.gasTime.fill(static_cast<std::uint16_t>(3500 + 10 * i));
    live.engineSpeed = static_cast<std::uint16_t>(2000 + i);
    live.reducerTemp = 55;
    live.gasTemp = 20;
    live.vacuumPressure = 45;
    live.gasPressure = 105;
    live.statusBits = gas ? std::uint8_t(kGasModeBit | 0x80) : 0;
    return live;
}

class RecordingVersions : public testing::Test {
  protected:
    RecordingVersions() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder =
            std::filesystem::temp_directory_path() / ("k42-recording-versions-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    // Tests in one process share the folder name, and Create refuses a file that exists, so the
    // folder must be gone before the next test starts.
    ~RecordingVersions() override { std::filesystem::remove_all(folder); }
    std::string Text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path folder;
};

TEST_F(RecordingVersions, ARecordingCarriesItsConfigurationItsChangesAndTheObdValues) {
    RecordedConfiguration configuration{};
    // The product wraps at 256, so offset 12 holds 84 and offset 100 holds 700 - 512 = 188. Both
    // differ from the new values set below, which therefore count as changes.
    for (std::size_t i = 0; i < configuration.size(); ++i)
        configuration[i] = static_cast<std::uint8_t>(i * 7);
    RecordingWriter writer;
    const auto path = folder / "drive.csv";
    ASSERT_TRUE(writer.Create(path, "2026-12-17 08:00:00", &configuration));

    // The second long trim is left unset, to show that a missing value stays an empty cell: the
    // expected row ends in "0.50," with nothing after the comma.
    RecordedObd obd;
    obd.engineRpm = 2010;
    obd.coolantTemp = 88;
    obd.fuelStatus = 2;
    obd.shortTrim[0] = -3.13;
    obd.longTrim[0] = 7.81;
    obd.shortTrim[1] = 0.5;
    RecordedConfiguration changed = configuration;
    changed[100] = 201;  // a MAP cell
    changed[12] = 0;     // a field
    for (int i = 0; i < 6; ++i) {
        const bool withObd = i >= 2;
        // The changed configuration is passed at i = 4 and again at i = 5, but must be recorded
        // once, as the second time nothing differs from the row before.
        const RecordedConfiguration& now = i >= 4 ? changed : configuration;
        std::vector<TraceMark> marks;
        // The mark carries time 0 although its row is at 0.8 s; the row is what places it in the
        // file.
        if (i == 4) marks.push_back({0, MarkKind::User, "after the change"});
        ASSERT_TRUE(writer.WriteSample(i * 0.2, Live(i, i >= 3), marks, {withObd ? &obd : nullptr, &now}));
    }
    writer.Close();

    const std::string text = Text(path);
    // The mark column joins its words with ';', and the changes stand as offset=value pairs in
    // ascending order of offset.
    EXPECT_NE(text.find(",user;config,after the change,12=0;100=201,2010,88,2,-3.13,7.81,0.50,\r\n"),
              std::string::npos)
        << text;
    const RecordingRead read = ReadRecording(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.version, recording::kVersion);
    EXPECT_EQ(read.started, "2026-12-17 08:00:00");
    ASSERT_TRUE(read.configuration);
    EXPECT_EQ(*read.configuration, configuration);
    ASSERT_EQ(read.changes.size(), 2u);
    EXPECT_EQ(read.changes[0].offset, 12u);
    EXPECT_EQ(read.changes[0].value, 0u);
    EXPECT_EQ(read.changes[1].offset, 100u);
    EXPECT_EQ(read.changes[1].value, 201u);
    // Both changes belong to the fifth sample, index 4, whose time is 4 * 0.2 = 0.8 s.
    EXPECT_EQ(read.changes[1].sample, 4u);
    EXPECT_DOUBLE_EQ(read.changes[1].seconds, 0.8);
    ASSERT_EQ(read.obd.size(), 6u);
    // A row written without OBD values still has its entry, an empty one, so that obd[i] goes with
    // samples()[i].
    EXPECT_FALSE(read.obd[1].any());
    RecordedObd written = obd;
    written.shortTrim[0] = -3.13;
    EXPECT_EQ(read.obd[5], written);
    // The fuel changes at i = 3 and the user mark is at i = 4. The word "config" in the mark
    // column comes back through changes and not as a third mark.
    ASSERT_EQ(read.trace.marks().size(), 2u) << "the fuel change and the fitter's mark";
}

TEST_F(RecordingVersions, AConfigurationKnownOnlyAfterTheStartComesAsAChangeOfEveryByte) {
    RecordingWriter writer;
    const auto path = folder / "late.csv";
    ASSERT_TRUE(writer.Create(path, "now"));
    RecordedConfiguration configuration{};
    configuration.fill(9);
    ASSERT_TRUE(writer.WriteSample(0, Live(0, false), {}));
    // Create was given no configuration, so there is nothing to compare with and each byte counts
    // as changed. The third sample passes the same bytes and must add nothing.
    ASSERT_TRUE(writer.WriteSample(0.2, Live(1, false), {}, {nullptr, &configuration}));
    ASSERT_TRUE(writer.WriteSample(0.4, Live(2, false), {}, {nullptr, &configuration}));
    writer.Close();
    const RecordingRead read = ReadRecording(path);
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read.configuration);
    // One change for each byte, with no more from the third sample; the first line cannot hold the
    // configuration any more, so read.configuration stays empty.
    ASSERT_EQ(read.changes.size(), kRecordedConfigurationSize);
    for (const auto& change : read.changes) {
        EXPECT_EQ(change.sample, 1u);
        EXPECT_EQ(change.value, 9);
    }
}

// A recording written before the configuration and the OBD values were recorded.
TEST_F(RecordingVersions, AnOlderRecordingIsStillRead) {
    // Spelled out as literal text because the writer now produces version 2 and could not supply
    // this file.
    const std::string version1 =
        "K42 live recording,version 1,started 2026-12-15 10:30:05\r\n"
        "time_s,petrol1_ms,petrol2_ms,petrol3_ms,petrol4_ms,gas1_ms,gas2_ms,gas3_ms,gas4_ms,"
        "gas_pressure_bar,vacuum_pressure_bar,reducer_temp_C,gas_temp_C,level_V,engine_speed_rpm,status,fuel,"
        "mark,"
        "note\r\n"
        "0.000,3.000,3.000,3.000,3.000,0.000,0.000,0.000,0.000,1.05,0.45,55,20,0.000,2000,0,petrol,,\r\n"
        "0.200,3.010,3.010,3.010,3.010,3.510,3.510,3.510,3.510,1.05,0.45,55,20,0.000,2001,160,gas,fuel;user,"
        "a note\r\n";
    // Skips the first line and compares the column names, so that a change to the live columns is
    // reported here and not as a puzzling parse error below.
    ASSERT_EQ(version1.substr(version1.find('\n') + 1, RecordingHeader().size()), RecordingHeader())
        << "the fixture's header is the live columns'";
    const RecordingRead read = ParseRecording(version1);
    ASSERT_TRUE(read.ok()) << int(read.problem) << " line " << read.badLine;
    EXPECT_EQ(read.version, 1);
    EXPECT_FALSE(read.configuration);
    EXPECT_TRUE(read.changes.empty());
    ASSERT_EQ(read.trace.samples().size(), 2u);
    ASSERT_EQ(read.obd.size(), 2u);
    EXPECT_FALSE(read.obd[1].any());
    EXPECT_EQ(read.trace.samples()[1].live.gasTime[0], 3510);
}

TEST_F(RecordingVersions, ADamagedOrForeignRecordingIsRefusedWithItsLine) {
    const std::string first = "K42 live recording,version 2,started x\r\n";
    const std::string header = RecordingHeaderWithExtras() + "\r\n";
    // Holds the live columns alone and ends after the empty note; a version 2 row needs eight more
    // cells, which the cases append.
    const std::string live =
        "0.000,3.000,3.000,3.000,3.000,0.000,0.000,0.000,0.000,1.05,0.45,55,20,0.000,2000,0,petrol,,";
    struct Case {
        const char* what;
        std::string text;
        RecordingProblem problem;
        std::size_t badLine;
    };
    // The good row comes first to show that the shared text is accepted, so the later refusals
    // come from what each case alters. The configuration has 263 bytes: 526 digits are the right
    // length, which leaves the letter g as the fault, and offset 263 is the first one past the
    // end.
    const std::vector<Case> cases{
        {"a good row", first + header + live + ",,,,,,,,\r\n", RecordingProblem::None, 0},
        {"a configuration of the wrong length",
         "K42 live recording,version 2,started x,configuration 00ff\r\n" + header,
         RecordingProblem::BadHeader, 1},
        {"a configuration that is no hexadecimal",
         "K42 live recording,version 2,configuration " + std::string(526, 'g') + "\r\n" + header,
         RecordingProblem::BadHeader, 1},
        {"the older header under the new version", first + RecordingHeader() + "\r\n",
         RecordingProblem::NotARecording, 0},
        {"a version to come", "K42 live recording,version 3\r\n" + header, RecordingProblem::NewerVersion, 0},
        {"a row without the new columns", first + header + live + ",,,,,,,,\r\n" + live + "\r\n",
         RecordingProblem::BadRow, 4},
        {"a change beyond the configuration", first + header + live + ",263=1,,,,,,,\r\n",
         RecordingProblem::BadRow, 3},
        {"a change without its value", first + header + live + ",12,,,,,,,\r\n", RecordingProblem::BadRow, 3},
        {"a trim beyond 100 %", first + header + live + ",,2000,90,2,101,0,,\r\n", RecordingProblem::BadRow,
         3},
        {"an engine speed that is no number", first + header + live + ",,fast,90,2,1,0,,\r\n",
         RecordingProblem::BadRow, 3},
    };
    for (const Case& c : cases) {
        const RecordingRead read = ParseRecording(c.text);
        EXPECT_EQ(read.problem, c.problem) << c.what;
        EXPECT_EQ(read.badLine, c.badLine) << c.what;
    }
}

}  // namespace
}  // namespace k42
