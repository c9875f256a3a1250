#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/obd_adapter_simulator.hpp"

namespace k42::obdsim {

// A USB adapter's latency timer goes up to this (FTDI: 1 to 255 ms).
inline constexpr long kLongestAdapterLatencyMs = 255;

struct ObdsimOptions {
    sim::ObdAdapterOptions adapter;
    // The USB serial adapter between the simulator and the PC holds the bytes towards the PC up to this long;
    // zero: none.
    std::chrono::milliseconds adapterLatency{0};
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
