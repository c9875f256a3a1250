#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "obdsim_options.hpp"
#include "sim/bootloader_simulator.hpp"
#include "sim/ecu_options.hpp"
#include "sim/simulated_vehicle.hpp"

namespace k42::ecusim {

struct EcusimOptions {
    sim::EcuOptions ecu;
    // A symlink made to the pseudo-terminal (replacing a stale symlink), removed again on exit.
    std::optional<std::string> linkPath;
    // Where the JSON dump goes; standard output when not given.
    std::optional<std::string> dumpPath;
    // The ECU is met in its bootloader (it announces itself) instead of in its application.
    bool startInBootloader = false;
    // The bootloader's faults, by the index of the record in a download (from 0, in file order).
    std::map<std::size_t, sim::RecordFault> recordFaults;
    // The firmware version of the application a successful flash installs; the ECU's own when not given.
    std::optional<std::uint8_t> flashedMajor;
    std::uint8_t flashedMinor = 0;
    char flashedLetter = 'A';
    // Where the programmed image goes as a binary file, on exit and on every dump.
    std::optional<std::string> imageOutPath;
    // An OBD-II adapter on a second pseudo-terminal, plugged into the vehicle this ECU runs on (the
    // arguments after --obd, as obdsim takes them).
    std::optional<obdsim::ObdsimOptions> obd;
    // A simulated vehicle under the ECU without an OBD-II adapter (--vehicle, --gas-region, --sweep,
    // --petrol-error); with --obd these settings go to the vehicle the adapter shares.
    std::optional<sim::SimulatedVehicle::Options> vehicle;
    // The USB serial adapter between the ECU and the PC holds the bytes towards the PC up to this long; zero:
    // none.
    std::chrono::milliseconds adapterLatency{0};
    // Where every live-data reply's 24 bytes go as they are sent, one line of hexadecimal digits each.
    std::optional<std::string> liveLogPath;
};

struct ParsedArguments {
    std::optional<EcusimOptions> options;  // set when the arguments were good
    bool helpWanted = false;
    std::string error;
};

ParsedArguments ParseArguments(const std::vector<std::string>& arguments);

const char* UsageText();

}  // namespace k42::ecusim
