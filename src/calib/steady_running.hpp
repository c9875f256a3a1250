#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "files/live_recording.hpp"
#include "model/live_trace.hpp"

namespace k42 {

struct FitSettings;

// Picks the samples of a recording that tell the steady mixture: engine running and warm, reducer above the
// change-over temperature, the fuel unchanged for the settling time (the petrol ECU's trims need it), engine
// speed and manifold pressure steady over the last moments, fuel injected (no cut-off), and with OBD values
// the petrol ECU in closed loop. Samples are taken in order, each once.
class SteadyRunning {
  public:
    explicit SteadyRunning(const FitSettings& settings) : settings_(settings) {}

    bool Take(std::span<const LiveSample> samples, std::size_t index, const RecordedObd* obd,
              int switchTemperature);

  private:
    const FitSettings& settings_;
    std::optional<FuelMode> fuel_;
    double fuelSince_ = 0;
    std::size_t windowStart_ = 0;
};

}  // namespace k42
