/*
 * Checks the report command of ctl, first its command line and then the content of a prepared
 * report. The command-line test covers finding the command word, collecting repeated options and
 * the error texts. The other test builds a working folder with a language, a saved vehicle check
 * and a library entry, has the report prepared for a fixed time, and searches its text lines for
 * words that can only be right if these pieces were brought together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "calib/vehicle_check_file.hpp"
#include "ctl_job_report.hpp"
#include "files/config_file.hpp"
#include "files/config_library.hpp"
#include "files/language_texts.hpp"
#include "model/standard_configuration.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

TEST(K42ctlReport, CommandLines) {
    EXPECT_TRUE(ctl::IsReportCommand({"report", "--out", "a.pdf"}));
    // The first "report" is the value of --check and the second is the command. In the next line
    // "report" is the value of --out, so the command there is "summary".
    EXPECT_TRUE(ctl::IsReportCommand({"--check", "report", "report", "--out", "a.pdf"}));
    EXPECT_FALSE(ctl::IsReportCommand({"--out", "report", "summary", "x.csv"}));
    EXPECT_FALSE(ctl::IsReportCommand({"obd", "check"}));

    const auto full = ctl::ParseReportOptions({"report", "--check", "b.txt", "--check", "a.txt", "--config",
                                               "job.r8d", "--previous", "old.r8d", "--recording", "1.csv",
                                               "--recording", "2.csv", "--out", "job.pdf"});
    ASSERT_TRUE(full.options) << full.error;
    // Repeated options keep the order of the command line: "b.txt" stays ahead of "a.txt", with no
    // sorting.
    EXPECT_EQ(full.options->checks, (std::vector<std::string>{"b.txt", "a.txt"}));
    EXPECT_EQ(full.options->configuration, "job.r8d");
    EXPECT_EQ(full.options->previous, "old.r8d");
    EXPECT_EQ(full.options->recordings, (std::vector<std::string>{"1.csv", "2.csv"}));
    EXPECT_EQ(full.options->outFile, "job.pdf");
    const auto bare = ctl::ParseReportOptions({"report", "--out", "job.pdf"});
    ASSERT_TRUE(bare.options);
    EXPECT_TRUE(bare.options->checks.empty());
    EXPECT_FALSE(bare.options->configuration);

    // The error is a fragment that the parser's message must contain, so the wording around it is
    // free to change.
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    for (const Case& c : std::vector<Case>{
             {{"report"}, "needs --out"},
             {{"report", "--out"}, "--out needs a file"},
             {{"report", "--out", ""}, "--out needs a file"},
             {{"report", "--check", "1", "--check", "2", "--check", "3", "--out", "o"}, "at most two"},
             {{"report", "extra", "--out", "o"}, "unexpected extra"}}) {
        const auto parsed = ctl::ParseReportOptions(c.arguments);
        EXPECT_FALSE(parsed.options) << c.error;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// k42ctl report in the folder's language: the library's data of the checked car, the standard configuration
// when no backup was kept, values in the page's words.
TEST(K42ctlReport, TellsTheLibrarysVehicleInTheFoldersLanguage) {
    test::TempFolder folder("k42ctl-report");
    // copy_file does not create folders, so Lang has to exist before the copy.
    std::filesystem::create_directories(folder.path() / "Lang");
    std::filesystem::copy_file(std::filesystem::path(K42_SOURCE_DIR) / "demo/workdir/Lang/Chinese.lng",
                               folder.path() / "Lang" / "Chinese.lng");
    ASSERT_TRUE(WriteLanguageSelection(folder.path(), "Chinese.lng").ok());
    VehicleCheck check;
    check.vin = {ObdOutcome::Read, "VK42SMLTD00004242"};
    check.time = {2026, 12, 18, 11, 0};
    ASSERT_TRUE(SaveVehicleCheck(folder.path() / kVehicleCheckFolder, check).error.empty());
    EcuSections job = StandardConfiguration();
    // 7 is binary 111, three cylinders. The standard configuration has four, which gives the "3缸
    // 4缸" line expected below.
    job.recordA.Set(RecordA::cylinderMask, 7);
    VehicleData vehicle;
    vehicle.date = "2026-12-18 09:30";
    vehicle.firmware = "3.1A";
    vehicle.make = "Škoda";
    // The same VIN in the check and in the library entry marks both as one car. The make is given
    // to the entry alone, so finding it in the report shows that the library was consulted.
    vehicle.vin = check.vin.value;
    ASSERT_TRUE(AddToLibrary(folder.path(), EncodeConfigFile({3, 1, 'A'}, job), vehicle).entry);
    ASSERT_TRUE(WriteFileBytes(folder.path() / "job.r8d", EncodeConfigFile({3, 1, 'A'}, job)).ok());

    ctl::ReportCtlOptions options;
    options.configuration = (folder.path() / "job.r8d").string();
    options.outFile = "job.pdf";
    std::ostringstream err;
    // The time is passed in, an hour after the saved check, so the result does not depend on the
    // day the test runs.
    const auto report = ctl::PrepareJobReport(options, folder.path(), {2026, 12, 18, 12, 0}, err);
    ASSERT_TRUE(report) << err.str();
    const std::vector<std::string> lines = ReportTextLines(*report);
    // Looks for the text anywhere within a line, so indentation and neighbouring columns do not
    // matter.
    const auto holds = [&lines](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // In turn: the make under its Chinese label, the sentence that no earlier configuration of
    // this controller was found, and the changed cylinder count with the standard value beside it.
    for (const char* text : {"品牌: Škoda", "没有找到该控制器以前的配置", "* 气缸数量 3缸 4缸"})
        EXPECT_TRUE(holds(text)) << text;
}

}  // namespace
}  // namespace k42
