#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/json_writer.hpp"

namespace k42::sim {

// A petrol engine with a closed-loop engine control unit, as the OBD adapter sees it. Engine speed and the
// petrol injection time follow a repeating drive profile (idle, steady cruise, load steps over the speed and
// load range); the coolant warms up; on gas a mixture error (lean positive, in percent) moves the fuel trims
// as a closed-loop ECU does: the short-term trim follows the error within about a second, the long-term trim
// integrates the short-term trim and takes the correction over. Outside closed loop (cold engine, load
// steps) the trims hold. The model is described in docs/simulated-vehicle.md.
//
// Thread: one thread at a time (the simulator's device lock).
class SimulatedVehicle {
  public:
    // A region of the engine's own ("true") gas MAP that needs more gas (positive) or less than the standard
    // table gives: engine speeds and untrimmed petrol times from low to high, both ends included.
    struct GasRegion {
        int rpmLow = 0;
        int rpmHigh = 0;
        int timeLowUs = 0;
        int timeHighUs = 0;
        double percent = 0;
    };

    struct Options {
        // The mixture error on gas, percent of the fuel needed (15 = the gas MAP gives 15 % too little).
        double gasMixtureError = 0.0;
        // The mixture error on petrol: a healthy petrol ECU runs with small trims.
        double petrolMixtureError = 2.0;
        bool onGas = false;
        // The coolant temperature at the start, degrees C.
        double startCoolant = 20.0;
        // A fixed engine speed and injection time instead of the drive profile (rpm 0 = profile).
        int fixedRpm = 0;
        int fixedTimeUs = 0;
        // Served together with the simulated ECU: how much more gas than the standard MAP table gives this
        // engine needs, percent (15 = the standard table runs 15 % lean).
        double gasLeanPercent = 0.0;
        // Regions where the engine needs that much more gas again; where regions overlap the last one counts.
        std::vector<GasRegion> gasRegions;
        // The drive profile sweeps the speed and load grid (engine speeds 1000 .. 4000, petrol times 2.5 ..
        // 10 ms) in place of the standard lap.
        bool sweepProfile = false;
        // The engine's speed signal as the ECU's rpmSignalType names it: 0 single ignition coil, 1 dual
        // ignition coil, 2 rpm sensor.
        int speedSignalType = 1;
    };

    explicit SimulatedVehicle(Options options) : options_(options), coolant_(options.startCoolant) {}

    // Moves the model to nowMs (the simulator's clock; the first call starts the profile).
    void Advance(std::uint64_t nowMs);

    void SetOnGas(bool onGas) { options_.onGas = onGas; }
    void SetGasMixtureError(double percent) { options_.gasMixtureError = percent; }
    void SetGasLean(double percent) { options_.gasLeanPercent = percent; }
    // Holds the engine at a speed and petrol injection time; rpm 0 returns to the drive profile.
    void SetDrive(int rpm, int timeUs) {
        options_.fixedRpm = rpm;
        options_.fixedTimeUs = timeUs;
    }

    const Options& options() const { return options_; }
    int engineRpm() const { return rpm_; }
    // The injection time the engine needs on petrol at this speed and load, without any trim.
    int baseTimeUs() const { return timeUs_; }
    // The petrol ECU's injection time: the base time corrected by both fuel trims (what a gas ECU measures).
    int petrolTimeUs() const;
    // The gas injection time the engine needs at this speed and load, from the standard MAP table and how
    // lean it runs for this engine.
    double NeededGasUs() const;
    // How much more gas than the standard table the engine needs at a speed and untrimmed petrol time,
    // percent.
    double GasLeanAt(int rpm, int timeUs) const;
    // The manifold absolute pressure, 0.01 bar: it follows the load (the untrimmed petrol time), not the
    // trims.
    int manifoldPressure() const;
    // The length of one lap of the drive profile.
    std::uint64_t LapMs() const;
    int coolantTemp() const { return static_cast<int>(coolant_); }
    bool closedLoop() const { return closedLoop_; }
    // PID 03 byte A: 0x02 closed loop, 0x04 open loop for driving conditions, 0x01 open loop (cold).
    std::uint8_t fuelStatus() const;
    // Trims in percent, -100 .. 99.
    double shortTrim() const { return shortTrim_; }
    double longTrim() const { return longTrim_; }
    int throttle() const { return throttle_; }

    std::string DumpJson() const;
    void WriteJson(JsonWriter& json) const;

  private:
    void FollowProfile(std::uint64_t profileMs);

    Options options_;
    bool started_ = false;
    std::uint64_t startMs_ = 0;
    std::uint64_t lastMs_ = 0;
    int rpm_ = 0;
    int timeUs_ = 0;
    int throttle_ = 0;
    bool loadStep_ = false;
    bool closedLoop_ = false;
    double coolant_;
    double shortTrim_ = 0.0;
    double longTrim_ = 0.0;
};

}  // namespace k42::sim
