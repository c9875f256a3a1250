#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k42 {

// What the fitter knows of the vehicle a configuration belongs to. Every text may hold any Unicode text
// (UTF-8), line breaks only in the notes; an empty text or no number means not known.
struct VehicleData {
    std::string make;
    std::string model;
    std::string engineCode;
    std::string engineSize;  // as the fitter writes it: "1.6", "1598 cm3"
    std::optional<int> cylinders;
    std::string injectorMake;
    std::string reducerMake;
    std::string nozzleSize;  // as the fitter writes it: "1.9 mm"
    std::optional<long long> odometerKm;
    std::string customer;  // the workshop's reference for the customer or the job
    std::string notes;
    std::string date;      // when the configuration was saved, local time: "2026-12-18 09:30"
    std::string firmware;  // of the ECU the configuration belongs to: "3.1A"
    std::string vin;       // the vehicle identification number, when the OBD adapter read it
    // The backups of this vehicle's ECU the fitter tied to it, by their file names in ConfigData/Backup.
    std::vector<std::string> backups;

    bool operator==(const VehicleData&) const = default;
};

// A vehicle file (documented in docs/library_format.md): the line "K42 library entry 1", then one item a
// line, "key value", LF line ends, UTF-8; control characters and backslashes in a value are escaped.
inline constexpr std::string_view kLibraryEntryHeader = "K42 library entry";
inline constexpr int kLibraryEntryVersion = 1;
// A vehicle file is a few hundred bytes; anything much larger is no entry of ours.
inline constexpr std::size_t kMaxLibraryEntryFile = 256 * 1024;
inline constexpr int kMaxCylinders = 16;
inline constexpr long long kMaxOdometerKm = 9'999'999;

// Why the data cannot be kept as it is (a text that is not UTF-8, a VIN of other characters than letters
// and digits, a date not written "YYYY-MM-DD HH:MM", a number out of range, a backup name that is not a
// backup's); nothing when it can.
std::optional<std::string> CheckVehicleData(const VehicleData& vehicle);

// Up to 17 letters and digits (empty: no VIN known), as a VIN is kept wherever the programs keep one.
bool IsVin(std::string_view text);

std::string FormatVehicleData(const VehicleData& vehicle);

struct ParsedVehicleData {
    std::optional<VehicleData> vehicle;
    std::string error;  // English, naming the line that was refused
};
ParsedVehicleData ParseVehicleData(std::string_view text);

}  // namespace k42
