#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/ecu_options.hpp"

namespace k42::ecusim {

struct EcusimOptions {
    sim::EcuOptions ecu;
    // A symlink made to the pseudo-terminal (replacing a stale symlink), removed again on exit.
    std::optional<std::string> linkPath;
    // Where the JSON dump goes; standard output when not given.
    std::optional<std::string> dumpPath;
};

struct ParsedArguments {
    std::optional<EcusimOptions> options;  // set when the arguments were good
    bool helpWanted = false;
    std::string error;
};

ParsedArguments ParseArguments(const std::vector<std::string>& arguments);

const char* UsageText();

}  // namespace k42::ecusim
