#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "calib/vehicle_check.hpp"
#include "files/atomic_file.hpp"

namespace k42 {

// A vehicle check as a text file (documented in docs/vehicle_check_format.md): the line "K42 vehicle check
// 2", then one item a line, "key outcome values", LF line ends, UTF-8. Checks of format 1 (without the ECU's
// hardware version) are still read.
inline constexpr std::string_view kVehicleCheckHeader = "K42 vehicle check";
inline constexpr int kVehicleCheckVersion = 2;
inline constexpr int kOldestVehicleCheckVersion = 1;
// A check is a few hundred bytes; anything much larger is no check of ours.
inline constexpr std::size_t kMaxVehicleCheckFile = 256 * 1024;
// Where the checks are kept, below the working folder.
inline const std::filesystem::path kVehicleCheckFolder = std::filesystem::path("ConfigData") / "Checks";

std::string FormatVehicleCheck(const VehicleCheck& check);

struct ParsedVehicleCheck {
    std::optional<VehicleCheck> check;
    std::string error;  // English, naming the line that was refused
};
ParsedVehicleCheck ParseVehicleCheck(std::string_view text);
ParsedVehicleCheck ReadVehicleCheck(const std::filesystem::path& path);

// The file name of a check taken at this time: "check-2026-12-18-0930.txt", with "-2", "-3" ... when the
// folder already holds one of that minute.
std::filesystem::path NewVehicleCheckPath(const std::filesystem::path& folder, const LocalTime& time);
// Writes the check atomically into the folder (made when missing); the path written or the error.
struct SavedVehicleCheck {
    std::filesystem::path path;
    std::string error;
};
SavedVehicleCheck SaveVehicleCheck(const std::filesystem::path& folder, const VehicleCheck& check);

}  // namespace k42
