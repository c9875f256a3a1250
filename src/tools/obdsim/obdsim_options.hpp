#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/obd_adapter_simulator.hpp"

namespace k42::obdsim {

struct ObdsimOptions {
    sim::ObdAdapterOptions adapter;
    // A symlink made to the pseudo-terminal (replacing a stale symlink), removed again on exit.
    std::optional<std::string> linkPath;
    // Where the JSON dump goes; standard output when not given.
    std::optional<std::string> dumpPath;
};

struct ParsedArguments {
    std::optional<ObdsimOptions> options;
    bool helpWanted = false;
    std::string error;
};

ParsedArguments ParseArguments(const std::vector<std::string>& arguments);
// A trouble code as P0133, C0123, B0001, U0100 or four hexadecimal digits.
std::optional<std::uint16_t> ParseTroubleCode(const std::string& text);

const char* UsageText();

}  // namespace k42::obdsim
