#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/config_file.hpp"

namespace k42 {

// Before a configuration goes into an ECU, what the ECU held is kept as a configuration file in
// ConfigData/Backup, so a wrong file never costs a car its settings. The newest kBackupsKept are kept.
//
// Which backup is newest is not read from the dates in the names: the PC's clock may have been set back,
// backups may come from another PC, and the hour repeated when daylight saving ends names two backups alike.
// The folder keeps the order of writing in a small file of its own (kBackupOrderFile, one line per backup:
// a sequence number and the file's name), so the backup files stay plain 263-byte configuration files that
// every version reads. Backups the order file does not name (written by an earlier version, or copied in)
// count as older than every backup it names, and among themselves go by the dates in their names.
inline constexpr std::size_t kBackupsKept = 50;
inline constexpr const char* kBackupOrderFile = "backup-order.txt";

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

// "ecu-2026-12-15_10-20-33-fw3.1A.r8d": the machine's local time when it was written and the ECU's firmware.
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

// Writes the ECU's configuration as a backup file, records it as the newest, then removes the oldest backups
// beyond kBackupsKept. The backup just written is never one of those removed.
BackupResult WriteConfigBackup(const std::filesystem::path& workingDirectory, const BackupTime& time,
                               const ConfigFileHeader& header, const EcuSections& ecuImage);

// The backups of the folder, oldest first, in the order they were written.
std::vector<std::filesystem::path> ListBackups(const std::filesystem::path& workingDirectory);
// The backup written last.
std::optional<std::filesystem::path> LatestBackup(const std::filesystem::path& workingDirectory);

// What a restore names before it asks: when the backup was written ("2026-12-15 10:20:33", from its name)
// and the firmware of the ECU it was taken from ("3.1A", from its content; empty when it cannot be read).
struct BackupSummary {
    std::string written;
    std::string firmware;
};
BackupSummary SummarizeBackup(const std::filesystem::path& backup);

}  // namespace k42
