/*
 * Keeps a VIN in a one-line file beside a backup, whose name is the backup's with the extension
 * replaced by ".vin". Recording and reading both apply IsVin, so a file changed by hand is checked
 * again before its text is returned.
 */
#include "files/backup_vin.hpp"

#include <system_error>

#include "files/bounded_file.hpp"
#include "files/library_entry_file.hpp"

namespace k42 {
namespace {

// A VIN of 17 characters and its line end fit easily; a larger file counts as holding no VIN.
constexpr std::size_t kMaxVinFile = 64;

}  // namespace

std::filesystem::path BackupVinFile(const std::filesystem::path& backup) {
    std::filesystem::path file = backup;
    return file.replace_extension(".vin");
}

FileWriteResult RecordBackupVin(const std::filesystem::path& backup, const std::string& vin) {
    if (vin.empty() || !IsVin(vin)) return {"not a VIN: " + vin};
    return WriteFileAtomically(BackupVinFile(backup), vin + "\n");
}

std::optional<std::string> ReadBackupVin(const std::filesystem::path& backup) {
    const std::filesystem::path file = BackupVinFile(backup);
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return std::nullopt;
    const BoundedFile read = ReadBoundedFile(file, kMaxVinFile);
    if (!read.ok()) return std::nullopt;
    std::string text(read.bytes.begin(), read.bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty() || !IsVin(text)) return std::nullopt;
    return text;
}

}  // namespace k42
