/*
 * Tests the text form of a vehicle check and the comparison of two checks. Before() and After()
 * are fixed samples of the same car that differ in known places. The file tests format, parse,
 * damage and save them, with ExpectSame judging the result, and the comparison test passes both to
 * CompareChecks. The expected error texts depend on the line order that Before() produces, so a
 * change to that sample can shift their line numbers.
 */
#include "calib/vehicle_check.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "calib/vehicle_check_file.hpp"

namespace k42 {
namespace {

using Codes = std::vector<std::uint16_t>;
using M = ObdMonitor;

VehicleCheck Before() {
    VehicleCheck check;
    check.time = {2026, 12, 18, 9, 30};
    check.vin = {ObdOutcome::Read, "VK42SMLTD00004242"};
    check.storedCodes = {ObdOutcome::Read, {0x0171, 0x0174}};
    check.pendingCodes = {ObdOutcome::Read, {0x0300}};
    check.permanentCodes = {ObdOutcome::NotSupported, {}};
    // In order: lamp on, two codes, no compression ignition, then each monitor with whether it is
    // complete. The formatted text further down shows the same values by name.
    check.readiness = {
        ObdOutcome::Read,
        {true, 2, false, {{M::Misfire, true}, {M::Catalyst, false}, {M::OxygenSensor, false}}}};
    // The values follow the order of the freeze-frame line in the file: code, fuel status, load,
    // coolant, short trim, long trim, rpm, speed.
    ObdFreezeFrame frame{0x0171, 0x02, 35, 88, -3, 24, 2450, 72};
    check.freezeFrames = {ObdOutcome::Read, {frame}};
    check.ecuFirmware = "LPG-K42 V3.1 2026";
    check.ecuHardware = "v1.2";
    check.ecuConfiguration = "check-2026-12-18-0930.r8d";
    return check;
}

// Starts as a copy, so whatever is not set here, such as the VIN and the unsupported permanent
// codes, equals Before().
VehicleCheck After() {
    VehicleCheck check = Before();
    check.time = {2026, 12, 18, 11, 5};
    check.storedCodes = {ObdOutcome::Read, {0x0174}};
    check.pendingCodes = {ObdOutcome::Read, {0x0300, 0x0420}};
    check.readiness.value = {
        true, 1, false, {{M::Misfire, true}, {M::Catalyst, true}, {M::OxygenSensor, false}}};
    check.freezeFrames = {ObdOutcome::Read, {ObdFreezeFrame{0x0174, 0x02, 40, 90, 1, 12, 2000, 60}}};
    // Empty ECU texts let the round trip cover a check without these details.
    check.ecuFirmware.clear();
    check.ecuHardware.clear();
    check.ecuConfiguration.clear();
    return check;
}

// Both sides pass through the same formatter, so a value it dropped would be missing from both
// texts and go unnoticed. The direct comparisons of fields catch that.
void ExpectSame(const VehicleCheck& a, const VehicleCheck& b) {
    EXPECT_EQ(FormatVehicleCheck(a), FormatVehicleCheck(b));
    EXPECT_EQ(a.vin.outcome, b.vin.outcome);
    EXPECT_EQ(a.vin.value, b.vin.value);
    EXPECT_EQ(a.storedCodes.value, b.storedCodes.value);
    EXPECT_EQ(a.permanentCodes.outcome, b.permanentCodes.outcome);
    EXPECT_EQ(a.readiness.value, b.readiness.value);
    EXPECT_EQ(a.freezeFrames.value, b.freezeFrames.value);
    EXPECT_EQ(a.ecuFirmware, b.ecuFirmware);
    EXPECT_EQ(a.ecuHardware, b.ecuHardware);
    EXPECT_EQ(a.ecuConfiguration, b.ecuConfiguration);
}

TEST(VehicleCheckFile, RoundTripOfEveryItemAndOutcome) {
    VehicleCheck nothing;
    nothing.time = {2027, 1, 2, 3, 4};
    nothing.readiness.outcome = ObdOutcome::NotSupported;
    nothing.storedCodes.outcome = ObdOutcome::Read;  // read, no codes
    // Only the code and the engine speed are set, so a frame with absent readings goes through the
    // round trip as well.
    ObdFreezeFrame sparse;
    sparse.code = 0xC100;
    sparse.engineRpm = 900;
    VehicleCheck partial = After();
    partial.freezeFrames.value.push_back(sparse);
    partial.readiness.value.compressionIgnition = true;
    for (const VehicleCheck& check : {Before(), After(), nothing, partial}) {
        const std::string text = FormatVehicleCheck(check);
        const ParsedVehicleCheck parsed = ParseVehicleCheck(text);
        ASSERT_TRUE(parsed.check) << parsed.error << "\n" << text;
        ExpectSame(*parsed.check, check);
    }
    // The exact text is fixed here because a round trip alone would still pass if writer and
    // reader changed together, and files saved earlier would then no longer be readable.
    EXPECT_EQ(
        FormatVehicleCheck(Before()),
        "K42 vehicle check 2\n"
        "time 2026-12-18 09:30\n"
        "vin read VK42SMLTD00004242\n"
        "stored read P0171 P0174\n"
        "pending read P0300\n"
        "permanent not-supported\n"
        "readiness read mil=on codes=2 ignition=spark\n"
        "monitor misfire complete\n"
        "monitor catalyst incomplete\n"
        "monitor oxygen-sensor incomplete\n"
        "freeze-frames read\n"
        "freeze-frame P0171 fuel-status=02 load=35 coolant=88 short-trim=-3 long-trim=24 rpm=2450 speed=72\n"
        "ecu-firmware LPG-K42 V3.1 2026\n"
        "ecu-hardware v1.2\n"
        "ecu-configuration check-2026-12-18-0930.r8d\n");
}

TEST(VehicleCheckFile, ForeignOrDamagedFilesAreRefusedNamingTheLine) {
    const std::string good = FormatVehicleCheck(Before());
    // Each call edits a fresh copy of the good text, so a case holds a single fault. The searched
    // text must occur in it: otherwise find returns npos and replace throws.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"[Config]\nRpm=3000\n", "not a vehicle check (line 1: \"[Config]\")"},
        {"", "not a vehicle check (line 1: \"\")"},
        {replaced("check 2", "check 3"), "format 3, which this version cannot read (line 1"},
        {replaced("check 2", "check 0"), "format 0, which this version cannot read (line 1"},
        {replaced("check 2", "check 1"), "unknown item or outcome (line 14: \"ecu-hardware v1.2\")"},
        {replaced("stored read P0171", "stored read X0171"), "not a trouble code: X0171 (line 4"},
        {replaced("pending read P0300", "pending maybe P0300"), "unknown item or outcome (line 5"},
        {replaced("permanent not-supported", "permanent no-answer P0420"), "not read (line 6"},
        {replaced("monitor catalyst", "monitor flux-capacitor"), "not a monitor (line 9"},
        {replaced("rpm=2450", "rpm=fast"), "no number: rpm=fast (line 12"},
        {replaced("time 2026-12-18 09:30", "time yesterday"), "not a time (line 2"},
        {replaced("vin read VK42SMLTD00004242\n", ""), "no \"vin\" line"},
        {good + "stored read P0420\n", "given twice (line 16"},
        {good + "colour red\n", "unknown item or outcome (line 16: \"colour red\")"},
    };
    for (const auto& c : cases) {
        const ParsedVehicleCheck parsed = ParseVehicleCheck(c.text);
        EXPECT_FALSE(parsed.check) << c.text;
        // Matches only part of the message, since the expected texts mostly stop before the quoted
        // line.
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

TEST(VehicleCheckFile, ChecksOfTheFirstFormatAreStillRead) {
    VehicleCheck old = Before();
    // The hardware line has to be absent, as a file of format 1 that contains it is refused.
    old.ecuHardware.clear();
    std::string text = FormatVehicleCheck(old);
    // 7 is the length of "check 2", whose first occurrence is in the header line.
    text.replace(text.find("check 2"), 7, "check 1");
    const ParsedVehicleCheck parsed = ParseVehicleCheck(text);
    ASSERT_TRUE(parsed.check) << parsed.error;
    ExpectSame(*parsed.check, old);
}

TEST(VehicleCheckFile, SavedAtomicallyUnderANewNameEachTimeAndReadBack) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("k42-checks-" + std::to_string(::getpid())) / "ConfigData" / "Checks";
    // Removes the whole tree down to the folder named after the process, so the first save has to
    // create the missing folders itself.
    std::filesystem::remove_all(folder.parent_path().parent_path());
    const SavedVehicleCheck first = SaveVehicleCheck(folder, Before());
    // The same check has the same minute and so the same base name; the second save must take the
    // suffix -2 and not overwrite the first.
    const SavedVehicleCheck second = SaveVehicleCheck(folder, Before());
    ASSERT_TRUE(first.error.empty()) << first.error;
    ASSERT_TRUE(second.error.empty()) << second.error;
    EXPECT_EQ(first.path.filename(), "check-2026-12-18-0930.txt");
    EXPECT_EQ(second.path.filename(), "check-2026-12-18-0930-2.txt");
    const ParsedVehicleCheck read = ReadVehicleCheck(second.path);
    ASSERT_TRUE(read.check) << read.error;
    ExpectSame(*read.check, Before());
    // Counts the folder's entries, with {} as the end iterator; a leftover temporary file would
    // make it three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2) << "no temporary file left";
    const ParsedVehicleCheck folderRead = ReadVehicleCheck(folder);
    EXPECT_FALSE(folderRead.check);
    std::filesystem::remove_all(folder.parent_path().parent_path());
}

TEST(VehicleCheckComparison, CodesGoneAndNewMonitorsCompletedFreezeFrames) {
    // Stored codes go from 0171 and 0174 to 0174 alone, so 0171 is gone and 0174 kept.
    const CheckComparison c = CompareChecks(Before(), After());
    EXPECT_FALSE(c.otherVehicle);
    EXPECT_TRUE(c.stored.known);
    EXPECT_EQ(c.stored.gone, Codes{0x0171});
    EXPECT_EQ(c.stored.added, Codes{});
    EXPECT_EQ(c.stored.kept, Codes{0x0174});
    EXPECT_EQ(c.pending.added, Codes{0x0420});
    EXPECT_EQ(c.pending.kept, Codes{0x0300});
    EXPECT_FALSE(c.permanent.known) << "the car did not support them before";
    EXPECT_TRUE(c.readinessKnown);
    // Catalyst went from incomplete to complete. Misfire was complete both times and is in neither
    // list.
    EXPECT_EQ(c.completed, std::vector<ObdMonitor>{M::Catalyst});
    EXPECT_EQ(c.notComplete, std::vector<ObdMonitor>{M::OxygenSensor});
    ASSERT_EQ(c.framesGone.size(), 1u);
    EXPECT_EQ(c.framesGone[0].code, 0x0171);
    ASSERT_EQ(c.framesNew.size(), 1u);
    EXPECT_EQ(c.framesNew[0].code, 0x0174);

    VehicleCheck otherCar = After();
    otherCar.vin.value = "WVWZZZ1KZ6W000001";
    // The value still holds the completed catalyst, so the empty list below shows that the outcome
    // decides, not the leftover value.
    otherCar.readiness.outcome = ObdOutcome::NoAnswer;
    const CheckComparison other = CompareChecks(Before(), otherCar);
    EXPECT_TRUE(other.otherVehicle);
    EXPECT_FALSE(other.readinessKnown);
    EXPECT_TRUE(other.completed.empty());
}

}  // namespace
}  // namespace k42
