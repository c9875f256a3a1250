/*
 * Takes a snapshot of a vehicle's diagnostics through the OBD port and works out what changed
 * between two snapshots. Each item carries its own read state, and a comparison is made only where
 * both sides were read, so a failed read never looks like a cleared code or a vanished frame.
 */
#include "calib/vehicle_check.hpp"

#include <algorithm>

namespace k42 {
namespace {

bool Contains(const std::vector<std::uint16_t>& codes, std::uint16_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Before {0x0133, 0x0420} and after {0x0420, 0x0171} give gone 0x0133, kept 0x0420, added 0x0171.
// When either list was not read, known is false and all three stay empty.
CodeChanges CompareCodes(const ObdItem<std::vector<std::uint16_t>>& before,
                         const ObdItem<std::vector<std::uint16_t>>& after) {
    CodeChanges changes;
    changes.known = before.read() && after.read();
    if (!changes.known) return changes;
    for (auto code : before.value)
        (Contains(after.value, code) ? changes.kept : changes.gone).push_back(code);
    for (auto code : after.value)
        if (!Contains(before.value, code)) changes.added.push_back(code);
    return changes;
}

// A monitor missing from the list counts as not complete.
bool CompleteIn(const ObdReadiness& readiness, ObdMonitor monitor) {
    return std::any_of(readiness.monitors.begin(), readiness.monitors.end(),
                       [monitor](const MonitorState& m) { return m.monitor == monitor && m.complete; });
}

// Gives the frames without an equal in others, in their original order; swapping the arguments
// turns "gone" into "new".
std::vector<ObdFreezeFrame> FramesMissingIn(const std::vector<ObdFreezeFrame>& frames,
                                            const std::vector<ObdFreezeFrame>& others) {
    std::vector<ObdFreezeFrame> missing;
    for (const auto& frame : frames)
        if (std::find(others.begin(), others.end(), frame) == others.end()) missing.push_back(frame);
    return missing;
}

}  // namespace

// The ECU texts are left empty here, since only the OBD port is at hand.
VehicleCheck TakeVehicleCheck(ObdPort& port, bool canProtocol, const LocalTime& now) {
    VehicleCheck check;
    check.time = now;
    check.vin = ReadVin(port);
    check.storedCodes = ReadCodeList(port, 0x03, canProtocol);
    check.pendingCodes = ReadCodeList(port, 0x07, canProtocol);
    check.permanentCodes = ReadCodeList(port, 0x0A, canProtocol);
    check.readiness = ReadReadiness(port);
    check.freezeFrames = ReadFreezeFrames(port);
    return check;
}

CheckComparison CompareChecks(const VehicleCheck& before, const VehicleCheck& after) {
    CheckComparison comparison;
    // An unread VIN leaves this false, so false does not prove it is the same car. The remaining
    // comparisons run either way.
    comparison.otherVehicle = before.vin.read() && after.vin.read() && before.vin.value != after.vin.value;
    comparison.stored = CompareCodes(before.storedCodes, after.storedCodes);
    comparison.pending = CompareCodes(before.pendingCodes, after.pendingCodes);
    comparison.permanent = CompareCodes(before.permanentCodes, after.permanentCodes);
    comparison.readinessKnown = before.readiness.read() && after.readiness.read();
    if (comparison.readinessKnown) {
        comparison.milBefore = before.readiness.value.mil;
        comparison.milAfter = after.readiness.value.mil;
        // Only monitors in the later check are sorted: one complete in both checks, or listed only
        // in the earlier one, appears in neither list.
        for (const MonitorState& state : after.readiness.value.monitors) {
            if (!state.complete)
                comparison.notComplete.push_back(state.monitor);
            else if (!CompleteIn(before.readiness.value, state.monitor))
                comparison.completed.push_back(state.monitor);
        }
    }
    comparison.framesKnown = before.freezeFrames.read() && after.freezeFrames.read();
    if (comparison.framesKnown) {
        comparison.framesGone = FramesMissingIn(before.freezeFrames.value, after.freezeFrames.value);
        comparison.framesNew = FramesMissingIn(after.freezeFrames.value, before.freezeFrames.value);
    }
    return comparison;
}

}  // namespace k42
