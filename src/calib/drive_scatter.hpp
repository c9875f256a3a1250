#pragma once

#include <array>
#include <span>
#include <vector>

#include "calib/drive_fit.hpp"

namespace k42 {

// The picture fitters read: in one engine-speed band, the petrol ECU's time against the manifold pressure on
// petrol and on gas. Where the gas cloud lies above the petrol cloud at the same pressure the MAP is lean.
struct ScatterPoint {
    int pressure = 0;    // 0.01 bar
    int petrolTime = 0;  // microseconds
    FuelMode fuel = FuelMode::Petrol;
};

// The steady samples (as the fit takes them) by the MAP column of base's axes nearest to their engine speed,
// index 0 for column 1.
std::array<std::vector<ScatterPoint>, MapTable::kAxisCount> SteadyScatter(
    std::span<const RecordingRead* const> recordings, const EcuSections& base,
    const FitSettings& settings = {});

}  // namespace k42
