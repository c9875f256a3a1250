/*
 * Saves the session's image of the ECU, not the blocks to be loaded, and then asks the session to
 * start the download.
 */
#include "link/config_load.hpp"

#include "files/backup_vin.hpp"
#include "link/link_session.hpp"

namespace k42 {

ConfigLoadResult BackUpAndLoad(LinkSession& session, const std::filesystem::path& workingDirectory,
                               const EcuSections& blocks, const std::string& vin) {
    ConfigLoadResult result;
    const FirmwareVersion& fw = session.firmware();
    result.backup = WriteConfigBackup(workingDirectory, BackupTimeNow(), {fw.major, fw.minor, fw.letter},
                                      session.ecuImage());
    if (!result.backup.ok()) {
        result.start = ConfigLoadStart::BackupFailed;
        return result;
    }
    if (!vin.empty()) RecordBackupVin(result.backup.path, vin);
    // The session checks its own conditions only here, so a refused download still leaves its
    // backup on disk.
    result.start = session.StartConfigDownload(blocks) ? ConfigLoadStart::Started : ConfigLoadStart::Refused;
    return result;
}

}  // namespace k42
