#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulated_vehicle.hpp"

namespace k42::sim {

// What the simulated car's engine control unit keeps for diagnosis besides its trouble codes: the VIN, the
// readiness monitors, the permanent codes and the freeze frame.
struct DiagnosticsOptions {
    // False: a car that answers none of the diagnostic requests (readiness, freeze frame, VIN, permanent
    // codes) with anything but "NO DATA".
    bool supported = true;
    // Empty: the VIN request is not supported.
    std::string vin = "VK42SMLTD00004242";
    std::vector<std::uint16_t> permanentCodes;
    // Seconds of running in closed loop after which the slowest monitor (the catalyst's) has completed; the
    // others complete on the way (oxygen-sensor heater at a fifth, oxygen sensor at half, evaporative system
    // at four fifths). The continuous monitors (misfire, fuel system, components) are complete at once.
    int monitorSeconds = 60;
    // The monitors start incomplete, as after the codes were cleared or the battery was disconnected.
    bool monitorsIncomplete = false;
    // A code that sets after this many seconds of the car's running (with its freeze frame).
    struct TimedCode {
        std::uint16_t code;
        int afterSeconds;
    };
    std::vector<TimedCode> codesToSet;
};

// The operating point the unit stores with the first code that sets.
struct StoredFreezeFrame {
    std::uint16_t code = 0;
    std::uint8_t fuelStatus = 0;
    std::uint8_t load = 0;     // PID 04 byte
    std::uint8_t coolant = 0;  // PID 05 byte
    std::uint8_t shortTrim = 0;
    std::uint8_t longTrim = 0;
    std::uint16_t rpmQuarters = 0;
    std::uint8_t speed = 0;
};

// Thread: one thread at a time (the adapter simulator's).
class SimulatedDiagnostics {
  public:
    explicit SimulatedDiagnostics(DiagnosticsOptions options);

    // Follows the car: monitors progress while it runs in closed loop, timed codes set. stored is the
    // unit's stored-code list, which a code that sets joins.
    void Advance(const SimulatedVehicle& vehicle, std::uint64_t nowMs, std::vector<std::uint16_t>& stored);
    // A code sets now: it joins the stored and permanent codes, and the first one stores a freeze frame.
    void SetCode(std::uint16_t code, const SimulatedVehicle& vehicle, std::vector<std::uint16_t>& stored);
    // Clearing the codes ("04") also drops the freeze frame and restarts every non-continuous monitor; the
    // permanent codes stay until the monitors have run again.
    void Clear();

    // The four bytes of PID 01 (after 41 01) for this stored-code count.
    std::vector<std::uint8_t> MonitorStatus(std::size_t storedCount) const;
    // The bytes of a freeze-frame PID (after 42 PID 00), empty when not stored or not supported.
    std::vector<std::uint8_t> FreezeFramePid(std::uint8_t pid) const;
    const DiagnosticsOptions& options() const { return options_; }
    const std::optional<StoredFreezeFrame>& freezeFrame() const { return freezeFrame_; }
    bool AllMonitorsComplete() const;
    int completedMonitors() const;

  private:
    DiagnosticsOptions options_;
    std::optional<StoredFreezeFrame> freezeFrame_;
    std::optional<std::uint64_t> startMs_;
    std::uint64_t lastMs_ = 0;
    double closedLoopSeconds_ = 0;
    bool clearedSinceCodes_ = false;
};

}  // namespace k42::sim
