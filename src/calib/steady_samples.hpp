#pragma once

#include <span>
#include <vector>

#include "calib/configuration_timeline.hpp"
#include "calib/steady_running.hpp"

namespace k42 {

// Visits every sample of steady running in the recordings, in order, with the configuration it ran with:
// take(live, obd, timeline), where obd is the row's OBD values or nullptr. Every MAP met is kept once in maps
// (see ConfigurationTimeline), across all the recordings.
template <typename Take>
void ForEachSteadySample(std::span<const RecordingRead* const> recordings, const EcuSections& base,
                         const FitSettings& settings, std::vector<MapTable>& maps, Take take) {
    for (const RecordingRead* recording : recordings) {
        ConfigurationTimeline timeline(*recording, base, maps);
        const auto samples = recording->trace.samples();
        SteadyRunning steady(settings);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const EcuSections& inEffect = timeline.At(i);
            const RecordedObd* obd = i < recording->obd.size() ? &recording->obd[i] : nullptr;
            if (!steady.Take(samples, i, obd, inEffect.recordA.Get(RecordA::switchTemperature))) continue;
            take(samples[i].live, obd, timeline);
        }
    }
}

}  // namespace k42
