/*
 * Builds one fixed JobReportInput in memory, with no file or device behind it. The later state of
 * each pair starts as a copy of the earlier one, so only what is then overwritten differs: the
 * second vehicle check from the first, the present configuration from the previous one.
 */
#pragma once

#include "calib/job_report.hpp"
#include "model/parameter_fields.hpp"

namespace k42::test {

// A job in short: the car came with a lean code and its catalyst monitor not run, the working pressure and
// one MAP cell were changed, and it left with the code gone and the monitor complete.
inline const ParameterField& WorkingPressureField() {
    // The result is dereferenced unchecked, so record D must have a field 3.
    return *FindField(ParameterRecord::D, 3);
}

inline JobReportInput SampleJob() {
    JobReportInput in;
    in.workshopName = "Gasworks & Sons <Ltd>";
    in.workshopAddress = "1 Depot Road\nLeeds";
    in.date = {2026, 12, 18, 12, 0};
    VehicleCheck before;
    before.time = {2026, 12, 18, 9, 30};
    before.vin = {ObdOutcome::Read, "VK42SMLTD00004242"};
    before.storedCodes = {ObdOutcome::Read, {0x0171}};
    before.pendingCodes = {ObdOutcome::Read, {0x0174}};
    before.permanentCodes = {ObdOutcome::Read, {0x0171}};
    before.readiness = {ObdOutcome::Read,
                        {true, 1, false, {{ObdMonitor::Misfire, true}, {ObdMonitor::Catalyst, false}}}};
    before.freezeFrames = {ObdOutcome::Read, {ObdFreezeFrame{0x0171, 0x02, 35, 88, -3, 24, 2450, 72}}};
    // The copy keeps the VIN and each reading's outcome. Clearing only the values below leaves the
    // code lists as read and empty, which differs from not read.
    VehicleCheck after = before;
    after.time = {2026, 12, 18, 11, 45};
    after.storedCodes.value.clear();
    after.pendingCodes.value.clear();
    after.permanentCodes.value.clear();
    after.readiness.value = {false, 0, false, {{ObdMonitor::Misfire, true}, {ObdMonitor::Catalyst, true}}};
    after.freezeFrames.value.clear();
    after.ecuFirmware = "v3.1A";
    after.ecuHardware = "v1.2";
    in.before = before;
    in.after = after;
    EcuSections previous;
    // Neighbouring cells get different values: cell (3, 4) holds 100 + 15 + 4 = 119, which becomes
    // 201 below.
    for (std::size_t c = 1; c <= MapTable::kAxisCount; ++c)
        for (std::size_t r = 1; r <= MapTable::kAxisCount; ++r)
            previous.map.setCell(c, r, static_cast<std::uint8_t>(100 + c * 5 + r));
    SetStoredValue(WorkingPressureField(), previous.recordA, previous.recordD, 100);
    // Copied only once the map and the pressure of 100 are set, so the two configurations differ
    // just by the changes that follow.
    EcuSections now = previous;
    SetStoredValue(WorkingPressureField(), now.recordA, now.recordD, 120);
    now.map.setCell(3, 4, 201);
    in.configuration = now;
    in.configurationName = "check-2026-12-18-1145.r8d";
    in.previous = previous;
    in.previousName = "backup-2026-12-18-100000.r8d";
    in.ecuFirmware = "v3.1A";
    in.ecuHardware = "v1.2";
    return in;
}

}  // namespace k42::test
