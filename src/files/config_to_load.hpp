#pragma once

#include <filesystem>
#include <optional>

#include "files/bounded_file.hpp"
#include "files/config_file.hpp"

namespace k42 {

// A configuration file read and judged once for loading or comparing: whether it reads, whether its version
// fits this ECU, whether its blocks decode; the fitter is told in that order. The caller decides what to do
// with a file of another minor version (K42 asks, k42ctl wants --force) before it looks at the blocks.
struct ConfigToLoad {
    FileReadError readError = FileReadError::None;
    ConfigFileVersion verdict = ConfigFileVersion::Damaged;
    ConfigFileHeader header;
    std::optional<EcuSections> blocks;  // for Matches and OtherMinor, when they decode
    bool read() const { return readError == FileReadError::None; }
};

ConfigToLoad ReadConfigToLoad(const std::filesystem::path& path);

}  // namespace k42
