#pragma once

#include <iosfwd>
#include <string>

#include "calib/vehicle_check.hpp"

namespace k42::ctl {

// The readable lines and the JSON of each diagnostic item, as `k42ctl obd vin|readiness|freeze|permanent`
// print them. An item the vehicle does not support says so; JSON carries "outcome" ("read",
// "not-supported", "no-answer") and, when read, the values.
void PrintVin(const ObdItem<std::string>& vin, bool json, std::ostream& out);
void PrintReadiness(const ObdItem<ObdReadiness>& readiness, bool json, std::ostream& out);
void PrintFreezeFrames(const ObdItem<std::vector<ObdFreezeFrame>>& frames, bool json, std::ostream& out);
void PrintPermanentCodes(const ObdItem<std::vector<std::uint16_t>>& codes, bool json, std::ostream& out);
// The whole check: as JSON one object of every item, else the check file's own lines.
void PrintVehicleCheck(const VehicleCheck& check, bool json, std::ostream& out);
// Two checks side by side: codes gone, new and kept per kind, monitors completed and still not complete,
// freeze frames gone and new.
void PrintComparison(const VehicleCheck& before, const VehicleCheck& after, bool json, std::ostream& out);

// "closed loop" and the other fuel-system states of the status bits.
std::string FuelStatusText(std::uint8_t status);

}  // namespace k42::ctl
