#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace k42 {

// Every file the programs write (settings, configuration files, backups, language choice) is written whole
// or not at all: the bytes go to a new temporary file beside the target, reach the disk, and only then
// replace the target in one rename. A failure at any point (a full disk, no rights) leaves the target as it
// was. The temporary file is created exclusively under a name nobody can foresee and never through a link,
// so a link planted in the folder cannot redirect the write; a link standing at the target's own name is
// replaced by the new file, and what it pointed to stays untouched.
struct FileWriteResult {
    std::string error;       // empty when written; else the file and the system's reason, in English
    bool nameTaken = false;  // a new file only: something already stands at the name, which stays untouched
    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
};

FileWriteResult WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
FileWriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view text);

// Writes a file that must not exist yet, the same careful way, and never replaces anything: when another
// writer (or a link) got to the name first, the result says nameTaken. Two programs choosing names at the
// same time can so never write over each other's file.
FileWriteResult WriteNewFileAtomically(const std::filesystem::path& target,
                                       std::span<const std::uint8_t> bytes);
FileWriteResult WriteNewFileAtomically(const std::filesystem::path& target, std::string_view text);

// Makes a folder the programs keep their own files in (the backups, the library) when it is missing. Refused,
// with the reason, when a link or anything but a folder stands at its name: every file would be written, and
// old backups removed, wherever it points.
std::optional<std::string> PrepareOwnFolder(const std::filesystem::path& folder);

// What the writer puts between the target's name and its random part: "language.ini.k42tmp-3f9c0a..."
inline constexpr std::string_view kWriterTemporaryMark = ".k42tmp-";

// Whether a file name is one of the writer's temporary files (or, in the backup folder, one left by the
// writer of earlier versions, "<backup name>.tmp").
bool IsWriterTemporaryName(std::string_view fileName);

// Removes the temporary files a killed process left in a folder the programs write: only regular files with
// the writer's names, never through a link, never in a subfolder, and none written in the last minute
// (another program may be writing it). Returns how many were removed.
std::size_t RemoveWriterLeftovers(const std::filesystem::path& folder);

}  // namespace k42
