#pragma once

#include <filesystem>
#include <string>

#include "files/atomic_file.hpp"

namespace k42 {

// Dev.dat: the device names under which the ECU and the OBD adapter last answered, one per line.
struct DevDat {
    std::string lastEcuPort;
    std::string lastObdPort;

    // Missing file or lines leave the names empty.
    static DevDat Read(const std::filesystem::path& path);
    // Both lines, separated by CR LF, the second without a line break after it, written atomically.
    FileWriteResult Write(const std::filesystem::path& path) const;
};

// Config.ini: optional features, each switched on by a line that contains its exact text.
struct FeatureFlags {
    bool injAdd = false;     // INJ_ADD=1: fuel assist menu command
    bool factCode = false;   // FACT_CODE=1: manufacturer password menu command
    bool injWarm = false;    // INJ_WARM=1: rail heating check box
    bool accEnrich = false;  // ACC_ENRICH=1: acceleration enrichment controls
    bool mapFix = false;     // MAP_FIX=1: MAP pressure correction controls
    bool smartCal = false;   // SMART_CAL=1: the calibration page's smart calibration button

    // A line switches on at most one flag, the first in the order above whose text it contains.
    static FeatureFlags Read(const std::filesystem::path& path);
};

// Workshop.ini: the workshop whose name and address head the job report. UTF-8, a "Name=" line and one
// "Address=" line per line of the address; other lines are kept out of the way of Config.ini's flags, which
// a name or address holding a flag's text would otherwise switch on.
inline constexpr const char* kWorkshopFile = "Workshop.ini";
struct WorkshopDetails {
    std::string name;
    std::string address;  // lines separated by "\n"

    // A missing file gives empty details; unknown lines are skipped.
    static WorkshopDetails Read(const std::filesystem::path& path);
    // Written atomically with CR LF line ends; line breaks inside the name become spaces.
    FileWriteResult Write(const std::filesystem::path& path) const;
};

}  // namespace k42
