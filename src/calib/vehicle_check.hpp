#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calib/obd_diagnostics.hpp"
#include "link/clock.hpp"

namespace k42 {

// What one "Check the car" took: the vehicle's diagnostics over the adapter link, with the ECU's firmware
// and configuration when the ECU was connected, and when.
struct VehicleCheck {
    LocalTime time;
    ObdItem<std::string> vin;
    ObdItem<std::vector<std::uint16_t>> storedCodes;
    ObdItem<std::vector<std::uint16_t>> pendingCodes;
    ObdItem<std::vector<std::uint16_t>> permanentCodes;
    ObdItem<ObdReadiness> readiness;
    ObdItem<std::vector<ObdFreezeFrame>> freezeFrames;
    // The ECU's firmware version text; empty when no ECU was connected.
    std::string ecuFirmware;
    // The ECU's hardware version text, as it answered at connection; empty when no ECU was connected.
    std::string ecuHardware;
    // The name of the ECU's configuration file kept beside the check; empty when none.
    std::string ecuConfiguration;
};

// Reads every item in turn from an initialised adapter; each waits at most the adapter link's bounds.
VehicleCheck TakeVehicleCheck(ObdPort& port, bool canProtocol, const LocalTime& now);

// Codes of one kind in two checks.
struct CodeChanges {
    bool known = false;  // both checks read this list
    std::vector<std::uint16_t> gone;
    std::vector<std::uint16_t> added;
    std::vector<std::uint16_t> kept;
};

struct CheckComparison {
    // Both checks read a VIN and the VINs differ: the checks are of two cars.
    bool otherVehicle = false;
    CodeChanges stored;
    CodeChanges pending;
    CodeChanges permanent;
    bool readinessKnown = false;
    std::vector<ObdMonitor> completed;    // not complete before, complete after
    std::vector<ObdMonitor> notComplete;  // not complete after (cleared, or not yet run)
    bool milBefore = false;
    bool milAfter = false;
    bool framesKnown = false;
    std::vector<ObdFreezeFrame> framesGone;  // by the code that stored them
    std::vector<ObdFreezeFrame> framesNew;
};

CheckComparison CompareChecks(const VehicleCheck& before, const VehicleCheck& after);

}  // namespace k42
