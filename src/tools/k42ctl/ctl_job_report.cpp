/*
 * Parses the report command and gathers what the job report is built from. IsReportCommand
 * recognises the command line, ParseReportOptions turns it into options or an error text, and
 * PrepareJobReport maps the options to a JobReportSources, has it gathered and builds the report
 * in the selected language. Writing the PDF to outFile is left to the caller.
 */
#include "ctl_job_report.hpp"

#include <ostream>

#include "calib/job_report_sources.hpp"
#include "calib/report_language.hpp"
#include "calib/vehicle_check_file.hpp"
#include "files/language_file.hpp"
#include "files/language_texts.hpp"

namespace k42::ctl {

const char* const kReportUsage =
    "usage: k42ctl report [--check BEFORE] [--check AFTER] [--config FILE.r8d] [--previous FILE.r8d]\n"
    "                     [--recording FILE]... --out FILE.pdf [--workdir DIR]\n";

// The first argument that is neither an option nor the value of a listed option decides: "--out
// a.pdf report" gives true.
bool IsReportCommand(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--check" || arg == "--config" || arg == "--previous" || arg == "--recording" ||
            arg == "--out") {
            // Steps over the option's value, so a file that happens to be named "report" is not
            // taken for the command.
            ++i;
            continue;
        }
        if (arg.starts_with("--")) continue;
        return arg == "report";
    }
    return false;
}

ParsedReportOptions ParseReportOptions(const std::vector<std::string>& arguments) {
    ReportCtlOptions options;
    bool command = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--check" || arg == "--config" || arg == "--previous" || arg == "--recording" ||
            arg == "--out") {
            // An empty value is refused like a missing one, so an empty outFile after the loop can
            // only mean that --out was not given.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return {std::nullopt, arg + " needs a file"};
            const std::string& value = arguments[++i];
            if (arg == "--check") {
                if (options.checks.size() == 2)
                    return {std::nullopt, "report takes at most two --check files"};
                options.checks.push_back(value);
            } else if (arg == "--recording") {
                options.recordings.push_back(value);
            } else {
                // emplace() creates an empty string in the optional and returns a reference to it,
                // so one assignment serves the three options. A repeated option replaces its
                // earlier value.
                auto& slot = arg == "--out"      ? options.outFile
                             : arg == "--config" ? options.configuration.emplace()
                                                 : options.previous.emplace();
                slot = value;
            }
        } else if (arg == "report" && !command) {
            command = true;
        } else {
            return {std::nullopt, "unexpected " + arg + " for report"};
        }
    }
    if (options.outFile.empty()) return {std::nullopt, "report needs --out FILE.pdf"};
    return {options, {}};
}

std::optional<JobReport> PrepareJobReport(const ReportCtlOptions& options,
                                          const std::filesystem::path& workingFolder, const LocalTime& now,
                                          std::ostream& err) {
    JobReportSources sources;
    sources.workingFolder = workingFolder;
    sources.date = now;
    std::vector<std::filesystem::path> checks(options.checks.begin(), options.checks.end());
    // The search runs only without --check. If it finds nothing, before and after both stay unset.
    if (checks.empty()) checks = LatestChecksOfOneVehicle(workingFolder / kVehicleCheckFolder);
    // One check alone is the state after the job.
    if (checks.size() == 1) sources.after = checks[0];
    // The order of the files decides their role: the first is the state before the job, the second
    // the state after it.
    if (checks.size() == 2) sources.before = checks[0], sources.after = checks[1];
    if (options.configuration) sources.configuration = *options.configuration;
    if (options.previous) sources.previous = *options.previous;
    sources.recordings.assign(options.recordings.begin(), options.recordings.end());
    const GatheredJobReport gathered = GatherJobReport(sources);
    if (!gathered.input) {
        err << "k42ctl: " << gathered.error << '\n';
        return std::nullopt;
    }
    const LanguageSelection selection = ReadLanguageSelection(workingFolder);
    const auto file = ReadConfiguratorLanguage(LanguageFilePath(workingFolder, selection.fileName));
    // A language file that cannot be read does not stop the report; ReportLanguageFrom then gets
    // an empty set of values.
    const ReportLanguage language = ReportLanguageFrom(file ? file->values : decltype(file->values){});
    return BuildJobReport(*gathered.input, language);
}

}  // namespace k42::ctl
