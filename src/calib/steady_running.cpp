/*
 * Decides, sample by sample, whether a recording shows settled running at that moment. Cheap tests
 * on the current sample come first, then a look back over a window of earlier ones. The fuel's
 * start time and the window's start carry over between calls, so an object serves one recording,
 * with indexes rising.
 */
#include "calib/steady_running.hpp"

#include <algorithm>
#include <cstdlib>

#include "calib/drive_fit.hpp"

namespace k42 {

namespace {

// PID 03: bit 1 closed loop, bit 4 closed loop with a fault in one oxygen sensor.
constexpr int kClosedLoopBits = 0x02 | 0x10;

}  // namespace

bool SteadyRunning::Take(std::span<const LiveSample> samples, std::size_t index, const RecordedObd* obd,
                         int switchTemperature) {
    const LiveSample& sample = samples[index];
    const LiveData& live = sample.live;
    const FuelMode fuel = FuelModeOf(live.statusBits);
    // The first sample also starts the settling time, as fuel_ is still empty then.
    if (!fuel_ || *fuel_ != fuel) {
        fuel_ = fuel;
        fuelSince_ = sample.seconds;
    }
    if (sample.seconds - fuelSince_ < settings_.settleSeconds) return false;
    if (live.engineSpeed < settings_.minEngineSpeed || live.petrolTime[0] == 0) return false;
    if (fuel == FuelMode::Gas && live.allGasInjectorsIdle()) return false;
    if (live.reducerTemp < switchTemperature) return false;
    if (obd) {
        if (obd->coolantTemp && *obd->coolantTemp < settings_.minCoolant) return false;
        if (obd->fuelStatus && (*obd->fuelStatus & kClosedLoopBits) == 0) return false;
    }
    // The window of the last steadySeconds: it must reach back that far within the same fuel.
    const double from = sample.seconds - settings_.steadySeconds;
    while (windowStart_ + 1 <= index && samples[windowStart_ + 1].seconds <= from) ++windowStart_;
    // With a 3 s window at 10 s, from is 7: samples at 6.8 and 7.1 put the start at 6.8. A start
    // still later than from means too little has been recorded yet.
    if (samples[windowStart_].seconds > from || samples[windowStart_].seconds < fuelSince_) return false;
    int lowRpm = live.engineSpeed, highRpm = live.engineSpeed;
    int lowPressure = live.vacuumPressure, highPressure = live.vacuumPressure;
    for (std::size_t i = windowStart_; i < index; ++i) {
        const LiveData& before = samples[i].live;
        lowRpm = std::min<int>(lowRpm, before.engineSpeed);
        highRpm = std::max<int>(highRpm, before.engineSpeed);
        lowPressure = std::min<int>(lowPressure, before.vacuumPressure);
        highPressure = std::max<int>(highPressure, before.vacuumPressure);
    }
    return highRpm - lowRpm <= settings_.maxRpmChange &&
           highPressure - lowPressure <= settings_.maxPressureChange;
}

}  // namespace k42
