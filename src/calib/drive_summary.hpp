#pragma once

#include <array>
#include <optional>
#include <vector>

#include "calib/drive_fit.hpp"
#include "files/live_recording.hpp"

namespace k42 {

// What a recording shows at a glance: how long the car ran on each fuel, its change-overs, whether the gas
// pressure held under load, and where in the MAP it spent its time.
struct ChangeOver {
    double seconds = 0;
    FuelMode to = FuelMode::Gas;
    int reducerTemp = 0;  // degrees C at the change
};

struct DriveSummary {
    double petrolSeconds = 0;
    double gasSeconds = 0;
    double gasShare = 0;  // 0 .. 1 of the time on either fuel
    std::vector<ChangeOver> changeOvers;
    // The lowest gas pressure on gas with the manifold pressure at or above the load threshold (bar).
    std::optional<double> lowestGasPressureUnderLoad;
    double lowestGasPressureSeconds = 0;
    // Seconds in each cell of the grid given, by MapCellIndex.
    std::array<double, kMapCellCount> petrolSecondsByCell{};
    std::array<double, kMapCellCount> gasSecondsByCell{};
};

struct SummarySettings {
    // A row stands for the time to the next row, but never for more than this: a gap in a recording is no
    // driving.
    double longestRowSeconds = 1.0;
    int loadPressure = 60;  // 0.01 bar of manifold pressure from which the engine counts as under load
};

// The cells are those of the grid's axes: the petrol injection time and engine speed of each row.
DriveSummary SummariseDrive(const RecordingRead& recording, const MapTable& grid,
                            const SummarySettings& settings = {});

}  // namespace k42
