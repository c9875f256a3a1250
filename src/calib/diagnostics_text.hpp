#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "calib/vehicle_check.hpp"

namespace k42 {

// The words of the trouble-code window's diagnostics tabs, in the fitter's language: the built-in English,
// replaced by the language file's text of each key (DiagnosticsWordKeys). "%d" and "%s" stand for a number
// and a text.
struct DiagnosticsWords {
    std::string tabCodes = "Trouble codes";
    std::string tabReadiness = "Readiness";
    std::string tabFreeze = "Freeze frame";
    std::string tabVehicle = "VIN / permanent codes";
    std::string tabCheck = "Check the car";
    std::string checkButton = "Check the car";
    std::string compareButton = "Compare";
    std::string before = "Before:";
    std::string after = "After:";
    std::string notSupported = "Not supported by the vehicle";
    std::string noAnswer = "No answer from the vehicle";
    std::string mil = "Warning lamp (MIL)";
    std::string on = "on";
    std::string off = "off";
    std::string codeCount = "Confirmed codes: %d";
    std::string spark = "Spark ignition";
    std::string compression = "Compression ignition";
    std::string complete = "complete";
    std::string incomplete = "not complete";
    std::array<std::string, 16> monitors = {"Misfire",
                                            "Fuel system",
                                            "Comprehensive components",
                                            "Catalyst",
                                            "Heated catalyst",
                                            "Evaporative system",
                                            "Secondary air",
                                            "A/C refrigerant",
                                            "Oxygen sensor",
                                            "Oxygen sensor heater",
                                            "EGR / VVT",
                                            "NMHC catalyst",
                                            "NOx aftertreatment",
                                            "Boost pressure",
                                            "Exhaust gas sensor",
                                            "Particulate filter"};
    std::string noFreezeFrame = "No freeze frame stored";
    std::string freezeCode = "Freeze frame of %s";
    std::string fuelSystem = "Fuel system";
    std::string openLoop = "open loop";
    std::string closedLoop = "closed loop";
    std::string load = "Engine load";
    std::string coolant = "Coolant temperature";
    std::string shortTrim = "Short-term fuel trim";
    std::string longTrim = "Long-term fuel trim";
    std::string engineSpeed = "Engine speed";
    std::string vehicleSpeed = "Vehicle speed";
    std::string vin = "VIN";
    std::string permanent = "Permanent codes";
    std::string none = "none";
    std::string stored = "Stored codes";
    std::string pending = "Pending codes";
    std::string gone = "gone";
    std::string added = "new";
    std::string kept = "still there";
    std::string monitorsCompleted = "Monitors completed";
    std::string monitorsNotComplete = "Monitors not complete";
    std::string framesGone = "Freeze frames gone";
    std::string framesNew = "New freeze frames";
    std::string otherVehicle = "The two checks are of different vehicles";
    std::string notBoth = "not read in both checks";
    std::string checkSaved = "Check kept in %s";
    std::string checkNotSaved = "The check was not written: %s";
    std::string time = "Time";
    std::string ecuFirmware = "ECU firmware";
    std::string ecuHardware = "ECU hardware";
};

// Each word's language key, in the order of the language files.
std::span<const std::pair<std::string_view, std::string DiagnosticsWords::*>> DiagnosticsWordKeys();
// The keys of the monitor names, in the order of ObdMonitor.
std::span<const std::string_view> DiagnosticsMonitorKeys();

std::string ReadinessText(const ObdItem<ObdReadiness>& readiness, const DiagnosticsWords& words);
std::string FreezeFramesText(const ObdItem<std::vector<ObdFreezeFrame>>& frames,
                             const DiagnosticsWords& words);
std::string VehicleText(const ObdItem<std::string>& vin, const ObdItem<std::vector<std::uint16_t>>& permanent,
                        const DiagnosticsWords& words);
// The three code lists of a check, one line each: "Stored codes: P0171 P0174".
std::string CodesText(const VehicleCheck& check, const DiagnosticsWords& words);
// Two checks compared, one line per item: codes gone, new and still there per kind, the lamp, monitors,
// freeze frames.
std::string ComparisonText(const VehicleCheck& before, const VehicleCheck& after,
                           const DiagnosticsWords& words);
// A word with its "%d" or "%s" replaced.
std::string WithValue(const std::string& word, const std::string& value);

}  // namespace k42
