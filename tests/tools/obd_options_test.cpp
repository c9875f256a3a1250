/*
 * Checks how the command lines of two OBD tools become options, and how one trouble-code line is
 * worded. On the ctl side a first test decides whether the words name an obd command at all, and a
 * parser then fills in the action, ports, count and files. On the obdsim side the parser fills a
 * nested adapter description with its vehicle and diagnostics. Both parsers return an optional
 * that stays empty on bad input, so accepted lines are checked field by field and refused ones by
 * the missing options.
 */
#include <gtest/gtest.h>

#include "ctl_obd.hpp"
#include "obdsim_options.hpp"

namespace k42 {
namespace {

TEST(K42ctlObd, CommandLines) {
    EXPECT_TRUE(ctl::IsObdCommand({"obd", "codes"}));
    EXPECT_TRUE(ctl::IsObdCommand({"--obd-port", "/dev/ttyUSB1", "obd", "live"}));
    // Here "obd" is the value of --port, so the command word is "probe". The search has to skip an
    // option together with its value; a plain search for "obd" would get this wrong.
    EXPECT_FALSE(ctl::IsObdCommand({"--port", "obd", "probe"}));
    EXPECT_FALSE(ctl::IsObdCommand({"live"}));

    // Options may stand between "obd" and the action as well as after it.
    const auto live = ctl::ParseObdOptions({"obd", "--obd-port", "/dev/ttyUSB1", "live", "--count", "3"});
    ASSERT_TRUE(live.options);
    EXPECT_EQ(live.options->action, ctl::ObdAction::Live);
    EXPECT_EQ(live.options->liveCount, 3);
    EXPECT_EQ(live.options->obdPort, "/dev/ttyUSB1");
    EXPECT_EQ(ctl::ParseObdOptions({"obd", "clear"}).options->action, ctl::ObdAction::Clear);

    // Refused in turn: no action, an unknown action, a surplus word, a count of zero, --port with
    // an action that does not take it, and an option without its value. The first list spells out
    // its type because the element type of the range is deduced from it; the bare braces after it
    // could not supply one.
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
    // The code is not at the start of the description, so nothing is cut, even though the code
    // then appears twice.
    EXPECT_EQ(ctl::ObdCodeLine("P0133", "stored", std::string("Code P0133: slow")),
              "P0133 stored Code P0133: slow");
    EXPECT_EQ(ctl::ObdCodeLine("U0100", "stored", std::nullopt), "U0100 stored");
}

// A code is 16 bits: the letter gives the top two (P 0, C 0x4000, B 0x8000, U 0xC000) and the four
// digits the rest, so "c0123" is 0x4000 + 0x0123 = 0x4123.
TEST(Obdsim, TroubleCodesAndOptions) {
    EXPECT_EQ(obdsim::ParseTroubleCode("P0133"), 0x0133);
    EXPECT_EQ(obdsim::ParseTroubleCode("c0123"), 0x4123);
    EXPECT_EQ(obdsim::ParseTroubleCode("B0001"), 0x8001);
    EXPECT_EQ(obdsim::ParseTroubleCode("U0100"), 0xC100);
    // Four characters are read as the plain hex value, not as a C code with a digit missing.
    EXPECT_EQ(obdsim::ParseTroubleCode("C100"), 0xC100);
    // "P4000" fails because the first digit has only two bits, 0 to 3; a 4 would run into the bits
    // of the letter.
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
    // One bad entry refuses the whole --stored list. The message uses bad[0] since the last two
    // cases have no second word.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--slow", "-1"},
                                                {"--stored", "P0133,nonsense"},
                                                {"--gas-error", "90"},
                                                {"--gas-lean", "-60"},
                                                {"--speed-signal", "3"},
                                                {"--frob"},
                                                {"--slow"}})
        EXPECT_FALSE(obdsim::ParseArguments(bad).options) << bad[0];
}

TEST(Obdsim, DiagnosticOptions) {
    const auto parsed =
        obdsim::ParseArguments({"--permanent", "P0420", "--set-code", "P0171@30", "--set-code", "P0174@45",
                                "--vin", "none", "--monitors-incomplete", "--monitor-seconds", "20"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const auto& d = parsed.options->adapter.diagnostics;
    EXPECT_EQ(d.permanentCodes, std::vector<std::uint16_t>{0x0420});
    // Must be an ASSERT: the next lines index the second entry. Repeated --set-code options add up
    // in the order given, each as code@seconds.
    ASSERT_EQ(d.codesToSet.size(), 2u);
    EXPECT_EQ(d.codesToSet[1].code, 0x0174);
    EXPECT_EQ(d.codesToSet[1].afterSeconds, 45);
    EXPECT_EQ(d.vin, "");
    EXPECT_TRUE(d.monitorsIncomplete);
    EXPECT_EQ(d.monitorSeconds, 20);
    EXPECT_TRUE(d.supported);
    EXPECT_FALSE(obdsim::ParseArguments({"--no-diagnostics"}).options->adapter.diagnostics.supported);
    // The long VIN has 18 characters, one more than a VIN's 17. The message shows bad[1], the
    // value, because option names repeat among the cases.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--set-code", "P0171"},
                                                {"--set-code", "P0171@soon"},
                                                {"--vin", "VIN WITH SPACES"},
                                                {"--vin", "VK42SMLTD000042420"},
                                                {"--monitor-seconds", "0"}})
        EXPECT_FALSE(obdsim::ParseArguments(bad).options) << bad[1];
}

TEST(K42ctlObd, DiagnosticCommandsCheckAndCompare) {
    const auto check = ctl::ParseObdOptions({"obd", "--json", "check", "--port", "/dev/ttyUSB0"});
    ASSERT_TRUE(check.options) << check.error;
    EXPECT_EQ(check.options->action, ctl::ObdAction::Check);
    EXPECT_TRUE(check.options->json);
    EXPECT_EQ(check.options->ecuPort, "/dev/ttyUSB0");
    EXPECT_TRUE(ctl::IsObdCommand({"--port", "/dev/ttyUSB0", "obd", "check"}));
    const auto compare = ctl::ParseObdOptions({"obd", "compare", "a.txt", "b.txt"});
    ASSERT_TRUE(compare.options) << compare.error;
    EXPECT_EQ(compare.options->checkFiles, (std::vector<std::string>{"a.txt", "b.txt"}));
    for (const char* word : {"vin", "readiness", "freeze", "permanent"})
        EXPECT_TRUE(ctl::ParseObdOptions({"obd", word}).options) << word;
    // compare needs two files, and --port is refused with vin although check takes it.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"obd", "compare", "a.txt"},
                                                {"obd", "vin", "--port", "/dev/ttyUSB0"},
                                                {"obd", "check", "extra"}})
        EXPECT_FALSE(ctl::ParseObdOptions(bad).options) << bad.back();
}

}  // namespace
}  // namespace k42
