/*
 * Writes live samples to CSV recordings and reads them back, comparing the round trip with a
 * LiveTrace built in memory from the same samples. Rows come from RecordingWriter where file
 * handling matters, and from RecordingRow or literal text where the format itself is tested.
 * ReadRecording goes through a file and also reports file errors, while ParseRecording takes the
 * text directly. Live supplies samples that depend on nothing but its arguments, so a test can
 * produce the same sample again.
 */
#include "files/live_recording.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "support/file_size_limit.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

class Recording : public testing::Test {
  protected:
    // Binary mode keeps the \r\n line ends as they stand in the file, so the round trip can check
    // them.
    std::string Text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before the path is handed to a reader.
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }

    test::TempFolder folder{"k42-recording"};
};

// The values differ by sample and by channel, so a swapped row or column shows up: for i = 2 and c
// = 1, petrolTime is 2000 + 74 + 11 = 2085.
LiveData Live(int i, bool gas, bool sensor = true) {
    LiveData live;
    for (std::size_t c = 0; c < 4; ++c) {
        live.petrolTime[c] = std::uint16_t(2000 + 37 * i + 11 * c);
        live.gasTime[c] = gas ? std::uint16_t(2600 + 41 * i + 7 * c) : 0;
    }
    live.engineSpeed = std::uint16_t(800 + 13 * i);
    live.reducerTemp = std::int8_t(-20 + i);
    live.gasTemp = sensor ? std::int8_t(15 + i) : LiveData::kNoGasSensor;
    live.vacuumPressure = std::uint8_t(30 + i);
    live.gasPressure = std::uint8_t(110 + i);
    // The cast wraps from i = 37 on (7 * 37 = 259 becomes 3); the value stays repeatable, which is
    // enough here.
    live.levelRaw = std::uint8_t(7 * i);
    // The gas bits must follow the fuel, as the reader refuses a row whose fuel column contradicts
    // its status. Bit 0x04 alternates so that another bit is carried through the file too.
    live.statusBits = std::uint8_t((gas ? kGasModeBit | 0x80 : 0) | (i % 2 ? 0x04 : 0));
    return live;
}

TEST_F(Recording, RoundTripGivesBackEveryValueAndEveryMark) {
    RecordingWriter writer;
    const auto path = folder / "drive.csv";
    ASSERT_TRUE(writer.Create(path, "2026-12-15 10:30:05"));
    LiveTrace written;
    const std::vector<std::string> notes{"lean at 3000 rpm", "say \"hi\", then stop", "=1+2", "'quoted",
                                         "-dip"};
    for (int i = 0; i < 30; ++i) {
        // The offset gives times that use three decimals, the precision of the file, so they can
        // come back as the same doubles.
        const double seconds = i * 0.2 + 0.013;
        // The fuel flips at i = 7, 14, 21 and 28, and the gas sensor is missing from i = 25 on, so
        // empty cells are read back as well.
        const LiveData live = Live(i, (i / 7) % 2 == 1, i < 25);
        std::vector<TraceMark> marks;
        // User marks fall on i = 3, 9, 15, 21 and 27 and take notes 0 to 4. At i = 21 the fuel
        // changes on the same row.
        if (i % 6 == 3) marks.push_back({seconds, MarkKind::User, notes[static_cast<std::size_t>(i / 6)]});
        ASSERT_TRUE(writer.WriteSample(seconds, live, marks));
        // No fuel mark is passed in: the trace and the writer each derive it from the change of
        // fuel, so both lists of marks can be compared below.
        written.Append({seconds, live});
        for (auto& mark : marks) written.AddMark(mark);
    }
    writer.Close();
    EXPECT_EQ(writer.rows(), 30u);

    const RecordingRead read = ReadRecording(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.started, "2026-12-15 10:30:05");
    EXPECT_FALSE(read.lastRowCut);
    ASSERT_EQ(read.trace.samples().size(), written.samples().size());
    for (std::size_t i = 0; i < written.samples().size(); ++i) {
        const LiveSample& a = written.samples()[i];
        const LiveSample& b = read.trace.samples()[i];
        EXPECT_DOUBLE_EQ(a.seconds, b.seconds) << i;
        EXPECT_EQ(a.live.statusBits, b.live.statusBits) << i;
        // The file holds display units, so the channels are compared as formatted text and not as
        // raw values.
        for (std::size_t c = 0; c < kLiveChannelCount; ++c)
            EXPECT_EQ(FormatDisplayValue(ChannelAt(c), ToDisplayUnit(a.live, ChannelAt(c))),
                      FormatDisplayValue(ChannelAt(c), ToDisplayUnit(b.live, ChannelAt(c))))
                << i << " " << c;
    }
    ASSERT_EQ(read.trace.marks().size(), written.marks().size());
    // The order of marks that share a time is not part of the check, hence the sorting of both
    // lists.
    auto sorted = [](std::span<const TraceMark> marks) {
        // Times are written to the millisecond.
        std::vector<std::tuple<long long, int, std::string>> list;
        for (const auto& m : marks) list.emplace_back(std::llround(m.seconds * 1000), int(m.kind), m.note);
        std::sort(list.begin(), list.end());
        return list;
    };
    EXPECT_EQ(sorted(read.trace.marks()), sorted(written.marks()));

    // A spreadsheet sees the fuel-change marks and a note that could pass for a formula as text.
    const std::string text = Text(path);
    EXPECT_TRUE(text.starts_with("K42 live recording,version 2,started 2026-12-15 10:30:05\r\n" +
                                 RecordingHeaderWithExtras() + "\r\n"));
    EXPECT_NE(text.find(",gas,fuel,"), std::string::npos);
    EXPECT_NE(text.find(",\"say \"\"hi\"\", then stop\","), std::string::npos);
    // The apostrophe before such a note is taken off again on reading, while the note "'quoted"
    // must keep the one it started with.
    EXPECT_NE(text.find(",user,'=1+2,"), std::string::npos);
}

TEST_F(Recording, RowHoldsDisplayUnitsWithAPointAndEmptyGasValuesWithoutSensor) {
    LiveData live = Live(0, false, false);
    // A stored time is a thousandth of the written unit: 3450 becomes 3.450, and the largest
    // value, 65535, becomes 65.535.
    live.petrolTime = {3450, 999, 0, 65535};
    live.levelRaw = 255;
    // Without the sensor both pressures are empty along with the gas temperature, while the
    // reducer temperature stays. The raw level 255 is written as 5.000.
    EXPECT_EQ(RecordingRow(12.5, live, {}),
              "12.500,3.450,0.999,0.000,65.535,0.000,0.000,0.000,0.000,,,-20,,5.000,800,0,petrol,,");
}

TEST_F(Recording, ATruncatedLastLineIsLeftOutAndTheRestIsShown) {
    std::string text = "K42 live recording,version 1,started x\r\n" + RecordingHeader() + "\r\n";
    for (int i = 0; i < 3; ++i) text += RecordingRow(i * 0.2, Live(i, false), {}) + "\r\n";
    // Forty characters end inside the seventh column, and no line end follows. A short row that
    // does have its line end is a BadRow instead, as the next test shows.
    const std::string cut = RecordingRow(0.6, Live(3, false), {}).substr(0, 40);
    const RecordingRead read = ReadRecording(Write("cut.csv", text + cut));
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.lastRowCut);
    EXPECT_EQ(read.trace.samples().size(), 3u);
}

TEST_F(Recording, AFileThatIsNotARecordingIsRefusedWithItsReason) {
    const std::string header = RecordingHeader() + "\r\n";
    struct Case {
        const char* what;
        std::string text;
        RecordingProblem problem;
        std::size_t badLine;
    };
    // The row out of range has a petrol time of 70 ms, or 70000 in raw units, which does not fit
    // the 16 bits of petrolTime.
    const std::vector<Case> cases{
        {"a spreadsheet's CSV", "date,amount\r\n2026-01-01,12.5\r\n", RecordingProblem::NotARecording, 0},
        {"an empty file", "", RecordingProblem::NotARecording, 0},
        {"only the first line", "K42 live recording,version 1\r\n", RecordingProblem::NotARecording, 0},
        {"another header", "K42 live recording,version 1\r\ntime_s,rpm\r\n", RecordingProblem::NotARecording,
         0},
        {"a later version", "K42 live recording,version 3\r\n" + header, RecordingProblem::NewerVersion, 0},
        {"a damaged row",
         "K42 live recording,version 1\r\n" + header + RecordingRow(0, Live(1, false), {}) + "\r\n1.0,x\r\n",
         RecordingProblem::BadRow, 4},
        {"a row out of range",
         "K42 live recording,version 1\r\n" + header +
             "0.000,70,0,0,0,0,0,0,0,1,1,20,20,1,800,0,petrol,,\r\n",
         RecordingProblem::BadRow, 3},
        {"a time beyond a year",
         "K42 live recording,version 1\r\n" + header + "1e300,1,0,0,0,0,0,0,0,1,1,20,20,1,800,0,petrol,,\r\n",
         RecordingProblem::BadRow, 3},
        {"a fuel that contradicts the status",
         "K42 live recording,version 1\r\n" + header + "0.000,1,0,0,0,0,0,0,0,1,1,20,20,1,800,0,gas,,\r\n",
         RecordingProblem::BadRow, 3},
    };
    for (const Case& c : cases) {
        const RecordingRead read = ParseRecording(c.text);
        EXPECT_EQ(read.problem, c.problem) << c.what;
        EXPECT_EQ(read.badLine, c.badLine) << c.what;
        EXPECT_TRUE(read.trace.empty()) << c.what;
    }
    EXPECT_EQ(ReadRecording(folder).problem, RecordingProblem::FileError);
    EXPECT_EQ(ReadRecording(folder).fileError, FileReadError::NotRegular);
    EXPECT_EQ(ReadRecording(folder / "none.csv").fileError, FileReadError::Missing);
}

TEST_F(Recording, AnExistingFileIsNeverOverwritten) {
    const auto path = Write("taken.csv", "keep");
    RecordingWriter writer;
    EXPECT_FALSE(writer.Create(path, "now"));
    // A failed Create must not have truncated the file on its way, so the content is checked as
    // well as the result.
    EXPECT_EQ(Text(path), "keep");
}

#ifndef _WIN32
// The file size limit stands in for a full disk: a write beyond it fails as on a full disk.
TEST_F(Recording, AFullDiskEndsTheRecordingAndKeepsTheRowsWritten) {
    const auto path = folder / "full.csv";
    RecordingWriter writer;
    ASSERT_TRUE(writer.Create(path, "now"));
    test::FileSizeLimit full(4000);
    // Counts the rows reported as written. The bound of 1000 ends the loop if the limit never
    // takes effect, and the index modulo 50 keeps the 8-bit temperatures from wrapping.
    int written = 0;
    while (written < 1000 && writer.WriteSample(written * 0.2, Live(written % 50, false), {})) ++written;
    // Lifted before the next write, so that its failure comes from the writer's own state and not
    // from the limit.
    full.Lift();

    EXPECT_LT(written, 1000);
    EXPECT_FALSE(writer.open());
    EXPECT_FALSE(writer.WriteSample(999, Live(0, false), {})) << "nothing is written after a failure";
    const RecordingRead read = ReadRecording(path);
    ASSERT_TRUE(read.ok());
    // A row reported as written must be readable from the file, and the row that failed must not
    // appear as a sample.
    EXPECT_EQ(read.trace.samples().size(), static_cast<std::size_t>(written));
}
#endif

TEST_F(Recording, FileNameFromDateAndTime) {
    // Padding to a fixed width makes the order of the names the order in time.
    EXPECT_EQ(RecordingFileName(2026, 12, 5, 9, 3, 7), "2026-12-05_09-03-07.csv");
}

}  // namespace
}  // namespace k42
