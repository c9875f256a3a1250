#pragma once

#include <cstdint>
#include <string>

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
    };

    explicit SimulatedVehicle(Options options) : options_(options), coolant_(options.startCoolant) {}

    // Moves the model to nowMs (the simulator's clock; the first call starts the profile).
    void Advance(std::uint64_t nowMs);

    void SetOnGas(bool onGas) { options_.onGas = onGas; }
    void SetGasMixtureError(double percent) { options_.gasMixtureError = percent; }

    int engineRpm() const { return rpm_; }
    int petrolTimeUs() const { return timeUs_; }
    int coolantTemp() const { return static_cast<int>(coolant_); }
    bool closedLoop() const { return closedLoop_; }
    // PID 03 byte A: 0x02 closed loop, 0x04 open loop for driving conditions, 0x01 open loop (cold).
    std::uint8_t fuelStatus() const;
    // Trims in percent, -100 .. 99.
    double shortTrim() const { return shortTrim_; }
    double longTrim() const { return longTrim_; }
    int throttle() const { return throttle_; }

    std::string DumpJson() const;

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
