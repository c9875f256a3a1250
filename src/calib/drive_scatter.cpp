#include "calib/drive_scatter.hpp"

#include "calib/configuration_timeline.hpp"
#include "calib/steady_running.hpp"
#include "model/map_hit_counts.hpp"

namespace k42 {

std::array<std::vector<ScatterPoint>, MapTable::kAxisCount> SteadyScatter(
    std::span<const RecordingRead* const> recordings, const EcuSections& base, const FitSettings& settings) {
    std::array<std::vector<ScatterPoint>, MapTable::kAxisCount> bands;
    for (const RecordingRead* recording : recordings) {
        std::vector<MapTable> maps;
        ConfigurationTimeline timeline(*recording, base, maps);
        const auto samples = recording->trace.samples();
        SteadyRunning steady(settings);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const EcuSections& inEffect = timeline.At(i);
            const RecordedObd* obd = i < recording->obd.size() ? &recording->obd[i] : nullptr;
            if (!steady.Take(samples, i, obd, inEffect.recordA.Get(RecordA::switchTemperature))) continue;
            const LiveData& live = samples[i].live;
            const int column = MapHitCounts::NearestColumn(base.map, live.engineSpeed);
            bands[static_cast<std::size_t>(column - 1)].push_back(
                {live.vacuumPressure, live.petrolTime[0], FuelModeOf(live.statusBits)});
        }
    }
    return bands;
}

}  // namespace k42
