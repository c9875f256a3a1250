/*
 * Collects what a job report is built from, starting from a handful of paths, of which many may be
 * absent. GatherJobReport reads the checks first, because the search for a configuration, the
 * library lookup by VIN and the time limit on backups all draw on them. The configuration follows,
 * then the previous one, and the recordings come last since they are measured against the
 * configuration's map. Failures travel as text in the result: a file named by the caller stops the
 * gathering, while one found by default is dropped. LatestChecksOfOneVehicle works apart from this
 * and only chooses check files.
 */
#include "calib/job_report_sources.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "calib/drive_fit.hpp"
#include "calib/vehicle_check_file.hpp"
#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "files/config_library.hpp"
#include "files/settings_files.hpp"
#include "model/standard_configuration.hpp"

namespace k42 {
namespace {

// Either the sections with the firmware text, or an error with both of them empty.
struct ReadConfiguration {
    std::optional<EcuSections> sections;
    std::string firmware;
    std::string error;
};

ReadConfiguration ReadConfigurationFile(const std::filesystem::path& path) {
    const auto bytes = ReadFileBytes(path);
    if (!bytes) return {std::nullopt, {}, path.string() + ": the configuration file cannot be read"};
    // The version is judged before the blocks are decoded, so a damaged file or one of another
    // major version never reaches the decoder.
    const ConfigFileVersionCheck version = CheckConfigFileVersion(*bytes);
    const auto sections =
        version.verdict == ConfigFileVersion::Damaged || version.verdict == ConfigFileVersion::OtherMajor
            ? std::nullopt
            : DecodeConfigFileBlocks(*bytes);
    if (!sections) return {std::nullopt, {}, path.string() + ": not a configuration file this version reads"};
    // Holds at most 15 characters and the terminator; snprintf cuts anything longer. Header values
    // 3, 2 and 'b' give "v3.2b".
    char firmware[16];
    std::snprintf(firmware, sizeof firmware, "v%d.%d%c", version.header.fwMajor, version.header.fwMinor,
                  version.header.fwLetter);
    return {sections, firmware, {}};
}

// The returned text is an error, so an empty optional means success. A path that was not given
// also succeeds and leaves the check empty.
std::optional<std::string> ReadCheck(const std::optional<std::filesystem::path>& path,
                                     std::optional<VehicleCheck>& check) {
    if (!path) return std::nullopt;
    ParsedVehicleCheck parsed = ReadVehicleCheck(*path);
    if (!parsed.check) return parsed.error;
    check = std::move(parsed.check);
    return std::nullopt;
}

// Tuples compare from the left, so the year weighs most, and two times within the same minute are
// equal.
auto TimeKey(const LocalTime& t) {
    return std::tuple(t.year, t.month, t.day, t.hour, t.minute);
}

// The newest of the backups (oldest first) written no later than the minute given (any, without one).
std::optional<std::filesystem::path> PreviousBackup(const std::vector<std::filesystem::path>& backups,
                                                    const std::optional<LocalTime>& notAfter) {
    // Walks from the back because the newest stands last. With a limit of 14:30 a backup of 14:30
    // still qualifies and one of 14:31 does not; a name that yields no time is passed over.
    // Without a limit the last backup is taken whatever its name.
    for (auto backup = backups.rbegin(); backup != backups.rend(); ++backup) {
        if (!notAfter) return *backup;
        const auto written = BackupTimeOfName(backup->filename().string());
        if (written && TimeKey({written->year, written->month, written->day, written->hour,
                                written->minute}) <= TimeKey(*notAfter))
            return *backup;
    }
    return std::nullopt;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The library's entry of the checked vehicle: the newest of the same VIN; none without a VIN read.
std::optional<LibraryEntry> LibraryEntryOfVehicle(const std::filesystem::path& workingFolder,
                                                  const std::optional<VehicleCheck>& check) {
    if (!check || !check->vin.read() || check->vin.value.empty()) return std::nullopt;
    const std::string vin = UpperCase(check->vin.value);
    // Not const, because the matching entry is moved out of this local listing.
    LibraryListing library = ListLibrary(workingFolder);
    for (auto entry = library.entries.rbegin(); entry != library.entries.rend(); ++entry)
        if (UpperCase(entry->vehicle.vin) == vin) return std::move(*entry);
    return std::nullopt;
}

// How many more percent of gas each judged cell asks for.
std::vector<std::optional<double>> MismatchByCell(const std::vector<RecordingRead>& reads,
                                                  const EcuSections& base) {
    // The fit takes pointers into reads, so that vector must stay unchanged until the fit is done.
    std::vector<const RecordingRead*> pointers;
    for (const RecordingRead& read : reads) pointers.push_back(&read);
    const DriveFit fit = FitFromDrives(pointers, base);
    // Every cell starts absent, and one without a fit method stays so instead of showing 0. A
    // ratio of 1.08 becomes 8 percent more gas, 0.95 becomes 5 percent less.
    std::vector<std::optional<double>> mismatch(kMapCellCount);
    for (std::size_t i = 0; i < kMapCellCount; ++i)
        if (fit.cells[i].method != FitMethod::None) mismatch[i] = (fit.cells[i].ratio - 1.0) * 100.0;
    return mismatch;
}

}  // namespace

std::vector<std::filesystem::path> LatestChecksOfOneVehicle(const std::filesystem::path& folder,
                                                            std::size_t count) {
    struct Kept {
        std::filesystem::path path;
        VehicleCheck check;
    };
    std::vector<Kept> kept;
    std::error_code error;
    // With the error code a folder that cannot be opened gives an empty loop, and so an empty
    // result, instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("check-") || !name.ends_with(".txt")) continue;
        ParsedVehicleCheck parsed = ReadVehicleCheck(entry.path());
        if (parsed.check) kept.push_back({entry.path(), std::move(*parsed.check)});
    }
    // By time, then by the name's length, so that "-2" follows the check of the same minute without it.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        // Comparing names alone would put "-2.txt" before ".txt", as '-' sorts before '.'; the
        // length also puts "-10" after "-2".
        const std::string an = a.path.filename().string();
        const std::string bn = b.path.filename().string();
        return std::tuple(TimeKey(a.check.time), an.size(), an) <
               std::tuple(TimeKey(b.check.time), bn.size(), bn);
    });
    std::vector<std::filesystem::path> chosen;
    if (kept.empty()) return chosen;
    // Refers into kept, which must not change from here on.
    const ObdItem<std::string>& vin = kept.back().check.vin;
    // Goes from newest to oldest and inserts at the front, so the result is oldest first. With
    // checks A1, B1, A2, A3 of vehicles A and B and a count of 2, it yields A2, A3. If the newest
    // check has no VIN read, it is grouped with the others that have none.
    for (auto k = kept.rbegin(); k != kept.rend() && chosen.size() < count; ++k)
        if (k->check.vin.read() == vin.read() && (!vin.read() || k->check.vin.value == vin.value))
            chosen.insert(chosen.begin(), k->path);
    return chosen;
}

GatheredJobReport GatherJobReport(const JobReportSources& sources) {
    JobReportInput input;
    input.date = sources.date;
    const WorkshopDetails workshop = WorkshopDetails::Read(sources.workingFolder / kWorkshopFile);
    input.workshopName = workshop.name;
    input.workshopAddress = workshop.address;
    if (auto error = ReadCheck(sources.before, input.before)) return {std::nullopt, *error};
    if (auto error = ReadCheck(sources.after, input.after)) return {std::nullopt, *error};

    std::optional<std::filesystem::path> configuration = sources.configuration;
    if (!configuration)
        for (const auto* side : {&sources.after, &sources.before}) {
            // The address tells which source is at hand, so that the path is paired with the check
            // read from it.
            const auto& check = side == &sources.after ? input.after : input.before;
            if (!*side || !check || check->ecuConfiguration.empty()) continue;
            const std::filesystem::path beside = (*side)->parent_path() / check->ecuConfiguration;
            std::error_code error;
            // A file that is not there must not throw: the loop then goes on to the before check.
            if (std::filesystem::is_regular_file(beside, error)) {
                configuration = beside;
                break;
            }
        }
    if (configuration) {
        const ReadConfiguration read = ReadConfigurationFile(*configuration);
        if (!read.sections && sources.configuration) return {std::nullopt, read.error};
        input.configuration = read.sections;
        if (read.sections) input.configurationName = configuration->filename().string();
        // Provisional: a firmware named by a check replaces it below.
        input.ecuFirmware = read.firmware;
    }
    // The after check comes first, and once it names a firmware the before check is not consulted.
    for (const auto& check : {input.after, input.before}) {
        if (!check) continue;
        if (!check->ecuFirmware.empty()) input.ecuFirmware = check->ecuFirmware;
        if (!check->ecuHardware.empty()) input.ecuHardware = check->ecuHardware;
        if (!check->ecuFirmware.empty()) break;
    }

    // The before check serves only when there is no after check, not when the after check lacks a
    // VIN.
    const std::optional<LibraryEntry> entry =
        LibraryEntryOfVehicle(sources.workingFolder, input.after ? input.after : input.before);
    if (entry) input.vehicle = entry->vehicle;

    // The backups the fitter tied to the vehicle tell its previous configuration best; without them the
    // newest backup of the folder stands for it.
    std::optional<std::filesystem::path> previous = sources.previous;
    if (!previous) {
        // Only an after check sets a limit, which keeps out backups written once it had been
        // taken.
        const std::optional<LocalTime> notAfter =
            input.after ? std::optional(input.after->time) : std::optional<LocalTime>();
        if (entry) previous = PreviousBackup(BackupsOfEntry(sources.workingFolder, *entry), notAfter);
        // Also reached when the entry has backups but none early enough.
        if (!previous) previous = PreviousBackup(ListBackups(sources.workingFolder), notAfter);
    }
    if (previous) {
        const ReadConfiguration read = ReadConfigurationFile(*previous);
        if (!read.sections && sources.previous) return {std::nullopt, read.error};
        input.previous = read.sections;
        if (read.sections) input.previousName = previous->filename().string();
    }
    // Covers a default backup that could not be read as well as none found, so a successful result
    // always has something to compare with.
    if (!input.previous) {
        input.previous = StandardConfiguration();
        input.previousIsStandard = true;
    }

    std::vector<RecordingRead> reads;
    for (const std::filesystem::path& path : sources.recordings) {
        RecordingRead read = ReadRecording(path);
        if (!read.ok())
            return {std::nullopt, path.string() + ": not a recording this version reads" +
                                      (read.badLine ? " (line " + std::to_string(read.badLine) + ")" : "")};
        // The summary needs some grid even without a configuration. The const reference keeps the
        // table alive should the expression yield a temporary.
        const MapTable& grid = input.configuration ? input.configuration->map : DefaultMapTable();
        input.recordings.push_back({path.filename().string(), SummariseDrive(read, grid)});
        // Moved only after the summary has been made from it.
        reads.push_back(std::move(read));
    }
    // The default table is enough for a summary but not for judging mismatch: without a
    // configuration the vector stays empty.
    if (!reads.empty() && input.configuration)
        input.mismatchByCell = MismatchByCell(reads, *input.configuration);
    return {std::move(input), {}};
}

}  // namespace k42
