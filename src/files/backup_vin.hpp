#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "files/atomic_file.hpp"

namespace k42 {

// The car a backup was taken from, when the OBD adapter had read its VIN: kept in a small file beside the
// backup ("ecu-2026-12-18_09-12-40-fw3.1A.vin" beside "ecu-2026-12-18_09-12-40-fw3.1A.r8d") holding the VIN
// on one line, so the backup itself stays the plain configuration file every version reads and stays where it
// is. The library lists the backups of a vehicle by it.
std::filesystem::path BackupVinFile(const std::filesystem::path& backup);

// Records the VIN beside the backup; a VIN that is not 1 to 17 letters and digits is refused.
FileWriteResult RecordBackupVin(const std::filesystem::path& backup, const std::string& vin);

// The VIN recorded beside the backup; nothing when none is, or what stands there is no VIN or a link.
std::optional<std::string> ReadBackupVin(const std::filesystem::path& backup);

}  // namespace k42
