/*
 * Ties each language key to the ReportWords member it fills, so that code handling the words can
 * loop over one table instead of naming every member.
 */
#include "calib/job_report_words.hpp"

namespace k42 {
namespace {

using W = ReportWords;
// The second half is a pointer to member, not a text: it is applied to a ReportWords object, as in
// words.*member, to read or replace that word. Every member of ReportWords has its row here; one
// added without a row would have no key and could not be reached through this table.
constexpr std::pair<std::string_view, std::string W::*> kWordKeys[] = {
    {"ReportTitle", &W::title},
    {"ReportWorkshop", &W::workshop},
    {"ReportDate", &W::date},
    {"ReportVehicle", &W::vehicle},
    {"ReportEcu", &W::ecu},
    {"ReportSettings", &W::settings},
    {"ReportSetting", &W::setting},
    {"ReportValue", &W::value},
    {"ReportPreviousValue", &W::previousValue},
    {"ReportComparedWith", &W::comparedWith},
    {"ReportNoPrevious", &W::noPrevious},
    {"ReportNoConfiguration", &W::noConfiguration},
    {"ReportUnchanged", &W::unchanged},
    {"ReportMap", &W::map},
    {"ReportMapNote", &W::mapNote},
    {"ReportCheckBefore", &W::checkBefore},
    {"ReportCheckAfter", &W::checkAfter},
    {"ReportComparison", &W::comparison},
    {"ReportNoCheck", &W::noCheck},
    {"ReportRecordings", &W::recordings},
    {"ReportTimeOnPetrol", &W::timeOnPetrol},
    {"ReportTimeOnGas", &W::timeOnGas},
    {"ReportChangeOvers", &W::changeOvers},
    {"ReportMismatch", &W::mismatch},
    {"ReportMismatchNote", &W::mismatchNote},
    {"ReportMake", &W::make},
    {"ReportModel", &W::model},
    {"ReportEngineCode", &W::engineCode},
    {"ReportEngineSize", &W::engineSize},
    {"ReportCylinders", &W::cylinders},
    {"ReportInjectorMake", &W::injectorMake},
    {"ReportReducerMake", &W::reducerMake},
    {"ReportNozzleSize", &W::nozzleSize},
    {"ReportOdometer", &W::odometer},
    {"ReportCustomer", &W::customer},
    {"ReportComparedWithStandard", &W::comparedWithStandard},
    {"ReportStandardValue", &W::standardValue},
    {"ReportNoEntry", &W::noEntry},
};

}  // namespace

// The span views a constant array of static lifetime, so callers may keep it without copying.
std::span<const std::pair<std::string_view, std::string ReportWords::*>> ReportWordKeys() {
    return kWordKeys;
}

}  // namespace k42
