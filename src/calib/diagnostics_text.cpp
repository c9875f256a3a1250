/*
 * Turns the results of a vehicle check, and the comparison of two checks, into plain multi-line
 * text in the fitter's words. The public functions each build one block of text and share the
 * small helpers above them for code lists, monitor lists, freeze frames and missing items. An
 * item's value is used only once read() has confirmed it; otherwise its outcome picks the words
 * shown instead. Nothing is kept between calls: the words come in with each call, and the two key
 * tables tie them to the language file's keys.
 */
#include "calib/diagnostics_text.hpp"

#include <array>
#include <cstdio>

#include "calib/fault_code_text.hpp"

namespace k42 {
namespace {

using W = DiagnosticsWords;
// Pointers to members let a caller walk the table and reach each word in whichever
// DiagnosticsWords it holds. The monitor names are an array in that struct, so they have their own
// key table below.
constexpr std::pair<std::string_view, std::string W::*> kWordKeys[] = {
    {"DiagTabCodes", &W::tabCodes},
    {"DiagTabReadiness", &W::tabReadiness},
    {"DiagTabFreeze", &W::tabFreeze},
    {"DiagTabVehicle", &W::tabVehicle},
    {"DiagTabCheck", &W::tabCheck},
    {"DiagCheckButton", &W::checkButton},
    {"DiagCompareButton", &W::compareButton},
    {"DiagBefore", &W::before},
    {"DiagAfter", &W::after},
    {"DiagNotSupported", &W::notSupported},
    {"DiagNoAnswer", &W::noAnswer},
    {"DiagMil", &W::mil},
    {"DiagOn", &W::on},
    {"DiagOff", &W::off},
    {"DiagCodeCount", &W::codeCount},
    {"DiagSpark", &W::spark},
    {"DiagCompression", &W::compression},
    {"DiagComplete", &W::complete},
    {"DiagIncomplete", &W::incomplete},
    {"DiagNoFreezeFrame", &W::noFreezeFrame},
    {"DiagFreezeCode", &W::freezeCode},
    {"DiagFuelSystem", &W::fuelSystem},
    {"DiagOpenLoop", &W::openLoop},
    {"DiagClosedLoop", &W::closedLoop},
    {"DiagLoad", &W::load},
    {"DiagCoolant", &W::coolant},
    {"DiagShortTrim", &W::shortTrim},
    {"DiagLongTrim", &W::longTrim},
    {"DiagEngineSpeed", &W::engineSpeed},
    {"DiagVehicleSpeed", &W::vehicleSpeed},
    {"DiagVin", &W::vin},
    {"DiagPermanent", &W::permanent},
    {"DiagNone", &W::none},
    {"DiagStored", &W::stored},
    {"DiagPending", &W::pending},
    {"DiagGone", &W::gone},
    {"DiagNew", &W::added},
    {"DiagKept", &W::kept},
    {"DiagMonitorsCompleted", &W::monitorsCompleted},
    {"DiagMonitorsNotComplete", &W::monitorsNotComplete},
    {"DiagFramesGone", &W::framesGone},
    {"DiagFramesNew", &W::framesNew},
    {"DiagOtherVehicle", &W::otherVehicle},
    {"DiagNotBoth", &W::notBoth},
    {"DiagCheckSaved", &W::checkSaved},
    {"DiagCheckNotSaved", &W::checkNotSaved},
    {"DiagTime", &W::time},
    {"DiagEcuFirmware", &W::ecuFirmware},
    {"DiagEcuHardware", &W::ecuHardware},
};

// The position is the link: a key here, a name in DiagnosticsWords::monitors and the numeric value
// of ObdMonitor must agree, so a monitor inserted in one place has to be inserted at the same
// index in the others.
constexpr std::array<std::string_view, 16> kMonitorKeys = {"DiagMonMisfire",
                                                           "DiagMonFuelSystem",
                                                           "DiagMonComponents",
                                                           "DiagMonCatalyst",
                                                           "DiagMonHeatedCatalyst",
                                                           "DiagMonEvaporative",
                                                           "DiagMonSecondaryAir",
                                                           "DiagMonAirConditioning",
                                                           "DiagMonOxygenSensor",
                                                           "DiagMonOxygenHeater",
                                                           "DiagMonEgr",
                                                           "DiagMonNmhcCatalyst",
                                                           "DiagMonNox",
                                                           "DiagMonBoost",
                                                           "DiagMonExhaustSensor",
                                                           "DiagMonParticulate"};

// Every outcome other than NotSupported reads as no answer, so call this only for an item that was
// not read. The reference returned points into w and lives no longer than it.
const std::string& Missing(ObdOutcome outcome, const W& w) {
    return outcome == ObdOutcome::NotSupported ? w.notSupported : w.noAnswer;
}

// An empty list gives the word for none, so a list that was read and held nothing looks different
// from one that could not be read, which goes through Missing.
std::string Codes(const std::vector<std::uint16_t>& codes, const W& w) {
    if (codes.empty()) return w.none;
    std::string text;
    for (auto code : codes) text += (text.empty() ? "" : " ") + TroubleCodeName(code);
    return text;
}

std::string Monitors(const std::vector<ObdMonitor>& monitors, const W& w) {
    if (monitors.empty()) return w.none;
    std::string text;
    // The enum value is used as an index without a range check, so it must stay below the 16 names
    // of the array.
    for (auto m : monitors) text += (text.empty() ? "" : ", ") + w.monitors[static_cast<std::size_t>(m)];
    return text;
}

std::string FuelStatus(std::uint8_t status, const W& w) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " (%02X)", status);
    // Closed loop needs bit 1 or bit 4 set and bits 0, 2 and 3 all clear; anything else, zero
    // included, reads as open loop. So 0x02 gives "closed loop (02)", while 0x0A also has bit 3
    // set and gives "open loop (0A)". The raw byte is appended so that the exact status stays
    // visible.
    const bool closed = (status & 0x12) != 0 && (status & 0x0D) == 0;
    return (closed ? w.closedLoop : w.openLoop) + hex;
}

std::string TimeText(const LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

// A heading with the frame's trouble code, then one indented line for each value the frame holds.
// The tests ask whether a value is present, not whether it is nonzero, so a speed of 0 is still
// printed and a missing one leaves no line.
std::string FrameText(const ObdFreezeFrame& f, const W& w) {
    std::string text = WithValue(w.freezeCode, TroubleCodeName(f.code)) + "\n";
    auto line = [&text](const std::string& name, const std::string& value) {
        text += "  " + name + ": " + value + "\n";
    };
    if (f.fuelStatus) line(w.fuelSystem, FuelStatus(*f.fuelStatus, w));
    if (f.loadPercent) line(w.load, std::to_string(*f.loadPercent) + " %");
    if (f.coolantC) line(w.coolant, std::to_string(*f.coolantC) + " °C");
    if (f.shortTrimPercent) line(w.shortTrim, std::to_string(*f.shortTrimPercent) + " %");
    if (f.longTrimPercent) line(w.longTrim, std::to_string(*f.longTrimPercent) + " %");
    if (f.engineRpm) line(w.engineSpeed, std::to_string(*f.engineRpm) + " rpm");
    if (f.speedKmh) line(w.vehicleSpeed, std::to_string(*f.speedKmh) + " km/h");
    return text;
}

// With P0171 gone, nothing new and P0174 kept, the built-in words give "Stored codes: gone P0171;
// new none; still there P0174". When c.known is false the three lists are left out, since empty
// ones would read as "none".
std::string ChangesLine(const std::string& kind, const CodeChanges& c, const W& w) {
    if (!c.known) return kind + ": " + w.notBoth + "\n";
    return kind + ": " + w.gone + " " + Codes(c.gone, w) + "; " + w.added + " " + Codes(c.added, w) + "; " +
           w.kept + " " + Codes(c.kept, w) + "\n";
}

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const std::pair<std::string_view, std::string DiagnosticsWords::*>> DiagnosticsWordKeys() {
    return kWordKeys;
}

std::span<const std::string_view> DiagnosticsMonitorKeys() {
    return kMonitorKeys;
}

std::string WithValue(const std::string& word, const std::string& value) {
    std::string text = word;
    // Only one mark is replaced: the first "%d" or, if there is none, the first "%s". The word is
    // never used as a printf format, so other percent signs in a translation are plain text.
    // "Confirmed codes: %d" with 3 gives "Confirmed codes: 3".
    for (const char* mark : {"%d", "%s"}) {
        const auto at = text.find(mark);
        if (at != std::string::npos) return text.replace(at, 2, value);
    }
    // A translation that lost its mark still shows the value, after a space.
    return text + " " + value;
}

std::string ReadinessText(const ObdItem<ObdReadiness>& item, const W& w) {
    if (!item.read()) return Missing(item.outcome, w) + "\n";
    const ObdReadiness& r = item.value;
    std::string text = w.mil + ": " + (r.mil ? w.on : w.off) + "\n" +
                       WithValue(w.codeCount, std::to_string(r.codeCount)) + "\n" +
                       (r.compressionIgnition ? w.compression : w.spark) + "\n\n";
    // Only the monitors in the reading get a line, in the order it holds them.
    for (const MonitorState& m : r.monitors)
        text += w.monitors[static_cast<std::size_t>(m.monitor)] + ": " +
                (m.complete ? w.complete : w.incomplete) + "\n";
    return text;
}

// Three cases stay apart: frames that were not read, a reading without any frame, and frames to
// list.
std::string FreezeFramesText(const ObdItem<std::vector<ObdFreezeFrame>>& frames, const W& w) {
    if (!frames.read()) return Missing(frames.outcome, w) + "\n";
    if (frames.value.empty()) return w.noFreezeFrame + "\n";
    std::string text;
    for (const auto& frame : frames.value) text += FrameText(frame, w);
    return text;
}

std::string VehicleText(const ObdItem<std::string>& vin, const ObdItem<std::vector<std::uint16_t>>& permanent,
                        const W& w) {
    // The two items are judged separately, so a VIN that was not read does not hide the permanent
    // codes.
    return w.vin + ": " + (vin.read() ? vin.value : Missing(vin.outcome, w)) + "\n" + w.permanent + ": " +
           (permanent.read() ? Codes(permanent.value, w) : Missing(permanent.outcome, w)) + "\n";
}

std::string CodesText(const VehicleCheck& check, const W& w) {
    std::string text;
    const auto line = [&](const std::string& kind, const ObdItem<std::vector<std::uint16_t>>& codes) {
        text += kind + ": " + (codes.read() ? Codes(codes.value, w) : Missing(codes.outcome, w)) + "\n";
    };
    line(w.stored, check.storedCodes);
    line(w.pending, check.pendingCodes);
    line(w.permanent, check.permanentCodes);
    return text;
}

// Each part has its own test for whether it can be compared, so one that is missing from a check
// gets a "not read in both checks" line while the rest is still shown. The differences come from
// CompareChecks; this function only words them, always with the earlier check on the left of the
// arrow.
std::string ComparisonText(const VehicleCheck& before, const VehicleCheck& after, const W& w) {
    const CheckComparison c = CompareChecks(before, after);
    std::string text = w.time + ": " + TimeText(before.time) + " -> " + TimeText(after.time) + "\n";
    if (c.otherVehicle) text += w.otherVehicle + "\n";
    if (after.vin.read()) text += w.vin + ": " + after.vin.value + "\n";
    // One known side is enough for the line; the other side of the arrow is then blank.
    if (!after.ecuFirmware.empty() || !before.ecuFirmware.empty())
        text += w.ecuFirmware + ": " + before.ecuFirmware + " -> " + after.ecuFirmware + "\n";
    if (!after.ecuHardware.empty() || !before.ecuHardware.empty())
        text += w.ecuHardware + ": " + before.ecuHardware + " -> " + after.ecuHardware + "\n";
    text += ChangesLine(w.stored, c.stored, w) + ChangesLine(w.pending, c.pending, w) +
            ChangesLine(w.permanent, c.permanent, w);
    if (c.readinessKnown) {
        text += w.mil + ": " + (c.milBefore ? w.on : w.off) + " -> " + (c.milAfter ? w.on : w.off) + "\n";
        text += w.monitorsCompleted + ": " + Monitors(c.completed, w) + "\n";
        text += w.monitorsNotComplete + ": " + Monitors(c.notComplete, w) + "\n";
    } else {
        // The tab's title serves as the label here, as one line stands in for the lamp and both
        // monitor lists.
        text += w.tabReadiness + ": " + w.notBoth + "\n";
    }
    // The freeze frames must stay the last part, because this return skips everything after it.
    if (!c.framesKnown) return text + w.tabFreeze + ": " + w.notBoth + "\n";
    std::vector<std::uint16_t> gone, added;
    for (const auto& f : c.framesGone) gone.push_back(f.code);
    for (const auto& f : c.framesNew) added.push_back(f.code);
    text += w.framesGone + ": " + Codes(gone, w) + "\n" + w.framesNew + ": " + Codes(added, w) + "\n";
    // New frames are also written out in full, while those gone are named by their code only.
    for (const auto& f : c.framesNew) text += FrameText(f, w);
    return text;
}

}  // namespace k42
