#include "sim/simulated_vehicle.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/calibration_tables.hpp"
#include "sim/gas_supply.hpp"

namespace k42::sim {
namespace {

struct ProfileStep {
    int seconds;
    int rpm;
    int timeUs;
    int throttle;   // PID 11 raw
    bool loadStep;  // enrichment: the petrol ECU leaves closed loop
};

// One lap of the drive profile: a long idle (warm-up and idle comparisons), a steady cruise at 3000 rpm,
// then steps over the speed and load range the MAP covers, with short full-load steps in between.
constexpr std::array<ProfileStep, 16> kProfile = {{
    {60, 800, 2600, 30, false},
    {40, 3000, 4200, 70, false},
    {30, 800, 2600, 30, false},
    {20, 1500, 3200, 50, false},
    {20, 1500, 5200, 80, false},
    {20, 2000, 2800, 55, false},
    {20, 2000, 4000, 75, false},
    {5, 2200, 14000, 250, true},
    {20, 2500, 3300, 70, false},
    {20, 2500, 6500, 110, false},
    {20, 3000, 3800, 80, false},
    {20, 3000, 7000, 120, false},
    {5, 3200, 16000, 255, true},
    {20, 3500, 4400, 95, false},
    {20, 3500, 9000, 140, false},
    {20, 1200, 2400, 40, false},
}};

// The sweep: every speed with every load, 10 s each, lightest load first.
constexpr std::array<int, 7> kSweepRpm = {1000, 1500, 2000, 2500, 3000, 3500, 4000};
constexpr std::array<int, 6> kSweepTimeUs = {2500, 3500, 4500, 6000, 8000, 10000};
constexpr std::uint64_t kSweepStepMs = 10'000;

// Manifold pressure against the untrimmed petrol time: about 0.3 bar at idle, 1 bar at full load.
constexpr double kPressureAtNoTime = 12.0;
constexpr double kTimeUsPerPressure = 150.0;
constexpr int kHighestPressure = 100;

constexpr double kShortTrimSeconds = 0.7;
constexpr double kLongTrimSeconds = 8.0;
constexpr double kWarmUpPerSecond = 1.2;  // degrees C per second while running
constexpr double kClosedLoopCoolant = 40.0;
constexpr double kHotCoolant = 90.0;

}  // namespace

void SimulatedVehicle::FollowProfile(std::uint64_t profileMs) {
    if (options_.fixedRpm > 0) {
        rpm_ = options_.fixedRpm;
        timeUs_ = options_.fixedTimeUs;
        throttle_ = 60;
        loadStep_ = false;
        return;
    }
    if (options_.sweepProfile) {
        const std::uint64_t step = (profileMs % LapMs()) / kSweepStepMs;
        rpm_ = kSweepRpm[step / kSweepTimeUs.size()];
        timeUs_ = kSweepTimeUs[step % kSweepTimeUs.size()];
        throttle_ = 40 + timeUs_ / 100;
        loadStep_ = false;
        return;
    }
    std::uint64_t at = profileMs % LapMs();
    for (const auto& step : kProfile) {
        const auto length = static_cast<std::uint64_t>(step.seconds) * 1000;
        if (at < length) {
            rpm_ = step.rpm;
            timeUs_ = step.timeUs;
            throttle_ = step.throttle;
            loadStep_ = step.loadStep;
            return;
        }
        at -= length;
    }
}

std::uint64_t SimulatedVehicle::LapMs() const {
    if (options_.sweepProfile) return kSweepRpm.size() * kSweepTimeUs.size() * kSweepStepMs;
    std::uint64_t lapMs = 0;
    for (const auto& step : kProfile) lapMs += static_cast<std::uint64_t>(step.seconds) * 1000;
    return lapMs;
}

void SimulatedVehicle::Advance(std::uint64_t nowMs) {
    if (!started_) {
        started_ = true;
        startMs_ = lastMs_ = nowMs;
    }
    nowMs = std::max(nowMs, lastMs_);  // both simulators of a shared vehicle move it
    const double dt = static_cast<double>(nowMs - lastMs_) / 1000.0;
    lastMs_ = nowMs;
    FollowProfile(nowMs - startMs_);
    coolant_ = std::min(kHotCoolant, coolant_ + kWarmUpPerSecond * dt);
    closedLoop_ = coolant_ >= kClosedLoopCoolant && !loadStep_;
    if (!closedLoop_ || dt <= 0) return;

    // The correction the engine needs is the mixture error; the petrol ECU's total correction is the sum
    // of both trims. The short-term trim closes the gap quickly, the long-term trim slowly takes it over.
    const double error = options_.onGas ? options_.gasMixtureError : options_.petrolMixtureError;
    const double gap = error - (shortTrim_ + longTrim_);
    shortTrim_ += gap * std::min(1.0, dt / kShortTrimSeconds);
    const double moved = shortTrim_ * std::min(1.0, dt / kLongTrimSeconds);
    longTrim_ += moved;
    shortTrim_ -= moved;
    shortTrim_ = std::clamp(shortTrim_, -100.0, 99.0);
    longTrim_ = std::clamp(longTrim_, -100.0, 99.0);
}

std::uint8_t SimulatedVehicle::fuelStatus() const {
    if (rpm_ == 0) return 0;
    if (closedLoop_) return 0x02;
    return loadStep_ ? 0x04 : 0x01;
}

int SimulatedVehicle::petrolTimeUs() const {
    return static_cast<int>(std::lround(timeUs_ * (1.0 + (shortTrim_ + longTrim_) / 100.0)));
}

double SimulatedVehicle::GasLeanAt(int rpm, int timeUs) const {
    double percent = 0;
    for (const GasRegion& region : options_.gasRegions)
        if (rpm >= region.rpmLow && rpm <= region.rpmHigh && timeUs >= region.timeLowUs &&
            timeUs <= region.timeHighUs)
            percent = region.percent;
    return (1.0 + options_.gasLeanPercent / 100.0) * (1.0 + percent / 100.0) * 100.0 - 100.0;
}

double SimulatedVehicle::NeededGasUs() const {
    return timeUs_ * MapFactor(DefaultMapTable().bytes, rpm_, timeUs_) *
           (1.0 + GasLeanAt(rpm_, timeUs_) / 100.0);
}

int SimulatedVehicle::manifoldPressure() const {
    if (rpm_ == 0) return kHighestPressure;  // a standing engine: the manifold holds the air's pressure
    return std::min(kHighestPressure,
                    static_cast<int>(std::lround(kPressureAtNoTime + timeUs_ / kTimeUsPerPressure)));
}

std::string SimulatedVehicle::DumpJson() const {
    JsonWriter json;
    WriteJson(json);
    return json.Text();
}

void SimulatedVehicle::WriteJson(JsonWriter& json) const {
    json.BeginObject()
        .Key("engineRpm")
        .Number(rpm_)
        .Key("baseTimeUs")
        .Number(timeUs_)
        .Key("petrolTimeUs")
        .Number(petrolTimeUs())
        .Key("coolantTemp")
        .Number(coolantTemp())
        .Key("onGas")
        .Bool(options_.onGas)
        .Key("closedLoop")
        .Bool(closedLoop_)
        .Key("shortTrim")
        .Number(std::lround(shortTrim_))
        .Key("longTrim")
        .Number(std::lround(longTrim_))
        .Key("gasMixtureError")
        .Number(std::lround(options_.gasMixtureError))
        .EndObject();
}

}  // namespace k42::sim
