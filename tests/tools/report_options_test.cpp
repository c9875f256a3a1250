#include <gtest/gtest.h>

#include "ctl_job_report.hpp"

namespace k42 {
namespace {

TEST(K42ctlReport, CommandLines) {
    EXPECT_TRUE(ctl::IsReportCommand({"report", "--out", "a.pdf"}));
    EXPECT_TRUE(ctl::IsReportCommand({"--check", "report", "report", "--out", "a.pdf"}));
    EXPECT_FALSE(ctl::IsReportCommand({"--out", "report", "summary", "x.csv"}));
    EXPECT_FALSE(ctl::IsReportCommand({"obd", "check"}));

    const auto full = ctl::ParseReportOptions({"report", "--check", "b.txt", "--check", "a.txt", "--config",
                                               "job.r8d", "--previous", "old.r8d", "--recording", "1.csv",
                                               "--recording", "2.csv", "--out", "job.pdf"});
    ASSERT_TRUE(full.options) << full.error;
    EXPECT_EQ(full.options->checks, (std::vector<std::string>{"b.txt", "a.txt"}));
    EXPECT_EQ(full.options->configuration, "job.r8d");
    EXPECT_EQ(full.options->previous, "old.r8d");
    EXPECT_EQ(full.options->recordings, (std::vector<std::string>{"1.csv", "2.csv"}));
    EXPECT_EQ(full.options->outFile, "job.pdf");
    const auto bare = ctl::ParseReportOptions({"report", "--out", "job.pdf"});
    ASSERT_TRUE(bare.options);
    EXPECT_TRUE(bare.options->checks.empty());
    EXPECT_FALSE(bare.options->configuration);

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

}  // namespace
}  // namespace k42
