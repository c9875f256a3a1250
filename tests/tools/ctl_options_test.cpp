#include <gtest/gtest.h>

#include "ctl_options.hpp"
#include "ctl_report.hpp"

namespace k42::ctl {
namespace {

TEST(CtlOptions, CommandsAndTheirOptions) {
    const auto load = ParseCtlOptions({"--port", "/dev/ttyUSB0", "--password", "4711", "--timeout", "30", "load",
                                       "--force", "car.r8d"});
    ASSERT_TRUE(load.options) << load.error;
    EXPECT_EQ(load.options->command, CtlCommand::Load);
    EXPECT_EQ(*load.options->port, "/dev/ttyUSB0");
    EXPECT_EQ(*load.options->password, "4711");
    EXPECT_EQ(load.options->timeoutSeconds, 30);
    EXPECT_TRUE(load.options->force);
    EXPECT_EQ(load.options->file, "car.r8d");

    const auto live = ParseCtlOptions({"live", "--count", "5"});
    ASSERT_TRUE(live.options);
    EXPECT_EQ(live.options->liveCount, 5);
    EXPECT_FALSE(live.options->port);
    EXPECT_EQ(live.options->timeoutSeconds, 60);
}

TEST(CtlOptions, UsageErrors) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"save"},
                                               {"dump", "extra"},
                                               {"--port"},
                                               {"--timeout", "0", "probe"},
                                               {"--timeout", "1x", "probe"},
                                               {"--password", "12345", "dump"},
                                               {"--verbose", "dump"}}) {
        EXPECT_FALSE(ParseCtlOptions(arguments).options) << testing::PrintToString(arguments);
    }
}

TEST(CtlReport, DifferencesNameTheFieldsAndSkipNeverWrittenBytes) {
    EcuSections file, ecu;
    file.recordA.Set(RecordA::switchTemperature, 40);
    file.recordA.bytes[9] = 7;     // padding
    file.recordD.bytes[17] = 30;   // idleDriveCorrection, never written
    file.map.setCell(5, 3, 99);
    file.map.setTimeAxis(8, 12000);
    const auto lines = DownloadDifferences(file, ecu);
    EXPECT_EQ(lines, (std::vector<std::string>{"recordA.switchTemperature: file 40, ECU 0",
                                               "map.timeAxis[8]: file 224, ECU 0", "map.timeAxis[8]: file 46, ECU 0",
                                               "map.cell[column 5, row 3]: file 99, ECU 0"}));
}

TEST(CtlReport, LiveRowInRawUnits) {
    LiveData live;
    live.petrolTime = {3450, 3460, 3470, 3480};
    live.engineSpeed = 850;
    live.reducerTemp = -10;
    live.gasTemp = LiveData::kNoGasSensor;
    live.statusBits = 0x21;
    EXPECT_EQ(LiveCsvRow(200, live), "200,3450,3460,3470,3480,0,0,0,0,850,-10,-128,0,0,0,33");
}

}  // namespace
}  // namespace k42::ctl
