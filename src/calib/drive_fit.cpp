#include "calib/drive_fit.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "calib/steady_samples.hpp"
#include "files/config_file.hpp"
#include "model/map_hit_counts.hpp"

namespace k42 {

namespace {

// What one steady sample tells, kept at its operating point.
struct PointSample {
    double petrolTime = 0;
    std::size_t map = 0;         // the MAP in effect at that moment, an index into the maps met
    std::optional<double> trim;  // total trim, percent
};

struct OperatingPoint {
    std::vector<PointSample> petrol;
    std::vector<PointSample> gas;
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    return (*std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle)) + upper) /
           2;
}

// The standard error of a median, from the median absolute deviation: robust against the odd sample taken
// in a gear change.
double MedianError(const std::vector<double>& values) {
    if (values.size() < 2) return 0;
    const double centre = Median(values);
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (const double value : values) deviations.push_back(std::abs(value - centre));
    const double sigma = 1.4826 * Median(std::move(deviations));
    return 1.2533 * sigma / std::sqrt(static_cast<double>(values.size()));
}

// Everything the cell collects from its operating points.
struct CellEvidence {
    std::vector<double> petrolTimes;
    std::vector<double> gasTimes;
    std::vector<double> gasRatios;     // each gas sample against its point's petrol median, at base's cell
    std::vector<double> petrolSpread;  // each petrol sample against its point's median
    std::vector<double> petrolTrims;
    std::vector<double> gasTrimRatios;  // (1 + gas trim) at base's cell, to be set against the petrol trim
};

std::uint8_t ProposedCell(std::uint8_t old, double ratio, const FitSettings& settings) {
    const long target = std::lround(old * ratio);
    const long step = std::clamp<long>(target - old, -settings.maxStep, settings.maxStep);
    if (step == 0) return old;
    return static_cast<std::uint8_t>(std::clamp<long>(old + step, settings.lowestCell, settings.highestCell));
}

void Judge(CellFit& cell, const CellEvidence& evidence, const FitSettings& settings) {
    cell.petrolSamples = evidence.petrolTimes.size();
    cell.gasSamples = evidence.gasTimes.size();
    cell.medianPetrolOnPetrol = Median(evidence.petrolTimes);
    cell.medianPetrolOnGas = Median(evidence.gasTimes);
    cell.newCell = cell.oldCell;
    if (cell.petrolSamples == 0 && cell.gasSamples == 0) return;
    if (cell.petrolSamples < settings.minSamples || cell.gasSamples < settings.minSamples) {
        cell.flag = FitFlag::TooFewSamples;
        return;
    }
    const bool trims = evidence.petrolTrims.size() >= settings.minSamples &&
                       evidence.gasTrimRatios.size() >= settings.minSamples;
    if (trims) {
        const double petrolTrim = Median(evidence.petrolTrims);
        const double petrolFactor = 1.0 + petrolTrim / 100.0;
        cell.method = FitMethod::Trims;
        // A trim of -100 % takes all the fuel away: no car to fit, and nothing to divide by.
        if (std::abs(petrolTrim) > settings.fixCarTrimPercent || petrolFactor <= 0)
            cell.flag = FitFlag::FixCarFirst;
        if (petrolFactor <= 0) return;
        cell.ratio = Median(evidence.gasTrimRatios) / petrolFactor;
        const double error =
            std::hypot(MedianError(evidence.gasTrimRatios) / petrolFactor,
                       MedianError(evidence.petrolTrims) / 100.0 * cell.ratio / petrolFactor);
        cell.ratioLow = cell.ratio - 1.96 * error;
        cell.ratioHigh = cell.ratio + 1.96 * error;
        if (cell.flag == FitFlag::FixCarFirst) return;
    } else {
        cell.method = FitMethod::PetrolTimes;
        cell.ratio = Median(evidence.gasRatios);
        const double error =
            std::hypot(MedianError(evidence.gasRatios), MedianError(evidence.petrolSpread) * cell.ratio);
        cell.ratioLow = cell.ratio - 1.96 * error;
        cell.ratioHigh = cell.ratio + 1.96 * error;
    }
    if (settings.locked[MapCellIndex(cell.column, cell.row)]) {
        cell.flag = FitFlag::Locked;
        return;
    }
    if (cell.oldCell == 0) {
        cell.flag = FitFlag::NoCellValue;
        return;
    }
    // Only a mismatch the samples show beyond doubt moves the cell.
    if (cell.ratioLow <= 1.0 && cell.ratioHigh >= 1.0) return;
    cell.newCell = ProposedCell(cell.oldCell, cell.ratio, settings);
}

std::optional<double> TotalTrim(const RecordedObd& obd) {
    double sum = 0;
    int banks = 0;
    for (std::size_t bank = 0; bank < 2; ++bank) {
        if (!obd.shortTrim[bank] && !obd.longTrim[bank]) continue;
        sum += obd.shortTrim[bank].value_or(0) + obd.longTrim[bank].value_or(0);
        ++banks;
    }
    if (banks == 0) return std::nullopt;
    return sum / banks;
}

}  // namespace

std::string_view FitMethodName(FitMethod method) {
    switch (method) {
        case FitMethod::PetrolTimes:
            return "times";
        case FitMethod::Trims:
            return "trims";
        case FitMethod::None:
            break;
    }
    return "";
}

std::string_view FitFlagName(FitFlag flag) {
    switch (flag) {
        case FitFlag::TooFewSamples:
            return "too few samples";
        case FitFlag::Locked:
            return "locked";
        case FitFlag::FixCarFirst:
            return "fix the car first";
        case FitFlag::NoCellValue:
            return "no cell value";
        case FitFlag::None:
            break;
    }
    return "";
}

std::optional<EcuSections> RecordingConfiguration(const RecordingRead& recording) {
    if (!recording.configuration) return std::nullopt;
    return DecodeConfigFileBlocks(*recording.configuration);
}

DriveFit FitFromDrives(std::span<const RecordingRead* const> recordings, const EcuSections& base,
                       const FitSettings& settings) {
    DriveFit fit;
    const MapTable& axes = base.map;
    std::vector<MapTable> maps;
    // Keyed by (column, pressure band).
    std::map<std::pair<int, int>, OperatingPoint> points;
    ForEachSteadySample(
        recordings, base, settings, maps,
        [&](const LiveData& live, const RecordedObd* obd, const ConfigurationTimeline& timeline) {
            const int column = MapHitCounts::NearestColumn(axes, live.engineSpeed);
            const int band = live.vacuumPressure / std::max(1, settings.pressureBand);
            const PointSample point{static_cast<double>(live.petrolTime[0]), timeline.map(),
                                    obd ? TotalTrim(*obd) : std::nullopt};
            OperatingPoint& at = points[{column, band}];
            if (FuelModeOf(live.statusBits) == FuelMode::Gas) {
                at.gas.push_back(point);
                ++fit.steadyGasSamples;
            } else {
                at.petrol.push_back(point);
                ++fit.steadyPetrolSamples;
            }
        });

    // A point's row is where its petrol time on petrol lies: on gas the petrol ECU's time is the one that
    // moved. Gas samples at a point never driven on petrol have nothing to be matched with.
    std::vector<CellEvidence> evidence(kMapCellCount);
    for (const auto& [key, point] : points) {
        if (point.petrol.empty()) continue;
        std::vector<double> times;
        times.reserve(point.petrol.size());
        for (const PointSample& sample : point.petrol) times.push_back(sample.petrolTime);
        const double petrolMedian = Median(times);
        if (petrolMedian <= 0) continue;
        const auto column = static_cast<std::size_t>(key.first);
        const auto row =
            static_cast<std::size_t>(MapHitCounts::NearestRow(axes, static_cast<int>(petrolMedian)));
        CellEvidence& cell = evidence[MapCellIndex(column, row)];
        for (const PointSample& sample : point.petrol) {
            cell.petrolTimes.push_back(sample.petrolTime);
            cell.petrolSpread.push_back(sample.petrolTime / petrolMedian);
            if (sample.trim) cell.petrolTrims.push_back(*sample.trim);
        }
        const double baseCell = axes.cell(column, row);
        for (const PointSample& sample : point.gas) {
            cell.gasTimes.push_back(sample.petrolTime);
            // A gas sample taken while the cell held another value asks for that value scaled, which is
            // base's value scaled by the share of the two.
            const double share = baseCell > 0 ? maps[sample.map].cell(column, row) / baseCell : 1.0;
            cell.gasRatios.push_back(sample.petrolTime / petrolMedian * share);
            if (sample.trim) cell.gasTrimRatios.push_back((1.0 + *sample.trim / 100.0) * share);
        }
    }

    fit.proposed = base.map;
    for (std::size_t column = 1; column <= MapTable::kAxisCount; ++column) {
        for (std::size_t row = 1; row <= MapTable::kAxisCount; ++row) {
            CellFit& cell = fit.cells[MapCellIndex(column, row)];
            cell.column = column;
            cell.row = row;
            cell.oldCell = axes.cell(column, row);
            Judge(cell, evidence[MapCellIndex(column, row)], settings);
            fit.proposed.setCell(column, row, cell.newCell);
            if (cell.newCell != cell.oldCell) ++fit.changedCells;
        }
    }
    return fit;
}

}  // namespace k42
