#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/firmware_record.hpp"

namespace k42 {

enum class FirmwareCheckResult {
    Passed,  // the check line matches the records
    Absent,  // no check line: accepted, as the format allows
    Failed,  // damaged or truncated: must not be sent
};

// A firmware file (*.fwg): line 1 the version text, then record lines; every line without a record marker is
// skipped. The whole file is read when it is opened, so what was checked is exactly what gets sent.
//
// Thread: one thread at a time; the dialog opens and checks it, then hands it to the receive worker.
class FirmwareFile {
  public:
    // nullopt when the file does not open.
    static std::optional<FirmwareFile> Open(const std::filesystem::path& path);
    static FirmwareFile FromContent(std::string content);

    // Line 1, shown unchanged as the upgrade version.
    const std::string& VersionLine() const { return versionLine_; }

    // Checks the records against the check line, without moving the reading position.
    FirmwareCheckResult Verify() const;

    // The next record line's record; nullopt at the end of the file.
    std::optional<FirmwareRecord> NextRecord();

    // The bytes read so far × 100 / the file's length, for the progress bar.
    int ProgressPercent() const;

  private:
    explicit FirmwareFile(std::string content);

    // The line at position (without its line end) and the position after it; nullopt at the end.
    std::optional<std::string> ReadLine(std::size_t& position) const;

    std::string content_;
    std::string versionLine_;
    std::size_t position_ = 0;
    std::size_t recordsStart_ = 0;
};

}  // namespace k42
