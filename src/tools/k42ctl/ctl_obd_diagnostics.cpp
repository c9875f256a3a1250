/*
 * Formats OBD diagnostic results as text lines or JSON on a stream. Each Print function takes its
 * form from the json flag. In JSON an item goes through ItemJson, which writes the outcome first
 * and the values only when the item was read; in text an item that was not read gets one line
 * ending in OutcomeText. The helpers above the Print functions build strings and share no state,
 * so no order of calls is needed. PrintComparison lets CompareChecks work out the differences and
 * only lays them out.
 */
#include "ctl_obd_diagnostics.hpp"

#include <ostream>
#include <sstream>

#include "calib/fault_code_text.hpp"
#include "calib/vehicle_check_file.hpp"
#include "ctl_report.hpp"

namespace k42::ctl {
namespace {

// The switch has no default: NoAnswer, and any outcome without a case of its own, leaves it and
// shares the last return.
const char* OutcomeKey(ObdOutcome outcome) {
    switch (outcome) {
        case ObdOutcome::Read:
            return "read";
        case ObdOutcome::NotSupported:
            return "not-supported";
        case ObdOutcome::NoAnswer:
            break;
    }
    return "no-answer";
}

// Meant for an item that was not read. The callers test read() first, because ObdOutcome::Read
// would come out here as "no answer from the vehicle".
const char* OutcomeText(ObdOutcome outcome) {
    return outcome == ObdOutcome::NotSupported ? "not supported by the vehicle"
                                               : "no answer from the vehicle";
}

// The comma goes before each element but the first, so an empty list gives "[]" and no trailing
// comma can appear.
std::string CodesJson(const std::vector<std::uint16_t>& codes) {
    std::string out = "[";
    for (std::size_t i = 0; i < codes.size(); ++i)
        out += (i ? "," : "") + JsonString(TroubleCodeName(codes[i]));
    return out + "]";
}

// The callback turns item.value into one or more JSON members without braces and without a leading
// comma, since both are added here. It runs only for an item that was read, so the value of
// another item never reaches the output: an unsupported one gives just
// {"outcome":"not-supported"}.
template <typename T, typename Values>
std::string ItemJson(const ObdItem<T>& item, Values values) {
    std::string out = std::string("{\"outcome\":") + JsonString(OutcomeKey(item.outcome));
    if (item.read()) out += "," + values(item.value);
    return out + "}";
}

// Returns bare members without the enclosing braces, the form ItemJson expects from its callback.
// On its own the result is not valid JSON.
std::string ReadinessJson(const ObdReadiness& r) {
    std::ostringstream out;
    out << "\"mil\":" << (r.mil ? "true" : "false") << ",\"codeCount\":" << r.codeCount
        << ",\"ignition\":" << JsonString(r.compressionIgnition ? "compression" : "spark")
        << ",\"monitors\":[";
    for (std::size_t i = 0; i < r.monitors.size(); ++i)
        out << (i ? "," : "") << "{\"monitor\":" << JsonString(std::string(MonitorKey(r.monitors[i].monitor)))
            << ",\"complete\":" << (r.monitors[i].complete ? "true" : "false") << "}";
    out << "]";
    return out.str();
}

// Returns a whole object, unlike ReadinessJson, because frames are elements of an array. The code
// is written for each frame; a value the frame lacks is left out, not written as null or 0, so a
// consumer has to test for the key.
std::string FrameJson(const ObdFreezeFrame& f) {
    std::ostringstream out;
    out << "{\"code\":" << JsonString(TroubleCodeName(f.code));
    // Widening to int matters: a std::uint8_t put on a stream is written as a character, so status
    // 2 would become a control character instead of the digit 2.
    if (f.fuelStatus) out << ",\"fuelStatus\":" << int{*f.fuelStatus};
    auto value = [&out](const char* key, const std::optional<int>& v) {
        if (v) out << ",\"" << key << "\":" << *v;
    };
    value("loadPercent", f.loadPercent);
    value("coolantC", f.coolantC);
    value("shortTrimPercent", f.shortTrimPercent);
    value("longTrimPercent", f.longTrimPercent);
    value("engineRpm", f.engineRpm);
    value("speedKmh", f.speedKmh);
    out << "}";
    return out.str();
}

std::string FramesJson(const std::vector<ObdFreezeFrame>& frames) {
    std::string out = "[";
    for (std::size_t i = 0; i < frames.size(); ++i) out += (i ? "," : "") + FrameJson(frames[i]);
    return out + "]";
}

// Lists only the values the frame holds. The separator starts as a space and turns into a comma
// after the first part, so whichever value comes first follows the colon directly: P0133 with load
// 35 and 2100 rpm gives "P0133 freeze frame: load 35 %, 2100 rpm".
std::string FrameLine(const ObdFreezeFrame& f) {
    std::ostringstream out;
    out << TroubleCodeName(f.code) << " freeze frame:";
    std::string separator = " ";
    auto part = [&](const std::string& text) {
        out << separator << text;
        separator = ", ";
    };
    if (f.fuelStatus) part("fuel system " + FuelStatusText(*f.fuelStatus));
    if (f.loadPercent) part("load " + std::to_string(*f.loadPercent) + " %");
    if (f.coolantC) part("coolant " + std::to_string(*f.coolantC) + " °C");
    if (f.shortTrimPercent) part("short trim " + std::to_string(*f.shortTrimPercent) + " %");
    if (f.longTrimPercent) part("long trim " + std::to_string(*f.longTrimPercent) + " %");
    if (f.engineRpm) part(std::to_string(*f.engineRpm) + " rpm");
    if (f.speedKmh) part(std::to_string(*f.speedKmh) + " km/h");
    return out.str();
}

// An empty list becomes "none", so the text after a label such as "stored codes gone:" is never
// blank.
std::string CodeWords(const std::vector<std::uint16_t>& codes) {
    if (codes.empty()) return "none";
    std::string out;
    for (auto code : codes) out += (out.empty() ? "" : " ") + TroubleCodeName(code);
    return out;
}

std::string MonitorWords(const std::vector<ObdMonitor>& monitors) {
    if (monitors.empty()) return "none";
    std::string out;
    for (auto m : monitors) out += (out.empty() ? "" : " ") + std::string(MonitorKey(m));
    return out;
}

std::string MonitorsJson(const std::vector<ObdMonitor>& monitors) {
    std::string out = "[";
    for (std::size_t i = 0; i < monitors.size(); ++i)
        out += (i ? "," : "") + JsonString(std::string(MonitorKey(monitors[i])));
    return out + "]";
}

// Null marks a kind that could not be compared. It differs from an object with three empty lists,
// which says that the comparison was made and found no codes.
std::string ChangesJson(const CodeChanges& c) {
    if (!c.known) return "null";
    return "{\"gone\":" + CodesJson(c.gone) + ",\"new\":" + CodesJson(c.added) +
           ",\"kept\":" + CodesJson(c.kept) + "}";
}

}  // namespace

// The bits are tested from the lowest up and the first one set names the state: 0x02 gives "closed
// loop (02)", 0x03 gives "open loop (03)". When none of the five tested bits is set the word is
// "off", for 0x00 as for 0x20, and the appended byte keeps such cases apart.
std::string FuelStatusText(std::uint8_t status) {
    std::string text;
    if (status & 0x01)
        text = "open loop";
    else if (status & 0x02)
        text = "closed loop";
    else if (status & 0x04)
        text = "open loop by load";
    else if (status & 0x08)
        text = "open loop by fault";
    else if (status & 0x10)
        text = "closed loop with a sensor fault";
    else
        text = "off";
    // The longest result is a space, two brackets, two hex digits and the terminating null, 6
    // bytes in all; a std::uint8_t cannot need a third digit.
    char hex[8];
    std::snprintf(hex, sizeof hex, " (%02X)", status);
    return text + hex;
}

void PrintVin(const ObdItem<std::string>& vin, bool json, std::ostream& out) {
    if (json) {
        out << ItemJson(vin, [](const std::string& v) { return "\"vin\":" + JsonString(v); }) << '\n';
        return;
    }
    out << "VIN " << (vin.read() ? vin.value : OutcomeText(vin.outcome)) << '\n';
}

void PrintReadiness(const ObdItem<ObdReadiness>& readiness, bool json, std::ostream& out) {
    if (json) {
        out << ItemJson(readiness, ReadinessJson) << '\n';
        return;
    }
    if (!readiness.read()) {
        out << "readiness " << OutcomeText(readiness.outcome) << '\n';
        return;
    }
    const ObdReadiness& r = readiness.value;
    out << "MIL " << (r.mil ? "on" : "off") << ", " << r.codeCount << " confirmed codes, "
        << (r.compressionIgnition ? "compression" : "spark") << " ignition\n";
    for (const MonitorState& m : r.monitors)
        out << MonitorKey(m.monitor) << ' ' << (m.complete ? "complete" : "incomplete") << '\n';
}

void PrintFreezeFrames(const ObdItem<std::vector<ObdFreezeFrame>>& frames, bool json, std::ostream& out) {
    if (json) {
        out << ItemJson(frames, [](const auto& v) { return "\"frames\":" + FramesJson(v); }) << '\n';
        return;
    }
    if (!frames.read()) {
        out << "freeze frames " << OutcomeText(frames.outcome) << '\n';
        return;
    }
    // A list that was read but is empty is an answer in its own right, so it gets a line different
    // from the one for frames that were not read.
    if (frames.value.empty()) out << "no freeze frame stored\n";
    for (const auto& frame : frames.value) out << FrameLine(frame) << '\n';
}

// Text has one line per code, so a list read as empty prints nothing; in JSON the same case shows
// as "codes":[] beside the outcome "read".
void PrintPermanentCodes(const ObdItem<std::vector<std::uint16_t>>& codes, bool json, std::ostream& out) {
    if (json) {
        out << ItemJson(codes, [](const auto& v) { return "\"codes\":" + CodesJson(v); }) << '\n';
        return;
    }
    if (!codes.read()) {
        out << "permanent codes " << OutcomeText(codes.outcome) << '\n';
        return;
    }
    for (auto code : codes.value) out << TroubleCodeName(code) << " permanent\n";
}

// The text form is left entirely to FormatVehicleCheck, so a change to its lines changes this
// output too. The JSON form is built here and needs its own change when the check gains a field.
void PrintVehicleCheck(const VehicleCheck& check, bool json, std::ostream& out) {
    if (!json) {
        out << FormatVehicleCheck(check);
        return;
    }
    // Shared by the three kinds of code: each list stands under "codes" inside its own item, as in
    // "stored":{"outcome":"read","codes":[]}.
    const auto codes = [](const auto& v) { return "\"codes\":" + CodesJson(v); };
    char time[32];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d", check.time.year, check.time.month,
                  check.time.day, check.time.hour, check.time.minute);
    out << "{\"time\":" << JsonString(time)
        << ",\"vin\":" << ItemJson(check.vin, [](const std::string& v) { return "\"vin\":" + JsonString(v); })
        << ",\"stored\":" << ItemJson(check.storedCodes, codes)
        << ",\"pending\":" << ItemJson(check.pendingCodes, codes)
        << ",\"permanent\":" << ItemJson(check.permanentCodes, codes)
        << ",\"readiness\":" << ItemJson(check.readiness, ReadinessJson) << ",\"freezeFrames\":"
        << ItemJson(check.freezeFrames, [](const auto& v) { return "\"frames\":" + FramesJson(v); })
        << ",\"ecuFirmware\":" << JsonString(check.ecuFirmware)
        << ",\"ecuHardware\":" << JsonString(check.ecuHardware)
        << ",\"ecuConfiguration\":" << JsonString(check.ecuConfiguration) << "}\n";
}

void PrintComparison(const VehicleCheck& before, const VehicleCheck& after, bool json, std::ostream& out) {
    const CheckComparison c = CompareChecks(before, after);
    if (json) {
        out << "{\"otherVehicle\":" << (c.otherVehicle ? "true" : "false")
            << ",\"stored\":" << ChangesJson(c.stored) << ",\"pending\":" << ChangesJson(c.pending)
            << ",\"permanent\":" << ChangesJson(c.permanent);
        // The readiness and freeze-frame keys disappear when they could not be compared, whereas
        // an unknown kind of code above keeps its key with the value null. Consumers have to
        // handle both forms.
        if (c.readinessKnown)
            out << ",\"milBefore\":" << (c.milBefore ? "true" : "false")
                << ",\"milAfter\":" << (c.milAfter ? "true" : "false")
                << ",\"monitorsCompleted\":" << MonitorsJson(c.completed)
                << ",\"monitorsNotComplete\":" << MonitorsJson(c.notComplete);
        if (c.framesKnown)
            out << ",\"freezeFramesGone\":" << FramesJson(c.framesGone)
                << ",\"freezeFramesNew\":" << FramesJson(c.framesNew);
        out << "}\n";
        return;
    }
    // A different VIN only adds this line; the comparison below is still printed in full.
    if (c.otherVehicle)
        out << "other vehicle: VIN " << before.vin.value << " before, " << after.vin.value << " after\n";
    // An unknown kind gets one line in place of three, so "none" after gone, new or kept means
    // that the kind was compared.
    const auto codes = [&out](const char* kind, const CodeChanges& changes) {
        if (!changes.known) {
            out << kind << " codes: not read in both checks\n";
            return;
        }
        out << kind << " codes gone: " << CodeWords(changes.gone) << '\n'
            << kind << " codes new: " << CodeWords(changes.added) << '\n'
            << kind << " codes kept: " << CodeWords(changes.kept) << '\n';
    };
    codes("stored", c.stored);
    codes("pending", c.pending);
    codes("permanent", c.permanent);
    if (c.readinessKnown) {
        out << "MIL " << (c.milBefore ? "on" : "off") << " before, " << (c.milAfter ? "on" : "off")
            << " after\n"
            << "monitors completed: " << MonitorWords(c.completed) << '\n'
            << "monitors not complete: " << MonitorWords(c.notComplete) << '\n';
    } else {
        out << "readiness: not read in both checks\n";
    }
    if (c.framesKnown) {
        // Two empty lists print nothing here; the line in the else branch is what tells "not
        // compared" from "no frame gone or new".
        for (const auto& f : c.framesGone) out << "gone: " << FrameLine(f) << '\n';
        for (const auto& f : c.framesNew) out << "new: " << FrameLine(f) << '\n';
    } else {
        out << "freeze frames: not read in both checks\n";
    }
}

}  // namespace k42::ctl
