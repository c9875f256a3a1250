#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/ecu_sections.hpp"
#include "sim/simulated_vehicle.hpp"

namespace k42::sim {

inline constexpr std::size_t kLiveDataSize = 24;

// Status bits of the live data as this ECU sets them: a four-step tank level bar (0x02 .. 0x10) with a
// reserve lamp (0x01), gas selected (0x20) and gas injection running (0x80).
enum class LiveStatusBit : std::uint8_t {
    Reserve = 0x01,
    LevelBarFirst = 0x02,
    GasSelected = 0x20,
    GasInjecting = 0x80,
};

constexpr std::uint8_t ToStatus(LiveStatusBit bit) {
    return static_cast<std::uint8_t>(bit);
}

// What the live values depend on besides the stored sections.
struct EngineInputs {
    std::uint64_t runningMs = 0;  // time since the ECU started
    bool gasSelected = false;
    bool gasInjecting = false;
    std::uint8_t injectorOffMask = 0;  // bit i: gas injector i + 1 switched off for a test
    bool gasSensorPresent = true;
    // The engine as a shared simulated vehicle runs it (nullptr: the ECU's own rev cycle): its speed as the
    // ECU's speed signal setting reads it, the petrol ECU's injection time, and the reducer warmed by the
    // coolant.
    const SimulatedVehicle* vehicle = nullptr;
};

// The engine speed the ECU reads from the vehicle's speed signal with its settings: from the petrol
// injector the true speed; from an ignition signal or sensor scaled by the pulses per revolution the
// vehicle's signal gives against those the ECU's rpmSignalType expects.
int EcuEngineSpeed(const EcuSections& sections, const SimulatedVehicle& vehicle);

// The 24 live bytes: an engine that idles, revs up to 3000 rpm and back every 20 s, warms up over the first
// minutes, and injects gas (petrol time scaled by the MAP cell of its operating point) while gas runs.
std::array<std::uint8_t, kLiveDataSize> BuildLiveData(const EcuSections& sections,
                                                      const EngineInputs& inputs);

}  // namespace k42::sim
