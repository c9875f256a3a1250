/*
 * Turns the stored sections and the current engine inputs into the live reply. Nothing is kept
 * between calls: without a vehicle the speed follows from the running time alone, and the petrol
 * times and vacuum pressure follow from that speed. With a vehicle, the speed, petrol time,
 * coolant temperature and manifold pressure come from it, and the gas time comes from GasTimeUs
 * instead of the plain MAP lookup. Each result is then narrowed into its fixed place in the reply.
 */
#include "sim/ecu_live_data.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/gas_supply.hpp"

namespace k42::sim {

namespace {

constexpr int kCylinders = 4;
constexpr std::uint64_t kRevCycleMs = 20'000;
constexpr std::uint64_t kIdleEndMs = 8'000;
constexpr std::uint64_t kRevPeakMs = 14'000;
constexpr int kIdleRpm = 800;
constexpr int kPeakRpm = 3000;
// Added to the base petrol time, so at 2900 us the four cylinders read 2900, 2915, 2885 and 2930.
constexpr int kCylinderTrimUs[kCylinders] = {0, 15, -15, 30};
constexpr int kNoGasSensorTemperature = -128;
constexpr std::uint8_t kTankLevel = 170;
// Same boundary as the lowest level bar: level 32 gives (32 + 32) / 64 = 1 bar, while level 31
// gives none and falls under the reserve limit.
constexpr std::uint8_t kReserveBelow = 32;
// A MAP cell of 128 leaves the gas time equal to the petrol time.
constexpr int kNeutralCell = 128;

// Places in the live reply: four petrol and four gas times (words), speed, temperatures, pressures, level,
// status.
constexpr std::size_t kPetrolTimes = 0;
constexpr std::size_t kGasTimes = 8;
constexpr std::size_t kEngineSpeed = 16;
constexpr std::size_t kReducerTemperature = 18;
constexpr std::size_t kGasTemperature = 19;
constexpr std::size_t kVacuumPressure = 20;
constexpr std::size_t kGasPressure = 21;
constexpr std::size_t kLevel = 22;
constexpr std::size_t kStatus = 23;
// Record D: the speed signal's source and type.
constexpr std::size_t kRpmFromSensor = 6;
constexpr std::size_t kRpmSignalType = 7;
// Signal pulses per revolution against the rpm sensor's, by rpmSignalType: single coil, dual coil, sensor.
constexpr int kPulsesBySignalType[3] = {3, 2, 1};
constexpr int kReducerBelowCoolant = 10;

// Idle steps between 780 and 820 rpm every 200 ms. From 8 s the speed climbs linearly to 3000 at
// 14 s and falls back until 20 s, so phases 11 s and 17 s both give 1900. Multiplying before
// dividing keeps the slope in integer arithmetic.
int EngineSpeed(std::uint64_t runningMs) {
    const std::uint64_t phase = runningMs % kRevCycleMs;
    if (phase < kIdleEndMs) return kIdleRpm + static_cast<int>((runningMs / 200) % 5) * 10 - 20;
    const int span = kPeakRpm - kIdleRpm;
    if (phase < kRevPeakMs) {
        return kIdleRpm + static_cast<int>(static_cast<std::uint64_t>(span) * (phase - kIdleEndMs) /
                                           (kRevPeakMs - kIdleEndMs));
    }
    return kPeakRpm - static_cast<int>(static_cast<std::uint64_t>(span) * (phase - kRevPeakMs) /
                                       (kRevCycleMs - kRevPeakMs));
}

// Index of the axis entry nearest to value.
template <typename Entry>
std::size_t Nearest(const Entry& axisAt, int value) {
    // The strict comparison keeps the lower index on a tie: between entries 10 and 20, value 15
    // picks 10.
    std::size_t best = 0;
    for (std::size_t i = 1; i < kMapPieceSize; ++i) {
        if (std::abs(axisAt(i) - value) < std::abs(axisAt(best) - value)) best = i;
    }
    return best;
}

// There is no interpolation: the cell of the nearest speed and the nearest time is taken as it is,
// also for a point beyond the ends of the axes. The speed axis holds hundreds of rpm.
int MapCell(const EcuSections& s, int rpm, int petrolUs) {
    const std::size_t column =
        Nearest([&](std::size_t i) { return s.map[kMapRpmAxisOffset + i] * 100; }, rpm);
    const std::size_t row = Nearest(
        [&](std::size_t i) {
            return s.map[kMapTimeAxisOffset + 2 * i] + 256 * s.map[kMapTimeAxisOffset + 2 * i + 1];
        },
        petrolUs);
    return s.map[kMapCellsOffset + column * kMapPieceSize + row];
}

void PutWord(std::array<std::uint8_t, kLiveDataSize>& out, std::size_t at, int value) {
    const int clamped = std::clamp(value, 0, 0xFFFF);
    out[at] = static_cast<std::uint8_t>(clamped & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(clamped >> 8);
}

std::uint8_t Byte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

int Pulses(int signalType) {
    // A stored type above 2 counts as 2, which keeps the index inside the table. No entry is zero,
    // so the result can serve as a divisor.
    return kPulsesBySignalType[std::clamp(signalType, 0, 2)];
}

}  // namespace

int EcuEngineSpeed(const EcuSections& sections, const SimulatedVehicle& vehicle) {
    if (sections.recordD[kRpmFromSensor] == 0) return vehicle.engineRpm();
    // At 1000 rpm, a type 0 signal (3 pulses) read with setting type 1 (2 pulses) shows 1000 * 3 /
    // 2 = 1500.
    return vehicle.engineRpm() * Pulses(vehicle.options().speedSignalType) /
           Pulses(sections.recordD[kRpmSignalType]);
}

std::array<std::uint8_t, kLiveDataSize> BuildLiveData(const EcuSections& sections,
                                                      const EngineInputs& inputs) {
    std::array<std::uint8_t, kLiveDataSize> out{};
    const SimulatedVehicle* vehicle = inputs.vehicle;
    const int rpm = vehicle ? EcuEngineSpeed(sections, *vehicle) : EngineSpeed(inputs.runningMs);
    const int basePetrolUs = vehicle ? vehicle->petrolTimeUs() : 2500 + rpm / 2;
    const std::uint8_t cylinderMask = sections.recordA[kCylinderMaskOffset];
    for (int i = 0; i < kCylinders; ++i) {
        const bool fitted = (cylinderMask >> i) & 1;
        const int petrolUs = fitted ? basePetrolUs + kCylinderTrimUs[i] : 0;
        const bool gasOn = fitted && inputs.gasInjecting && !((inputs.injectorOffMask >> i) & 1);
        int gasUs = 0;
        if (gasOn && vehicle)
            gasUs = static_cast<int>(std::lround(GasTimeUs(sections, rpm, petrolUs)));
        else if (gasOn)
            gasUs = petrolUs * MapCell(sections, rpm, petrolUs) / kNeutralCell;
        PutWord(out, kPetrolTimes + 2 * static_cast<std::size_t>(i), petrolUs);
        PutWord(out, kGasTimes + 2 * static_cast<std::size_t>(i), gasUs);
    }
    PutWord(out, kEngineSpeed, rpm);

    // Capped before the narrowing to int. Both warm-up ramps end at 150 s, at 70 and 30 degrees,
    // so the cap never changes a temperature.
    const auto runningS = static_cast<int>(std::min<std::uint64_t>(inputs.runningMs / 1000, 1000));
    const int reducerTemp = vehicle ? std::max(-40, vehicle->coolantTemp() - kReducerBelowCoolant)
                                    : 20 + std::min(50, runningS / 3);
    const int gasTemp = inputs.gasSensorPresent ? 15 + std::min(15, runningS / 10) : kNoGasSensorTemperature;
    // Temperatures travel as two's complement bytes: -40 goes out as 0xD8.
    out[kReducerTemperature] = static_cast<std::uint8_t>(static_cast<std::int8_t>(reducerTemp));
    out[kGasTemperature] = static_cast<std::uint8_t>(static_cast<std::int8_t>(gasTemp));
    out[kVacuumPressure] = Byte(vehicle ? vehicle->manifoldPressure() : 30 + (rpm - kIdleRpm) / 40);
    const int workPressure = sections.recordD[kWorkPressureOffset];
    // While gas flows the pressure drops by one unit per full 500 rpm, so by 6 at 3000 rpm.
    out[kGasPressure] = Byte(inputs.gasInjecting ? workPressure - rpm / 500 : workPressure);
    out[kLevel] = kTankLevel;

    std::uint8_t status = 0;
    // Rounds to the nearest quarter: 170 gives 202 / 64 = 3 bars, bits 0x02, 0x04 and 0x08. Even
    // level 255 gives only 4, so the bar cannot run past 0x10 into the gas bits.
    const int bars = (kTankLevel + 32) / 64;
    for (int i = 0; i < bars; ++i)
        status |= static_cast<std::uint8_t>(ToStatus(LiveStatusBit::LevelBarFirst) << i);
    if (kTankLevel < kReserveBelow) status |= ToStatus(LiveStatusBit::Reserve);
    if (inputs.gasSelected) status |= ToStatus(LiveStatusBit::GasSelected);
    if (inputs.gasInjecting) status |= ToStatus(LiveStatusBit::GasInjecting);
    out[kStatus] = status;
    return out;
}

}  // namespace k42::sim
