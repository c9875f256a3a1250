#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/atomic_file.hpp"
#include "model/ecu_sections.hpp"

namespace k42 {

// The configuration file (*.r8d): 263 bytes, the firmware version of the ECU it was saved from, a line break
// as two UTF-16 code units, then the working values of record A, the reducer table, the gas table, the MAP
// table and record D, byte for byte. No checksum.
struct ConfigFileHeader {
    std::uint8_t fwMajor = 0;
    std::uint8_t fwMinor = 0;
    char fwLetter = 0;
};

inline constexpr std::size_t kConfigFileSize = 263;
inline constexpr std::uint8_t kConfigFileMajor = 3;  // the firmware version this software belongs to
inline constexpr std::uint8_t kConfigFileMinor = 1;

std::vector<std::uint8_t> EncodeConfigFile(const ConfigFileHeader& header, const EcuSections& sections);

// Opening checks the file in this order, and each stage has its own answer for the user.
enum class ConfigFileVersion {
    Matches,
    Damaged,        // fewer than three bytes
    OtherMajor,     // saved by an ECU of another major version: refused
    OtherMinor,     // another minor version: the user decides
};

struct ConfigFileVersionCheck {
    ConfigFileVersion verdict = ConfigFileVersion::Damaged;
    ConfigFileHeader header;
};

ConfigFileVersionCheck CheckConfigFileVersion(std::span<const std::uint8_t> file);

// The blocks of a file whose version was accepted; nothing when the separator is wrong or the file is short.
std::optional<EcuSections> DecodeConfigFileBlocks(std::span<const std::uint8_t> file);

// The path a save writes to: ".r8d" is appended unless the name already ends in exactly ".r8d".
std::string ConfigFileSavePath(const std::string& chosenPath);

// Reads a whole configuration file; nothing when it is not a regular file of at most file_bound::kConfigFile
// bytes or cannot be read.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path);
// Writes a whole file atomically, replacing it; when it cannot be written completely the old file is left
// unchanged and the result says why.
FileWriteResult WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace k42
