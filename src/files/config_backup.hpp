#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/config_file.hpp"

namespace k42 {

// Before a configuration goes into an ECU, what the ECU held is kept as a configuration file in
// ConfigData/Backup, so a wrong file never costs a car its settings. The newest kBackupsKept are kept.
inline constexpr std::size_t kBackupsKept = 50;

struct BackupTime {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const BackupTime&) const = default;
};

// The machine's local time now.
BackupTime BackupTimeNow();

// The backup folder of a working directory: ConfigData/Backup.
std::filesystem::path BackupFolder(const std::filesystem::path& workingDirectory);

// "ecu-2026-12-15_10-20-33-fw3.1A.r8d": sorted by name is sorted by time.
std::string BackupFileName(const BackupTime& time, const ConfigFileHeader& header);
// The time in a backup's name; nothing for a name that is not a backup's.
std::optional<BackupTime> BackupTimeOfName(const std::string& fileName);
// "2026-12-15 10:20:33".
std::string FormatBackupTime(const BackupTime& time);

struct BackupResult {
    std::filesystem::path path;  // the backup written; empty when it could not be
    std::string error;           // why not, in English: the folder or the file and the system's reason
    bool ok() const { return error.empty(); }
};

// Writes the ECU's configuration as a backup file, then removes the backups beyond the newest kBackupsKept.
BackupResult WriteConfigBackup(const std::filesystem::path& workingDirectory, const BackupTime& time,
                               const ConfigFileHeader& header, const EcuSections& ecuImage);

// The backups of the folder, oldest first.
std::vector<std::filesystem::path> ListBackups(const std::filesystem::path& workingDirectory);
std::optional<std::filesystem::path> LatestBackup(const std::filesystem::path& workingDirectory);

}  // namespace k42
