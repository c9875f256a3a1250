#include <gtest/gtest.h>

#include "ctl_obd.hpp"
#include "obdsim_options.hpp"

namespace k42 {
namespace {

TEST(K42ctlObd, CommandLines) {
    EXPECT_TRUE(ctl::IsObdCommand({"obd", "codes"}));
    EXPECT_TRUE(ctl::IsObdCommand({"--obd-port", "/dev/ttyUSB1", "obd", "live"}));
    EXPECT_FALSE(ctl::IsObdCommand({"--port", "obd", "probe"}));
    EXPECT_FALSE(ctl::IsObdCommand({"live"}));

    const auto live = ctl::ParseObdOptions({"obd", "--obd-port", "/dev/ttyUSB1", "live", "--count", "3"});
    ASSERT_TRUE(live.options);
    EXPECT_EQ(live.options->action, ctl::ObdAction::Live);
    EXPECT_EQ(live.options->liveCount, 3);
    EXPECT_EQ(live.options->obdPort, "/dev/ttyUSB1");
    EXPECT_EQ(ctl::ParseObdOptions({"obd", "clear"}).options->action, ctl::ObdAction::Clear);

    for (const std::vector<std::string>& bad : {std::vector<std::string>{"obd"},
                                                {"obd", "erase"},
                                                {"obd", "codes", "x"},
                                                {"obd", "live", "--count", "0"},
                                                {"obd", "--port", "p", "codes"},
                                                {"obd", "codes", "--obd-port"}})
        EXPECT_FALSE(ctl::ParseObdOptions(bad).options) << bad.back();
}

TEST(K42ctlObd, CodeLineTakesTheDescriptionWithoutTheCodeWhereItStandsAlone) {
    EXPECT_EQ(ctl::ObdCodeLine("P0133", "stored", std::string("P0133 O2 sensor slow")),
              "P0133 stored O2 sensor slow");
    EXPECT_EQ(ctl::ObdCodeLine("P0133", "stored", std::string("P0133: O2 sensor slow")),
              "P0133 stored O2 sensor slow");
    // A longer code that holds the name is shown whole, as the fault-code list shows it.
    EXPECT_EQ(ctl::ObdCodeLine("P0133", "pending", std::string("P01330 other")),
              "P0133 pending P01330 other");
    EXPECT_EQ(ctl::ObdCodeLine("P0133", "stored", std::string("Code P0133: slow")),
              "P0133 stored Code P0133: slow");
    EXPECT_EQ(ctl::ObdCodeLine("U0100", "stored", std::nullopt), "U0100 stored");
}

TEST(Obdsim, TroubleCodesAndOptions) {
    EXPECT_EQ(obdsim::ParseTroubleCode("P0133"), 0x0133);
    EXPECT_EQ(obdsim::ParseTroubleCode("c0123"), 0x4123);
    EXPECT_EQ(obdsim::ParseTroubleCode("B0001"), 0x8001);
    EXPECT_EQ(obdsim::ParseTroubleCode("U0100"), 0xC100);
    EXPECT_EQ(obdsim::ParseTroubleCode("C100"), 0xC100);
    for (const char* bad : {"P4000", "X0133", "P013", "P01334", "", "GGGG"})
        EXPECT_FALSE(obdsim::ParseTroubleCode(bad)) << bad;

    const auto parsed = obdsim::ParseArguments(
        {"--stored", "P0133,U0100", "--non-can", "--dpn-without-a", "--slow", "300", "--gas-error", "15"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->adapter.storedCodes, (std::vector<std::uint16_t>{0x0133, 0xC100}));
    EXPECT_FALSE(parsed.options->adapter.can);
    EXPECT_FALSE(parsed.options->adapter.automaticMarker);
    EXPECT_EQ(parsed.options->adapter.replyDelayMs, 300);
    EXPECT_DOUBLE_EQ(parsed.options->adapter.vehicle.gasMixtureError, 15.0);
    const auto shared = obdsim::ParseArguments({"--gas-lean", "15", "--speed-signal", "2"});
    ASSERT_TRUE(shared.options) << shared.error;
    EXPECT_DOUBLE_EQ(shared.options->adapter.vehicle.gasLeanPercent, 15.0);
    EXPECT_EQ(shared.options->adapter.vehicle.speedSignalType, 2);
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--slow", "-1"},
                                                {"--stored", "P0133,nonsense"},
                                                {"--gas-error", "90"},
                                                {"--gas-lean", "-60"},
                                                {"--speed-signal", "3"},
                                                {"--frob"},
                                                {"--slow"}})
        EXPECT_FALSE(obdsim::ParseArguments(bad).options) << bad[0];
}

}  // namespace
}  // namespace k42
