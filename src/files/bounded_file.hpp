#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace k42 {

// Every file a program reads is read only when it is a regular file, and never beyond a bound stated for its
// kind: a folder, a device such as /dev/zero, a FIFO that would block the reader forever or a file far larger
// than any real one of its kind is refused with a reason, before or instead of being read.
namespace file_bound {
inline constexpr std::size_t kConfigFile = 64 * 1024;        // *.r8d: 263 bytes
inline constexpr std::size_t kSettingsFile = 64 * 1024;      // Dev.dat, Config.ini, language.ini
inline constexpr std::size_t kLanguageFile = 1024 * 1024;    // Lang/*, Ecod.dat: some thousand texts
inline constexpr std::size_t kFirmwareFile = 8 * 1024 * 1024;  // *.fwg and fwgenc's images: a 64 KiB image
                                                                // as Intel HEX is under 200 KB
}  // namespace file_bound

enum class FileReadError {
    None,
    Missing,     // no such file
    NotRegular,  // a folder, device, FIFO or socket
    TooLarge,    // beyond the bound of its kind
    Unreadable,  // no rights, or a read error
};

struct BoundedFile {
    FileReadError error = FileReadError::None;
    std::vector<std::uint8_t> bytes;
    bool ok() const { return error == FileReadError::None; }
};

// Reads the whole file if it is a regular file of at most maxBytes.
BoundedFile ReadBoundedFile(const std::filesystem::path& path, std::size_t maxBytes);

// A short English reason for the command-line programs, naming the bound when it is the size.
std::string FileReadErrorText(FileReadError error, std::size_t maxBytes);

}  // namespace k42
