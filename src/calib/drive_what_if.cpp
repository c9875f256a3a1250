/*
 * Scales the gas time of each usable gas sample by the ratio of two cells, the other MAP's over
 * the one in effect at that moment, and averages the ratios.
 */
#include "calib/drive_what_if.hpp"

#include "calib/configuration_timeline.hpp"
#include "model/map_hit_counts.hpp"

namespace k42 {

namespace {

// The cell the ECU uses at the operating point: nearest break points on the table's own axes.
std::uint8_t CellAt(const MapTable& map, const LiveData& live) {
    const int column = MapHitCounts::NearestColumn(map, live.engineSpeed);
    const int row = MapHitCounts::NearestRow(map, live.petrolTime[0]);
    return map.cell(static_cast<std::size_t>(column), static_cast<std::size_t>(row));
}

}  // namespace

WhatIfReplay ReplayWithMap(const RecordingRead& recording, const EcuSections& base, const MapTable& map) {
    WhatIfReplay replay;
    std::vector<MapTable> maps;
    ConfigurationTimeline timeline(recording, base, maps);
    const auto samples = recording.trace.samples();
    double ratioSum = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const LiveData& live = samples[i].live;
        const EcuSections& inEffect = timeline.At(i);
        if (FuelModeOf(live.statusBits) != FuelMode::Gas || live.gasTime[0] == 0 || live.engineSpeed == 0)
            continue;
        // Each table is searched on its own axes, so the two cells may differ in column and row.
        const std::uint8_t was = CellAt(inEffect.map, live);
        if (was == 0) continue;
        // With 120 in effect and 132 in the other MAP the ratio is 1.1, and a gas time of 5000
        // becomes 5500. The test above keeps 0 out of the divisor.
        const double ratio = static_cast<double>(CellAt(map, live)) / was;
        replay.samples.push_back(
            {samples[i].seconds, static_cast<double>(live.gasTime[0]), live.gasTime[0] * ratio});
        ratioSum += ratio;
    }
    if (!replay.samples.empty()) replay.meanRatio = ratioSum / static_cast<double>(replay.samples.size());
    return replay;
}

}  // namespace k42
