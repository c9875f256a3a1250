#include "files/config_backup.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>
#include <system_error>
#include <tuple>

#include "files/atomic_file.hpp"
#include "files/backup_vin.hpp"
#include "files/bounded_file.hpp"

namespace k42 {

namespace {

constexpr const char* kPrefix = "ecu-";
constexpr const char* kExtension = ".r8d";

bool IsBackupName(const std::string& name) {
    return BackupTimeOfName(name).has_value();
}

// The order of writing: a backup's file name and its sequence number, the highest the newest.
using BackupOrder = std::map<std::string, std::uint64_t>;

BackupOrder ReadBackupOrder(const std::filesystem::path& folder) {
    BackupOrder order;
    const BoundedFile file = ReadBoundedFile(folder / kBackupOrderFile, file_bound::kSettingsFile);
    std::istringstream lines(std::string(file.bytes.begin(), file.bytes.end()));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::uint64_t sequence = 0;
        std::string name;
        std::string rest;
        // Only a backup's own name, never a path: the order file cannot point anywhere else.
        if (fields >> sequence >> name && !(fields >> rest) && IsBackupName(name) &&
            std::filesystem::path(name).filename().string() == name)
            order[name] = sequence;
    }
    return order;
}

FileWriteResult WriteBackupOrder(const std::filesystem::path& folder, const BackupOrder& order) {
    std::string text;
    for (const auto& [name, sequence] : order) text += std::to_string(sequence) + " " + name + "\r\n";
    return WriteFileAtomically(folder / kBackupOrderFile, text);
}

// The backup files of the folder, oldest first: those the order does not name by the dates in their names
// (and the number a second backup within the same second carries), then those it names by their sequence.
std::vector<std::filesystem::path> OrderedBackups(const std::filesystem::path& folder,
                                                  const BackupOrder& order) {
    std::vector<std::filesystem::path> backups;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && IsBackupName(entry.path().filename().string()))
            backups.push_back(entry.path());
    const auto key = [&order](const std::filesystem::path& backup) {
        const std::string name = backup.filename().string();
        const auto sequence = order.find(name);
        const BackupTime t = *BackupTimeOfName(name);
        return std::tuple(sequence != order.end(), sequence != order.end() ? sequence->second : 0, t.year,
                          t.month, t.day, t.hour, t.minute, t.second, name.size(), name);
    };
    std::sort(backups.begin(), backups.end(),
              [&key](const auto& left, const auto& right) { return key(left) < key(right); });
    return backups;
}

}  // namespace

BackupTime BackupTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::filesystem::path BackupFolder(const std::filesystem::path& workingDirectory) {
    return workingDirectory / "ConfigData" / "Backup";
}

std::string BackupFileName(const BackupTime& time, const ConfigFileHeader& header) {
    // The version letter is a byte of the ECU's reply: only a letter or digit goes into a file name.
    const auto letter = static_cast<unsigned char>(header.fwLetter);
    const std::string suffix = std::isalnum(letter) ? std::string(1, static_cast<char>(letter)) : "";
    char name[96];
    std::snprintf(name, sizeof name, "%s%04d-%02d-%02d_%02d-%02d-%02d-fw%d.%d%s%s", kPrefix, time.year,
                  time.month, time.day, time.hour, time.minute, time.second, header.fwMajor, header.fwMinor,
                  suffix.c_str(), kExtension);
    return name;
}

std::optional<BackupTime> BackupTimeOfName(const std::string& fileName) {
    BackupTime time;
    int consumed = 0;
    if (std::sscanf(fileName.c_str(), "ecu-%4d-%2d-%2d_%2d-%2d-%2d-fw%n", &time.year, &time.month, &time.day,
                    &time.hour, &time.minute, &time.second, &consumed) != 6 ||
        consumed == 0 || !fileName.ends_with(kExtension))
        return std::nullopt;
    return time;
}

std::string FormatBackupTime(const BackupTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return text;
}

BackupResult WriteConfigBackup(const std::filesystem::path& workingDirectory, const BackupTime& time,
                               const ConfigFileHeader& header, const EcuSections& ecuImage) {
    const std::filesystem::path folder = BackupFolder(workingDirectory);
    if (auto problem = PrepareOwnFolder(folder)) return {{}, *problem};
    std::error_code error;
    std::filesystem::path path = folder / BackupFileName(time, header);
    // Two downloads within one second (or the same second again, after the clock was set back) keep both.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(path, error)); ++n) {
        std::string name = BackupFileName(time, header);
        name.insert(name.size() - std::string(kExtension).size(), "-" + std::to_string(n));
        path = folder / name;
    }
    if (const FileWriteResult written = WriteFileBytes(path, EncodeConfigFile(header, ecuImage)); !written)
        return {{}, written.error};
    // A car's VIN left by an earlier backup of this name (removed since) does not belong to this one.
    std::filesystem::remove(BackupVinFile(path), error);

    BackupOrder order = ReadBackupOrder(folder);
    std::uint64_t newest = 0;
    for (const auto& [name, sequence] : order) newest = std::max(newest, sequence);
    order[path.filename().string()] = newest + 1;
    std::vector<std::filesystem::path> backups = OrderedBackups(folder, order);
    std::vector<std::filesystem::path> removed;
    for (std::size_t i = 0; backups.size() - removed.size() > kBackupsKept && i < backups.size(); ++i)
        if (backups[i] != path) removed.push_back(backups[i]);
    BackupOrder kept;
    for (const std::filesystem::path& backup : backups) {
        const std::string name = backup.filename().string();
        if (std::find(removed.begin(), removed.end(), backup) == removed.end() && order.count(name))
            kept[name] = order[name];
    }
    // Without its place in the order the new backup might not be the one a restore takes: then nothing is
    // removed, and the caller hears of it.
    if (const FileWriteResult written = WriteBackupOrder(folder, kept); !written) return {{}, written.error};
    for (const std::filesystem::path& backup : removed) {
        std::filesystem::remove(backup, error);
        std::filesystem::remove(BackupVinFile(backup), error);
    }
    return {path, {}};
}

std::vector<std::filesystem::path> ListBackups(const std::filesystem::path& workingDirectory) {
    const std::filesystem::path folder = BackupFolder(workingDirectory);
    return OrderedBackups(folder, ReadBackupOrder(folder));
}

std::optional<std::filesystem::path> LatestBackup(const std::filesystem::path& workingDirectory) {
    const std::vector<std::filesystem::path> backups = ListBackups(workingDirectory);
    if (backups.empty()) return std::nullopt;
    return backups.back();
}

BackupSummary SummarizeBackup(const std::filesystem::path& backup) {
    BackupSummary summary;
    if (const auto time = BackupTimeOfName(backup.filename().string()))
        summary.written = FormatBackupTime(*time);
    const auto bytes = ReadFileBytes(backup);
    if (!bytes || bytes->size() < 3) return summary;
    const ConfigFileVersionCheck version = CheckConfigFileVersion(*bytes);
    const auto letter = static_cast<unsigned char>(version.header.fwLetter);
    summary.firmware = std::to_string(version.header.fwMajor) + "." + std::to_string(version.header.fwMinor);
    if (std::isalnum(letter)) summary.firmware += static_cast<char>(letter);
    return summary;
}

}  // namespace k42
