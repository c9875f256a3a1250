#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/bounded_file.hpp"
#include "updater/firmware_record.hpp"

namespace k42 {

// Why a firmware file is refused before anything is sent to the ECU; each has a text of its own that tells
// the fitter what to do.
enum class FirmwareRefusal : std::uint8_t {
    None,
    TooLarge,         // larger than kMaxFirmwareFileBytes: not read at all
    Unreadable,       // it opened but reading it failed
    BadVersionLine,   // line 1 is longer than kMaxVersionLineLength or holds control characters
    NoCheckLine,      // line 2 is not a check line (another kind of file, or a damaged keyword)
    DamagedCheckLine, // line 2 is a check line that does not parse
    OtherFormat,      // a check line of another format version
    NoRecords,        // the check counts no records
    BadRecord,        // a record line that does not decode to one whole Intel HEX record
    ContentMismatch,  // the records or the version line differ from the check
};

// The largest firmware file read (8 MiB): far more than a K42 ECU's image takes, so that any real file fits
// and a wrong file is refused before it is read.
inline constexpr std::size_t kMaxFirmwareFileBytes = file_bound::kFirmwareFile;
inline constexpr std::size_t kMaxVersionLineLength = 64;

// A firmware file (*.fwg): line 1 the version text, line 2 the check, then record lines; every line without a
// record marker is skipped. The whole file is read and checked when it is loaded, so what was checked is
// exactly what gets sent.
//
// Thread: one thread at a time; a worker loads and checks it, the dialog hands it to the receive worker.
class FirmwareFile {
  public:
    static FirmwareFile FromContent(std::string content);

    // Line 1, shown unchanged as the upgrade version.
    const std::string& VersionLine() const { return versionLine_; }

    // The whole check, without moving the reading position: None when the file may be sent.
    FirmwareRefusal Verify() const;

    // The next record line's record; nullopt at the end of the file.
    std::optional<FirmwareRecord> NextRecord();
    // The record NextRecord would give, without moving the reading position (nor the progress).
    std::optional<FirmwareRecord> PeekNextRecord() const;

    // Back to the first record, as when the file was loaded.
    void Rewind() { position_ = recordsStart_; }

    // The bytes read so far × 100 / the file's length, for the progress bar.
    int ProgressPercent() const;

  private:
    explicit FirmwareFile(std::string content);

    // The line at position (without its line end) and the position after it; nullopt at the end.
    std::optional<std::string> ReadLine(std::size_t& position) const;
    // The first record from position on, and the position after its line.
    std::optional<FirmwareRecord> RecordFrom(std::size_t& position) const;

    std::string content_;
    std::string versionLine_;
    std::size_t position_ = 0;
    std::size_t recordsStart_ = 0;
};

// What loading a file gave: a file that does not open is not reported (opened false); a file that opens is
// either taken (file set) or refused with its reason.
struct FirmwareLoad {
    bool opened = false;
    FirmwareRefusal refusal = FirmwareRefusal::None;
    std::optional<FirmwareFile> file;
};

// Opens a regular file, refuses it unread when it is too large, reads it in bounded pieces and checks it.
FirmwareLoad LoadFirmwareFile(const std::filesystem::path& path);

// Why a file was refused, in English, for the command-line tools.
std::string_view DescribeRefusal(FirmwareRefusal refusal);

// Whether a version line may be shown: at most kMaxVersionLineLength bytes, none of them a control character.
bool IsShowableVersionLine(std::string_view line);

}  // namespace k42
