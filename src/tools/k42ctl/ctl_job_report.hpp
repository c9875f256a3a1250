#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "calib/job_report.hpp"

namespace k42::ctl {

// report: the job report as a PDF, from files alone (no port).
struct ReportCtlOptions {
    std::vector<std::string> checks;  // --check BEFORE [--check AFTER]; none: the last two of one vehicle
    std::optional<std::string> configuration;  // --config FILE.r8d
    std::optional<std::string> previous;       // --previous FILE.r8d
    std::vector<std::string> recordings;       // --recording FILE, repeated
    std::string outFile;                       // --out FILE.pdf
};

struct ParsedReportOptions {
    std::optional<ReportCtlOptions> options;
    std::string error;
};

// Whether the command line asks for the job report ("report" as the command).
bool IsReportCommand(const std::vector<std::string>& arguments);
ParsedReportOptions ParseReportOptions(const std::vector<std::string>& arguments);

// The report of the working folder's files in the language language.ini names; nothing, with the reason on
// err, when a file named is refused. The files named are relative to the folder k42ctl was started in.
std::optional<JobReport> PrepareJobReport(const ReportCtlOptions& options,
                                          const std::filesystem::path& workingFolder, const LocalTime& now,
                                          std::ostream& err);

extern const char* const kReportUsage;

}  // namespace k42::ctl
