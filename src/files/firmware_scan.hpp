#pragma once

#include <filesystem>
#include <string>

namespace k42 {

// The firmware file offered to the updater when the ECU's firmware is too old: a file "K42_3.1*.fwg" in the
// working directory's Firmware folder, its name matched without regard to case ("k42_3.1a.FWG" too). Of
// several matches the last in name order, again without regard to case, wins. Returns the file name alone,
// as it stands in the folder, or an empty name when none matches.
std::string ScanFirmwareFile(const std::filesystem::path& workingDirectory);

}  // namespace k42
