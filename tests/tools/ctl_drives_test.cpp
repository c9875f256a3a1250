/*
 * Checks the commands that fit a MAP to recorded drives and that summarise a drive, first their
 * argument lists and then whole runs on files. The parsing test needs no files and compares
 * settings and error texts. The run tests share a fixture that writes synthetic recordings through
 * RecordingWriter, hands their paths to RunDriveCommand and reads the result back from the exit
 * code, the two text streams and the written configuration. The samples are constant, so the
 * expected cell, ratio and seconds can be worked out by hand.
 */
#include "ctl_drives.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "ctl_options.hpp"
#include "files/config_file.hpp"

namespace k42::ctl {
namespace {

// Two parsers are involved: ParseDriveOptions takes fit and summary, while live --record goes
// through ParseCtlOptions. IsDriveCommand decides between them, so it must find the real command
// word.
TEST(CtlDriveOptions, FitSummaryAndLiveRecordOnTheCommandLine) {
    const std::vector<std::string> fitLine{"fit",           "--base", "car.r8d",   "--step", "8",
                                           "--min-samples", "20",     "--lock",    "6,5",    "petrol.csv",
                                           "gas.csv",       "--out",  "fitted.r8d"};
    EXPECT_TRUE(IsDriveCommand(fitLine));
    const auto fit = ParseDriveOptions(fitLine);
    ASSERT_TRUE(fit.options) << fit.error;
    EXPECT_EQ(fit.options->action, DriveAction::Fit);
    EXPECT_EQ(*fit.options->baseFile, "car.r8d");
    EXPECT_EQ(fit.options->recordings, (std::vector<std::string>{"petrol.csv", "gas.csv"}));
    EXPECT_EQ(fit.options->outFile, "fitted.r8d");
    EXPECT_EQ(fit.options->settings.maxStep, 8);
    EXPECT_EQ(fit.options->settings.minSamples, 20u);
    EXPECT_TRUE(fit.options->settings.locked[MapCellIndex(6, 5)]);
    // The count proves that locking column 6, row 5 left the other cells free; the line above
    // alone would also pass if the whole table were locked.
    EXPECT_EQ(std::count(fit.options->settings.locked.begin(), fit.options->settings.locked.end(), true), 1);

    EXPECT_TRUE(IsDriveCommand({"summary", "drive.csv"}));
    // Here fit is the value of --port and live is the command. A search for the word fit anywhere
    // in the line would pick the wrong parser.
    EXPECT_FALSE(IsDriveCommand({"--port", "fit", "live"}));
    EXPECT_FALSE(IsDriveCommand({"live", "--record", "fit"}));

    const auto record =
        ParseCtlOptions({"live", "--record", "drive.csv", "--timeout", "900", "--obd-port", "/dev/ttyUSB1"});
    ASSERT_TRUE(record.options) << record.error;
    EXPECT_EQ(*record.options->recordFile, "drive.csv");
    EXPECT_EQ(*record.options->obdPort, "/dev/ttyUSB1");
    EXPECT_FALSE(record.options->liveCountGiven);
    EXPECT_FALSE(IsDriveCommand({"--obd-port", "fit", "live", "--record", "x.csv"}));

    // Pairs of an argument list and its exact error text. Several lines have more than one fault,
    // which fixes the order of the checks: a lone --lock also lacks a recording and --out, yet the
    // missing value is reported, and the unknown --units is reported before the missing --out.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{"fit", "a.csv"}, "fit needs --out FILE.r8d"},
        {{"fit", "--out", "x.r8d"}, "fit needs at least one RECORDING"},
        {{"fit", "--step", "0", "a.csv", "--out", "x.r8d"}, "--step takes a whole number from 1 to 255"},
        {{"fit", "--lock", "13,1", "a.csv", "--out", "x.r8d"}, "--lock takes COLUMN,ROW, each from 1 to 12"},
        {{"fit", "--lock"}, "--lock needs a value"},
        {{"summary"}, "summary needs one RECORDING"},
        {{"summary", "a.csv", "b.csv"}, "summary needs one RECORDING"},
        {{"summary", "a.csv", "--out", "x.r8d"}, "--base and --out belong to fit"},
        {{"fit", "--units", "display", "a.csv"}, "unknown option --units for fit or summary"},
    };
    for (const auto& [line, error] : refused) EXPECT_EQ(ParseDriveOptions(line).error, error) << line.back();
    EXPECT_EQ(ParseCtlOptions({"dump", "--record", "x.csv"}).error, "--record belongs to live");
    EXPECT_EQ(ParseCtlOptions({"live", "--obd-port", "/dev/ttyUSB1"}).error,
              "--obd-port belongs to live --record");
    EXPECT_EQ(ParseCtlOptions({"live", "--record", "x.csv", "--units", "display"}).error,
              "--record and --units exclude each other");
}

// GoogleTest builds a new fixture for each test, so the folder, base and both streams start
// afresh. Within one test the streams are not cleared between runs and collect the text of all of
// them.
class CtlDriveCommands : public testing::Test {
  protected:
    CtlDriveCommands() {
        folder = std::filesystem::temp_directory_path() / ("k42-ctl-drives-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        base.map = DefaultMapTable();
        const auto bytes = EncodeConfigFile({3, 1, 'A'}, base);
        // std::copy does not check the room at the target, so the recorded configuration must be
        // at least as long as an encoded file.
        std::copy(bytes.begin(), bytes.end(), configuration.begin());
    }
    ~CtlDriveCommands() override { std::filesystem::remove_all(folder); }

    // 3000 rpm at 4.50 ms (column 6, row 5) for 30 s; on gas the petrol ECU lengthens its time by
    // leanPercent.
    std::string Record(const std::string& name, bool gas, double leanPercent, bool withConfiguration = true) {
        RecordingWriter writer;
        const auto path = folder / name;
        EXPECT_TRUE(writer.Create(path, "now", withConfiguration ? &configuration : nullptr));
        // 150 samples 0.2 s apart carry times from 0.0 to 29.8 s, so the sum of the gaps is 149 *
        // 0.2 = 29.8 s. With gas and leanPercent 10 the petrol time is 4500 * 1.1 = 4950 us.
        for (int i = 0; i < 150; ++i) {
            LiveData live;
            live.petrolTime.fill(static_cast<std::uint16_t>(4500 * (gas ? 1 + leanPercent / 100 : 1)));
            if (gas) live.gasTime.fill(5000);
            live.engineSpeed = 3000;
            live.vacuumPressure = 42;
            live.reducerTemp = 60;
            live.gasTemp = 20;
            live.gasPressure = 110;
            live.statusBits = gas ? std::uint8_t(kGasModeBit | 0x80) : 0;
            EXPECT_TRUE(writer.WriteSample(i * 0.2, live, {}));
        }
        return path.string();
    }

    std::filesystem::path folder;
    EcuSections base;
    RecordedConfiguration configuration{};
    std::ostringstream out, err;
};

// The petrol time grows from 4.50 to 4.95 ms on gas, a ratio of 1.1000, so the old cell value 160
// becomes 160 * 1.1 = 176. The action is left at its default, which is to fit.
TEST_F(CtlDriveCommands, FitPrintsTheCellTableAndWritesTheFittedConfiguration) {
    DriveCtlOptions options;
    options.recordings = {Record("petrol.csv", false, 0), Record("gas.csv", true, 10)};
    options.outFile = (folder / "fitted.r8d").string();
    ASSERT_EQ(RunDriveCommand(options, MessageTexts{}, out, err), 0) << err.str();
    EXPECT_TRUE(
        out.str().starts_with("column,row,engine_speed_rpm,petrol_time_ms,samples_petrol,samples_gas,ratio,"
                              "ratio_low,ratio_high,old_cell,new_cell,method,flag\n"));
    // The leading line break ties the match to the start of a row, so that 6,5 cannot match in the
    // middle of another one.
    EXPECT_NE(out.str().find("\n6,5,3000,4.50,"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(",1.1000,"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(",160,176,times,\n"), std::string::npos) << out.str();
    const auto written = ReadFileBytes(options.outFile);
    ASSERT_TRUE(written);
    const auto fitted = DecodeConfigFileBlocks(*written);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->map.cell(6, 5), 176);
    // Comparing all sections with a changed copy of base also catches a fit that touches a
    // neighbouring cell or another record.
    EcuSections expected = base;
    expected.map.setCell(6, 5, 176);
    EXPECT_EQ(*fitted, expected) << "only the MAP cell changed";
}

TEST_F(CtlDriveCommands, RefusedRecordingsAndAMissingConfigurationEndWithAFileError) {
    const std::string bad = (folder / "bad.csv").string();
    std::ofstream(bad, std::ios::binary) << "K42 live recording,version 2\r\n"
                                         << RecordingHeaderWithExtras() << "\r\n0.000,x\r\n";
    DriveCtlOptions options;
    options.outFile = (folder / "fitted.r8d").string();
    options.recordings = {Record("petrol.csv", false, 0), bad};
    EXPECT_EQ(RunDriveCommand(options, MessageTexts{}, out, err), 5);
    EXPECT_NE(err.str().find("bad.csv: line 3 is damaged"), std::string::npos) << err.str();

    // One recording without a configuration is enough for a refusal when no base file is given,
    // even though the other one carries it.
    options.recordings = {Record("old.csv", false, 0, false), Record("gas.csv", true, 10)};
    EXPECT_EQ(RunDriveCommand(options, MessageTexts{}, out, err), 5);
    EXPECT_NE(err.str().find("holds no configuration"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(options.outFile));

    // The same two recordings are accepted once a base file supplies the configuration that
    // old.csv lacks.
    const std::string baseFile = (folder / "base.r8d").string();
    const auto bytes = EncodeConfigFile({3, 1, 'A'}, base);
    std::ofstream(baseFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    options.baseFile = baseFile;
    EXPECT_EQ(RunDriveCommand(options, MessageTexts{}, out, err), 0) << err.str();
}

TEST_F(CtlDriveCommands, SummaryPrintsTimesChangeOversAndCells) {
    DriveCtlOptions options;
    options.action = DriveAction::Summary;
    options.recordings = {Record("gas.csv", true, 10)};
    ASSERT_EQ(RunDriveCommand(options, MessageTexts{}, out, err), 0) << err.str();
    // The whole drive is on gas, hence a share of 100 percent and no change-over. The 4.95 ms
    // samples still count for row 5, which is printed with its axis value of 4.50 ms.
    EXPECT_NE(out.str().find("petrol_s,0.0\ngas_s,29.8\ngas_share_percent,100.0\nchange_overs,0\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("cell,6,5,3000,4.50,0.0,29.8\n"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace k42::ctl
