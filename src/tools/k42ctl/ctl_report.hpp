#pragma once

#include <string>
#include <vector>

#include "link/link_session.hpp"

namespace k42::ctl {

// What k42ctl prints: one JSON object per probe or dump, CSV rows of live data, and the fields in which the
// ECU does not hold a loaded file.
// A JSON string literal, quotes included, that is valid UTF-8 whatever bytes the text holds.
std::string JsonString(const std::string& text);

std::string ProbeJson(const std::string& port, const FirmwareVersion& fw, const HardwareVersion& hw, bool locked);
std::string DumpJson(const std::string& port, const FirmwareVersion& fw, const HardwareVersion& hw,
                     const EcuSections& sections);

extern const char* const kLiveCsvHeader;
std::string LiveCsvRow(long long milliseconds, const LiveData& live);

// The fields of the file that the ECU does not hold, by name, with both values; never-written bytes aside.
std::vector<std::string> DownloadDifferences(const EcuSections& file, const EcuSections& ecu);

}  // namespace k42::ctl
