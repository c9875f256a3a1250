/*
 * Checks the small files beside the program: the port names in Dev.dat, the switches in
 * Config.ini, and the search for a firmware file by name. Each test writes its input into a
 * temporary folder and reads it through the function under test. Missing files are ordinary input
 * here and give empty names or switches that are off, not an error.
 */
#include "files/settings_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/config_file.hpp"
#include "files/firmware_scan.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

class SettingsFiles : public testing::Test {
  protected:
    // Opening the stream truncates an existing file, so a test can write Config.ini again and read
    // just the new text. Binary mode keeps the line ends as given.
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    test::TempFolder folder{"k42-settings"};
};

TEST_F(SettingsFiles, DevDatRoundTripWithCrLfAndNoFinalLineBreak) {
    DevDat dat{"/dev/ttyUSB0", "/dev/ttyUSB1"};
    ASSERT_TRUE(dat.Write(folder / "Dev.dat"));
    const auto bytes = *ReadFileBytes(folder / "Dev.dat");
    // The exact bytes matter: \r\n between the two names and nothing after the second.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "/dev/ttyUSB0\r\n/dev/ttyUSB1");
    const DevDat read = DevDat::Read(folder / "Dev.dat");
    EXPECT_EQ(read.lastEcuPort, "/dev/ttyUSB0");
    EXPECT_EQ(read.lastObdPort, "/dev/ttyUSB1");
}

TEST_F(SettingsFiles, DevDatMissingFileOrLineLeavesNamesEmpty) {
    EXPECT_EQ(DevDat::Read(folder / "none").lastEcuPort, "");
    // The first line is the ECU port and the second the OBD port, so a file with a single line
    // leaves the OBD name empty.
    const DevDat one = DevDat::Read(Write("Dev.dat", "COM3"));
    EXPECT_EQ(one.lastEcuPort, "COM3");
    EXPECT_EQ(one.lastObdPort, "");
}

TEST_F(SettingsFiles, FeatureFlagsFollowTheContainedTextRule) {
    // A line is searched for the text of a flag rather than parsed, so neither the leading slashes
    // nor the 2 after "ACC_ENRICH=1" prevents a match. Blanks around '=' do.
    const FeatureFlags flags =
        FeatureFlags::Read(Write("Config.ini",
                                 "INJ_ADD=1 FACT_CODE=1\n"  // only the first one counts
                                 "//ACC_ENRICH=12\n"        // contained, so on
                                 "MAP_FIX = 1\n"            // blanks: nothing
                                 "inj_warm=1\n"             // case-sensitive: nothing
                                 "SMART_CAL=1\n"));
    EXPECT_TRUE(flags.injAdd);
    EXPECT_FALSE(flags.factCode);
    EXPECT_TRUE(flags.accEnrich);
    EXPECT_FALSE(flags.mapFix);
    EXPECT_FALSE(flags.injWarm);
    EXPECT_TRUE(flags.smartCal);
    // Checked after the five older flags: a line holding one of theirs switches that one only.
    EXPECT_TRUE(FeatureFlags::Read(Write("Config.ini", "MAP_FIX=1 SMART_CAL=1\n")).mapFix);
    EXPECT_FALSE(FeatureFlags::Read(Write("Config.ini", "MAP_FIX=1 SMART_CAL=1\n")).smartCal);
}

TEST_F(SettingsFiles, MissingConfigIniSwitchesEverythingOff) {
    const FeatureFlags flags = FeatureFlags::Read(folder / "Config.ini");
    EXPECT_FALSE(flags.injAdd || flags.factCode || flags.injWarm || flags.accEnrich || flags.mapFix ||
                 flags.smartCal);
}

TEST_F(SettingsFiles, FirmwareScanTakesTheLastMatchingName) {
    // The Firmware folder does not exist yet, which must give an empty name and not an error.
    EXPECT_EQ(ScanFirmwareFile(folder), "");
    std::filesystem::create_directories(folder / "Firmware");
    // K42_3.1A and K42_3.1B match and the later name wins. K42_3.2A would come last but has
    // another version, and K42_3.1C has another extension.
    Write("Firmware/K42_3.1A.fwg", "a");
    Write("Firmware/K42_3.1B.fwg", "b");
    Write("Firmware/K42_3.2A.fwg", "c");
    Write("Firmware/K42_3.1C.bin", "d");
    EXPECT_EQ(ScanFirmwareFile(folder), "K42_3.1B.fwg");
}

TEST_F(SettingsFiles, FirmwareScanMatchesNamesWhateverTheirCase) {
    std::filesystem::create_directories(folder / "Firmware");
    Write("Firmware/k42_3.1A.FWG", "a");
    EXPECT_EQ(ScanFirmwareFile(folder), "k42_3.1A.FWG");
    // The name order ignores case too: "K42_3.1b" comes after "k42_3.1A" although 'K' < 'k'.
    Write("Firmware/K42_3.1b.Fwg", "b");
    // This name sorts after both others, so it would be returned if the version in the name were
    // not checked.
    Write("Firmware/k42_3.2A.fwg", "c");
    EXPECT_EQ(ScanFirmwareFile(folder), "K42_3.1b.Fwg");
}

}  // namespace
}  // namespace k42
