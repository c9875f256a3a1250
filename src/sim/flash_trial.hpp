#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/bootloader_simulator.hpp"

namespace k42::sim {

// One whole firmware update in simulated time: the updater's receive worker against the simulated bootloader
// on a line paced at 19200 baud, optionally with stray bytes on the way to the PC and a USB adapter's latency.
struct FlashTrial {
    std::string firmwareFile;            // the *.fwg content sent
    std::vector<std::uint8_t> image;     // what the bootloader must hold afterwards (loaded at address 0)
    BootloaderSimulatorOptions bootloader;
    bool strayBytes = false;             // line noise (StrayBytes) with this seed
    std::uint32_t seed = 0;
    int adapterLatencyMs = 0;
};

enum class FlashEnd {
    Success,      // "The firmware has been updated"
    Failure,      // the failure message
    Unconfirmed,  // the line was noisy: the image cannot be confirmed
    NoEnd,        // nothing reported within the time limit
};

struct FlashTrialResult {
    FlashEnd end = FlashEnd::NoEnd;
    bool imageRight = false;  // the bootloader's memory holds exactly the image, and it ended the update
    std::uint64_t flashMs = 0;  // from the start button to the report
    int straysOfP = 0;
};

FlashTrialResult RunFlashTrial(const FlashTrial& trial);

// A trial over a noisy line: stray bytes from the seed, and among the image's records two that the bootloader
// leaves unanswered once and two it rejects (one twice, one of them 1 to 30 ms late), at places drawn from the
// seed.
FlashTrial NoisyFlashTrial(const std::string& firmwareFile, const std::vector<std::uint8_t>& image,
                           std::uint32_t seed, int adapterLatencyMs);

}  // namespace k42::sim
