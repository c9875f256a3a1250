/*
 * Walks one recording row by row, adding up time per fuel and per MAP cell and noting changes of
 * fuel and the lowest gas pressure under load. A row's state is held to last until the next row,
 * so the last row adds no time but still counts for the other two.
 */
#include "calib/drive_summary.hpp"

#include <algorithm>

#include "model/map_hit_counts.hpp"

namespace k42 {

DriveSummary SummariseDrive(const RecordingRead& recording, const MapTable& grid,
                            const SummarySettings& settings) {
    DriveSummary summary;
    const auto samples = recording.trace.samples();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const LiveData& live = samples[i].live;
        const FuelMode fuel = FuelModeOf(live.statusBits);
        if (i > 0 && FuelModeOf(samples[i - 1].live.statusBits) != fuel)
            summary.changeOvers.push_back({samples[i].seconds, fuel, live.reducerTemp});
        if (fuel == FuelMode::Gas && live.vacuumPressure >= settings.loadPressure &&
            live.gasSensorPresent()) {
            const double pressure = live.gasPressure / 100.0;
            if (!summary.lowestGasPressureUnderLoad || pressure < *summary.lowestGasPressureUnderLoad) {
                summary.lowestGasPressureUnderLoad = pressure;
                summary.lowestGasPressureSeconds = samples[i].seconds;
            }
        }
        if (i + 1 == samples.size()) break;
        // With the default limit, rows at 5.0 s and 9.0 s add 1.0 s; a step back in time adds
        // nothing.
        const double seconds =
            std::clamp(samples[i + 1].seconds - samples[i].seconds, 0.0, settings.longestRowSeconds);
        (fuel == FuelMode::Gas ? summary.gasSeconds : summary.petrolSeconds) += seconds;
        // A standing engine has no operating point, but its time is already in the fuel totals, so
        // the cells may sum to less.
        if (live.engineSpeed == 0) continue;
        const auto column = static_cast<std::size_t>(MapHitCounts::NearestColumn(grid, live.engineSpeed));
        const auto row = static_cast<std::size_t>(MapHitCounts::NearestRow(grid, live.petrolTime[0]));
        (fuel == FuelMode::Gas ? summary.gasSecondsByCell
                               : summary.petrolSecondsByCell)[MapCellIndex(column, row)] += seconds;
    }
    const double total = summary.petrolSeconds + summary.gasSeconds;
    summary.gasShare = total > 0 ? summary.gasSeconds / total : 0;
    return summary;
}

}  // namespace k42
