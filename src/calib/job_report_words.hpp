/*
 * Holds the wording of the job report as plain strings that start out in English, and declares the
 * table that links each one to a language key. A default-constructed ReportWords is therefore
 * complete, and a language that lacks a key simply leaves the English in place.
 */
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace k42 {

// The job report's own words in the fitter's language: the built-in English, replaced by the language file's
// text of each key (ReportWordKeys). "%s" stands for a text.
struct ReportWords {
    std::string title = "Job report";
    std::string workshop = "Workshop";
    std::string date = "Date";
    std::string vehicle = "Vehicle";
    std::string ecu = "ECU";
    std::string settings = "Settings";
    std::string setting = "Setting";
    std::string value = "Value";
    // Heads the earlier value of a setting; the comparison with the standard configuration has its
    // own word, standardValue.
    std::string previousValue = "Before";
    // A replacement text needs its own "%s", or the name of the compared configuration has no
    // place to go.
    std::string comparedWith = "Differences from %s are marked \"*\".";
    // Says that nothing is compared, whereas comparedWithStandard below says that the standard
    // configuration stands in.
    std::string noPrevious = "No earlier configuration of this ECU was found: the settings are shown alone.";
    std::string noConfiguration = "No configuration of the ECU was given.";
    std::string unchanged = "No setting differs.";
    std::string map = "MAP table";
    // The asterisk explained here is the same mark that comparedWith names, so a translation
    // should keep the two alike.
    std::string mapNote =
        "Rows: petrol injection time (ms); columns: engine speed (rpm). Darker cells hold "
        "higher values; changed cells are marked \"*\".";
    std::string checkBefore = "Check before the job";
    std::string checkAfter = "Check after the job";
    std::string comparison = "Before and after";
    std::string noCheck = "No check was taken.";
    std::string recordings = "Recordings";
    std::string timeOnPetrol = "Time on petrol";
    std::string timeOnGas = "Time on gas";
    std::string changeOvers = "Change-overs to gas";
    std::string mismatch = "Petrol/gas mismatch by cell (% more gas the cell needs)";
    // Further off counts in either direction, too much gas as well as too little.
    std::string mismatchNote =
        "Darker cells are further off; empty cells were not driven long enough to judge.";
    std::string make = "Make";
    std::string model = "Model";
    std::string engineCode = "Engine code";
    std::string engineSize = "Engine size";
    std::string cylinders = "Cylinders";
    std::string injectorMake = "Gas injectors";
    std::string reducerMake = "Reducer";
    std::string nozzleSize = "Nozzle size";
    std::string odometer = "Odometer";
    std::string customer = "Customer reference";
    std::string comparedWithStandard =
        "No earlier configuration of this ECU was found: differences from the standard configuration (the "
        "ECU's factory settings) are marked \"*\".";
    std::string standardValue = "Standard";
    // With "7" put in for "%s" this reads "code 7".
    std::string noEntry = "code %s";
};

// Each word's language key, in the order of the language files.
std::span<const std::pair<std::string_view, std::string ReportWords::*>> ReportWordKeys();

}  // namespace k42
