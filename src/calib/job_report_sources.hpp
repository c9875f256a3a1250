#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calib/job_report.hpp"

namespace k42 {

// Where a job report's parts come from: the check files, the library's entry of the checked VIN, the
// configuration of the job (else the one kept beside the after check, else beside the before check), the
// vehicle's previous configuration (else the newest backup written no later than the after check: of those
// the library's entry ties to the vehicle, else of all ConfigData/Backup; else the standard configuration)
// and the recordings of the job.
struct JobReportSources {
    std::filesystem::path workingFolder;
    std::optional<std::filesystem::path> before;
    std::optional<std::filesystem::path> after;
    std::optional<std::filesystem::path> configuration;
    std::optional<std::filesystem::path> previous;
    std::vector<std::filesystem::path> recordings;
    LocalTime date;
};

struct GatheredJobReport {
    std::optional<JobReportInput> input;
    std::string error;  // English, naming the file refused
};

// Reads every part; a part named but unreadable is an error, a part found by default that is missing or
// unreadable is left out. The workshop comes from the working folder's Workshop.ini.
GatheredJobReport GatherJobReport(const JobReportSources& sources);

// The checks kept in a folder of the vehicle checked last, oldest first, at most the newest count of them;
// files that are no checks are passed over.
std::vector<std::filesystem::path> LatestChecksOfOneVehicle(const std::filesystem::path& folder,
                                                            std::size_t count = 2);

}  // namespace k42
