/*
 * Decodes one fixed-size wire block into a LiveData value, joining the 16-bit words low byte
 * first.
 */
#include "model/live_data.hpp"

namespace k42 {

LiveData LiveData::FromWire(std::span<const std::uint8_t, kWireSize> p) {
    auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)); };
    LiveData live;
    for (std::size_t i = 0; i < 4; ++i) {
        live.petrolTime[i] = word(2 * i);
        live.gasTime[i] = word(8 + 2 * i);
    }
    live.engineSpeed = word(16);
    // Both temperatures are signed bytes: 0xF6 means -10, not 246.
    live.reducerTemp = static_cast<std::int8_t>(p[18]);
    live.gasTemp = static_cast<std::int8_t>(p[19]);
    live.vacuumPressure = p[20];
    live.gasPressure = p[21];
    live.levelRaw = p[22];
    live.statusBits = p[23];
    return live;
}

}  // namespace k42
