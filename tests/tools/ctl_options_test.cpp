/*
 * Checks k42ctl's general command line, the choice of its password, its text and JSON reports and
 * the compare of two configuration files. Parsing and report tests work on values in memory, while
 * the password and compare tests write small files into temporary folders. Exit codes are part of
 * what is tested: 0 and 1 tell equal files from different ones, 2 stands for a usage error and 5
 * for a file that cannot be used.
 */
#include "ctl_options.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "ctl_files.hpp"
#include "ctl_report.hpp"
#include "support/temp_folder.hpp"

namespace k42::ctl {
namespace {

TEST(CtlOptions, CommandsAndTheirOptions) {
    const auto load = ParseCtlOptions(
        {"--port", "/dev/ttyUSB0", "--password", "4711", "--timeout", "30", "load", "--force", "car.r8d"});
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
    EXPECT_FALSE(live.options->displayUnits);
    const auto display = ParseCtlOptions({"live", "--units", "display"});
    ASSERT_TRUE(display.options);
    EXPECT_TRUE(display.options->displayUnits);
    EXPECT_FALSE(ParseCtlOptions({"live", "--units", "raw"}).options->displayUnits);
}

// Covers missing and surplus arguments, unknown words, values out of range such as a timeout of 0,
// trailing characters as in 1x, a code of five characters, and options that do not fit together. A
// code and a code file exclude each other, and --units belongs to live.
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
                                               {"--verbose", "dump"},
                                               {"live", "--units", "kelvin"},
                                               {"live", "--units"},
                                               {"dump", "--units", "display"},
                                               {"--port", "", "probe"},
                                               {"--password-file", "", "probe"},
                                               {"--password", "1", "--password-file", "f", "probe"}}) {
        EXPECT_FALSE(ParseCtlOptions(arguments).options) << testing::PrintToString(arguments);
    }
}

class CtlPassword : public testing::Test {
  protected:
    // The path is built from folder, so folder must stay declared before path: members are
    // initialised in the order of their declaration, not of this list.
    CtlPassword() : path(folder / "password") {}
    CtlOptions WithFile(const std::string& content) {
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the options are returned. Binary mode keeps the line ends exactly as the test
        // gives them. A second call replaces the file.
        std::ofstream(path, std::ios::binary) << content;
        CtlOptions options;
        options.passwordFile = path.string();
        return options;
    }
    test::TempFolder folder{"k42ctl-password"};
    std::filesystem::path path;
};

// A null pointer stands for an environment variable that is not set. With no source at all there
// is simply no password.
TEST_F(CtlPassword, TakenFromTheCommandLineElseTheFileElseTheEnvironment) {
    CtlOptions options;
    EXPECT_FALSE(ResolvePassword(options, nullptr).password);
    EXPECT_EQ(ResolvePassword(options, "7788").password, "7788");
    // Only the first line counts, without its carriage return and line feed, and the file wins
    // over the environment. The next check shows that a file without a line end works too.
    EXPECT_EQ(ResolvePassword(WithFile("1234\r\nsecond line\n"), "7788").password, "1234");
    EXPECT_EQ(ResolvePassword(WithFile("ab"), nullptr).password, "ab");
    options.password = "4711";
    EXPECT_EQ(ResolvePassword(options, "7788").password, "4711");
}

TEST_F(CtlPassword, UnreadableFileIsAFileErrorAndABadCodeAUsageError) {
    CtlOptions options;
    options.passwordFile = "/nonexistent/k42-code";
    EXPECT_EQ(ResolvePassword(options, nullptr).exitCode, 5);
    // This device opens without an error but has neither a line end nor an end of file, so the
    // reader has to give up after a limited number of bytes instead of waiting for one.
    options.passwordFile = "/dev/zero";
    EXPECT_EQ(ResolvePassword(options, nullptr).exitCode, 5);
    // The file could be read here, so a code that is too long or an empty first line counts as
    // wrong usage (2) and not as a file error (5).
    EXPECT_EQ(ResolvePassword(WithFile("12345\n"), nullptr).exitCode, 2);
    EXPECT_EQ(ResolvePassword(WithFile("\n1234"), nullptr).exitCode, 2);
    EXPECT_EQ(ResolvePassword(CtlOptions{}, "").exitCode, 2);
}

TEST(CtlReport, JsonStringsAreAlwaysValidUtf8) {
    struct Case {
        std::string text;
        std::string json;
    };
    for (const Case& c : std::vector<Case>{
             {"/dev/ttyUSB0", "\"/dev/ttyUSB0\""},
             {"A", "\"A\""},
             {"\x80", "\"\\u0080\""},                  // an ECU's letter byte of 0x80
             {"/dev/tty\xe9", "\"/dev/tty\\u00e9\""},  // an 8-bit port name
             {"\xc3\xa9", "\"\xc3\xa9\""},             // valid UTF-8 passes through
             {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
             {"\xc3", "\"\\u00c3\""},                                   // a cut sequence
             {"\xc0\xaf", "\"\\u00c0\\u00af\""},                        // an overlong form
             {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // a surrogate
             {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // beyond U+10FFFF
             {std::string("q\"\\\x01", 4), "\"q\\\"\\\\\\u0001\""},
         }) {
        EXPECT_EQ(JsonString(c.text), c.json) << c.json;
    }
    FirmwareVersion fw{3, 1, static_cast<char>(0xFF)};
    EXPECT_EQ(ProbeJson("/dev/x", fw, {1, 0}, false),
              "{\"port\":\"/dev/x\",\"fw\":{\"major\":3,\"minor\":1,\"letter\":\"\\u00ff\"},"
              "\"hw\":{\"major\":1,\"minor\":0},\"locked\":false}");
}

// The ECU side keeps its default sections, so each byte set in the file is a difference. The two
// marked as padding and never written must not appear in the list.
TEST(CtlReport, DifferencesNameTheFieldsAndSkipNeverWrittenBytes) {
    EcuSections file, ecu;
    file.recordA.Set(RecordA::switchTemperature, 40);
    file.recordA.bytes[9] = 7;    // padding
    file.recordD.bytes[17] = 30;  // idleDriveCorrection, never written
    file.map.setCell(5, 3, 99);
    // The axis value takes two bytes, low byte first, and they are compared one at a time: 12000 =
    // 46 * 256 + 224. That is why timeAxis[8] is named twice in the expected lines.
    file.map.setTimeAxis(8, 12000);
    const auto lines = DownloadDifferences(file, ecu);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "recordA.switchTemperature: file 40, ECU 0", "map.timeAxis[8]: file 224, ECU 0",
                         "map.timeAxis[8]: file 46, ECU 0", "map.cell[column 5, row 3]: file 99, ECU 0"}));
}

// Values are printed as they are held, without conversion: the missing gas sensor shows as -128
// and the status bits 0x21 as decimal 33.
TEST(CtlReport, LiveRowInRawUnits) {
    LiveData live;
    live.petrolTime = {3450, 3460, 3470, 3480};
    live.engineSpeed = 850;
    live.reducerTemp = -10;
    live.gasTemp = LiveData::kNoGasSensor;
    live.statusBits = 0x21;
    EXPECT_EQ(LiveCsvRow(200, live), "200,3450,3460,3470,3480,0,0,0,0,850,-10,-128,0,0,0,33");
}

TEST(CtlOptions, DiffTakesOneOrTwoFilesAndRestoreNone) {
    const auto one = ParseCtlOptions({"diff", "car.r8d"});
    ASSERT_TRUE(one.options) << one.error;
    EXPECT_EQ(one.options->command, CtlCommand::Diff);
    EXPECT_FALSE(one.options->otherFile);
    const auto two = ParseCtlOptions({"diff", "car.r8d", "other.r8d"});
    ASSERT_TRUE(two.options) << two.error;
    EXPECT_EQ(two.options->file, "car.r8d");
    EXPECT_EQ(*two.options->otherFile, "other.r8d");
    EXPECT_FALSE(ParseCtlOptions({"diff"}).options);
    EXPECT_FALSE(ParseCtlOptions({"diff", "a", "b", "c"}).options);
    // The second file is accepted for diff only; load with two files stays a usage error.
    EXPECT_FALSE(ParseCtlOptions({"load", "a", "b"}).options);
    ASSERT_TRUE(ParseCtlOptions({"restore"}).options);
    EXPECT_FALSE(ParseCtlOptions({"restore", "a"}).options);
}

TEST(CtlDiff, TwoFilesExitZeroWhenEqualOneWhenTheyDifferFiveForABadFile) {
    const test::TempFolder folder("k42ctl-diff");
    EcuSections sections;
    // The stored value counts in steps of 20 rpm: 75 is shown as 1500 and, further down, 90 as
    // 1800.
    sections.recordA.Set(RecordA::switchRpm, 75);
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        WriteFileBytes(folder / name, bytes);
        return (folder / name).string();
    };
    const std::string car = write("car.r8d", EncodeConfigFile({3, 1, 'A'}, sections));
    // The files written from here on all hold 90, so faster.r8d and minor.r8d differ in nothing
    // but the minor version, and older.r8d has another major version.
    sections.recordA.Set(RecordA::switchRpm, 90);
    const std::string faster = write("faster.r8d", EncodeConfigFile({3, 1, 'A'}, sections));
    const std::string older = write("older.r8d", EncodeConfigFile({2, 1, 'A'}, sections));
    const std::string otherMinor = write("minor.r8d", EncodeConfigFile({3, 0, 'A'}, sections));
    const std::string shortFile = write("short.r8d", {3, 1, 'A', 13, 0, 10, 0, 1, 2});

    const MessageTexts messages;
    // Returns the exit code, the printed differences and whether the error stream stayed empty, so
    // that one comparison covers all three.
    const auto diff = [&](const std::string& left, const std::string& right) {
        std::ostringstream out;
        std::ostringstream err;
        const int code = DiffFiles(left, right, messages, out, err);
        return std::tuple(code, out.str(), err.str().empty());
    };
    EXPECT_EQ(diff(car, car), std::tuple(0, std::string(), true));
    EXPECT_EQ(diff(car, faster),
              std::tuple(1, std::string("Parameters: Engine speed: 1500 -> 1800\n"), true));
    EXPECT_EQ(std::get<0>(diff(faster, otherMinor)), 0)
        << "a compare only reads: another minor version is fine";
    // Another major version, a short file, a missing file and a folder all end with 5, a message
    // on the error stream and no partial list of differences.
    for (const std::string& bad : {older, shortFile, (folder / "missing.r8d").string(), folder.string()}) {
        EXPECT_EQ(diff(car, bad), std::tuple(5, std::string(), false)) << bad;
    }
}

}  // namespace
}  // namespace k42::ctl
