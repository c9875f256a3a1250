#include "files/config_backup.hpp"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <tuple>

namespace k42 {

namespace {

constexpr const char* kPrefix = "ecu-";
constexpr const char* kExtension = ".r8d";

bool IsBackupName(const std::string& name) { return BackupTimeOfName(name).has_value(); }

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
    std::snprintf(name, sizeof name, "%s%04d-%02d-%02d_%02d-%02d-%02d-fw%d.%d%s%s", kPrefix, time.year, time.month,
                  time.day, time.hour, time.minute, time.second, header.fwMajor, header.fwMinor, suffix.c_str(),
                  kExtension);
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
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

BackupResult WriteConfigBackup(const std::filesystem::path& workingDirectory, const BackupTime& time,
                               const ConfigFileHeader& header, const EcuSections& ecuImage) {
    const std::filesystem::path folder = BackupFolder(workingDirectory);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return {{}, "cannot create the folder " + folder.string() + ": " + error.message()};
    std::filesystem::path path = folder / BackupFileName(time, header);
    // Two downloads within one second keep both backups.
    for (int n = 2; std::filesystem::exists(path, error); ++n) {
        std::string name = BackupFileName(time, header);
        name.insert(name.size() - std::string(kExtension).size(), "-" + std::to_string(n));
        path = folder / name;
    }
    errno = 0;
    if (!WriteFileBytes(path, EncodeConfigFile(header, ecuImage))) {
        const int reason = errno;
        return {{}, "cannot write " + path.string() + ": " +
                        (reason != 0 ? std::generic_category().message(reason) : "the file was not written completely")};
    }

    const std::vector<std::filesystem::path> backups = ListBackups(workingDirectory);
    for (std::size_t i = 0; i + kBackupsKept < backups.size(); ++i) std::filesystem::remove(backups[i], error);
    return {path, {}};
}

std::vector<std::filesystem::path> ListBackups(const std::filesystem::path& workingDirectory) {
    std::vector<std::filesystem::path> backups;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(BackupFolder(workingDirectory), error))
        if (entry.is_regular_file(error) && IsBackupName(entry.path().filename().string()))
            backups.push_back(entry.path());
    // By time, then by the number a second backup within the same second carries ("-2" .. "-10").
    std::sort(backups.begin(), backups.end(), [](const auto& left, const auto& right) {
        const std::string l = left.filename().string();
        const std::string r = right.filename().string();
        const BackupTime lt = *BackupTimeOfName(l);
        const BackupTime rt = *BackupTimeOfName(r);
        const auto key = [](const BackupTime& t) {
            return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
        };
        return std::tuple(key(lt), l.size(), l) < std::tuple(key(rt), r.size(), r);
    });
    return backups;
}

std::optional<std::filesystem::path> LatestBackup(const std::filesystem::path& workingDirectory) {
    const std::vector<std::filesystem::path> backups = ListBackups(workingDirectory);
    if (backups.empty()) return std::nullopt;
    return backups.back();
}

}  // namespace k42
