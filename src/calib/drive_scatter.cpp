/*
 * Runs the same steady-sample walk as the MAP fit and sorts what it yields into one point list per
 * engine-speed column, in the order the walk delivers it.
 */
#include "calib/drive_scatter.hpp"

#include "calib/steady_samples.hpp"
#include "model/map_hit_counts.hpp"

namespace k42 {

std::array<std::vector<ScatterPoint>, MapTable::kAxisCount> SteadyScatter(
    std::span<const RecordingRead* const> recordings, const EcuSections& base, const FitSettings& settings) {
    std::array<std::vector<ScatterPoint>, MapTable::kAxisCount> bands;
    std::vector<MapTable> maps;
    ForEachSteadySample(recordings, base, settings, maps,
                        [&](const LiveData& live, const RecordedObd*, const ConfigurationTimeline&) {
                            const int column = MapHitCounts::NearestColumn(base.map, live.engineSpeed);
                            // NearestColumn counts from 1 and the array from 0, so a sample
                            // nearest to the first break point lands in bands[0].
                            bands[static_cast<std::size_t>(column - 1)].push_back(
                                {live.vacuumPressure, live.petrolTime[0], FuelModeOf(live.statusBits)});
                        });
    return bands;
}

}  // namespace k42
