#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "files/live_recording.hpp"
#include "model/ecu_sections.hpp"

namespace k42 {

// Fitting the gas MAP from recorded drives. On gas the petrol ECU sees the gas mixture through its oxygen
// sensor and corrects its own injection time; so at the same engine speed and manifold pressure, the petrol
// time it computes on gas against the one it computes on petrol tells how much gas a cell lacks (longer on
// gas: too lean, the cell goes up). A cell's value is taken as proportional to the gas it gives.

inline constexpr std::size_t kMapCellCount = MapTable::kAxisCount * MapTable::kAxisCount;
// Cells by their storage order: (column - 1) * 12 + (row - 1).
constexpr std::size_t MapCellIndex(std::size_t column, std::size_t row) {
    return (column - 1) * MapTable::kAxisCount + (row - 1);
}

struct FitSettings {
    // A cell moves by at most this much per pass, so that one bad drive cannot spoil the table.
    int maxStep = 16;
    std::uint8_t lowestCell = 30;
    std::uint8_t highestCell = 255;
    // Samples of steady running a cell needs on each fuel before it is judged.
    std::size_t minSamples = 10;
    // After a change of fuel the petrol ECU's trims need this long to find the new mixture.
    double settleSeconds = 10.0;
    // Steady running: engine speed and manifold pressure moved by at most these over the last steadySeconds.
    double steadySeconds = 1.5;
    int maxRpmChange = 120;
    int maxPressureChange = 4;  // 0.01 bar
    // Operating points are engine speed (the MAP column) and manifold pressure in bands of this width.
    int pressureBand = 4;  // 0.01 bar
    int minEngineSpeed = 400;
    // The engine counts as warm with an OBD coolant temperature of at least this; without OBD the reducer
    // above the change-over temperature stands for it.
    int minCoolant = 60;
    // A petrol trim beyond this on petrol means the car itself needs mending: such a cell is not corrected.
    double fixCarTrimPercent = 8.0;
    std::array<bool, kMapCellCount> locked{};
};

enum class FitMethod : std::uint8_t {
    None,         // not judged
    PetrolTimes,  // from the petrol injection times on both fuels
    Trims,        // from the OBD fuel trims on both fuels
};

enum class FitFlag : std::uint8_t {
    None,
    TooFewSamples,
    Locked,
    FixCarFirst,  // the petrol trims are already far off on petrol
    NoCellValue,  // the cell holds 0: nothing to scale
};

std::string_view FitMethodName(FitMethod method);  // "times", "trims" or ""
std::string_view FitFlagName(FitFlag flag);  // "", "too few samples", "locked", "fix the car first", ...

struct CellFit {
    std::size_t column = 0;  // from 1
    std::size_t row = 0;     // from 1
    std::size_t petrolSamples = 0;
    std::size_t gasSamples = 0;
    double medianPetrolOnPetrol = 0;  // microseconds
    double medianPetrolOnGas = 0;     // the petrol ECU's time while the engine ran on gas
    // The gas the cell should give over what it gives, with a 95 % interval; 1 where not judged.
    double ratio = 1.0;
    double ratioLow = 1.0;
    double ratioHigh = 1.0;
    std::uint8_t oldCell = 0;
    std::uint8_t newCell = 0;
    FitMethod method = FitMethod::None;
    FitFlag flag = FitFlag::None;
};

struct DriveFit {
    std::array<CellFit, kMapCellCount> cells{};  // by MapCellIndex
    MapTable proposed;
    std::size_t steadyPetrolSamples = 0;
    std::size_t steadyGasSamples = 0;
    std::size_t changedCells = 0;
};

// The configuration a recording's header holds; nothing for a recording without one or a damaged one.
std::optional<EcuSections> RecordingConfiguration(const RecordingRead& recording);

// Fits base's MAP from the recordings. The cells are those of base's axes; the cell value in effect at each
// gas sample is taken from the recording's own configuration and its changes (base's where it has none).
DriveFit FitFromDrives(std::span<const RecordingRead* const> recordings, const EcuSections& base,
                       const FitSettings& settings = {});

}  // namespace k42
