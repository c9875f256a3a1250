#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "updater/firmware_record.hpp"

namespace k42 {

// A firmware file as our encoder writes it: the version line, the check line, one line per record ('@'
// normal, '#' slow), CR LF line ends. The caller makes sure the version line is showable
// (IsShowableVersionLine) and every record one whole Intel HEX record; the updater refuses anything else.
std::string EncodeFirmwareFile(std::string_view versionLine, const std::vector<FirmwareRecord>& records);

}  // namespace k42
