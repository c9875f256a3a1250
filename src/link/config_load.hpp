#pragma once

#include <filesystem>
#include <string>

#include "files/config_backup.hpp"
#include "model/ecu_sections.hpp"

namespace k42 {

class LinkSession;

// Loading a configuration into the ECU: what the ECU holds goes into a backup first, and without that backup
// nothing of the file is sent; then the download starts.
enum class ConfigLoadStart {
    Started,
    BackupFailed,  // the backup's error says why; nothing was sent
    Refused,       // the link refused the download (not all read, or a calibration runs); it told the view
};

struct ConfigLoadResult {
    ConfigLoadStart start = ConfigLoadStart::Refused;
    BackupResult backup;
};

// The car's VIN, when the OBD adapter has read it, is recorded beside the backup (empty: not known). The tie
// only helps find the backup again: a VIN that cannot be recorded stops no download.
ConfigLoadResult BackUpAndLoad(LinkSession& session, const std::filesystem::path& workingDirectory,
                               const EcuSections& blocks, const std::string& vin = {});

}  // namespace k42
