#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sim/simulated_device.hpp"

namespace k42::sim {

// Line noise on the way from a device to the PC: stray bytes, three in five of them 0x50 (the bootloader's
// "P"), at random moments 1 to 200 ms apart (about one in 100 ms, far more often than on a real line),
// whenever the device itself is not sending. Seeded, so a noisy run repeats exactly.
//
// Thread: as the device it wraps.
class StrayBytes final : public SimulatedDevice {
  public:
    StrayBytes(SimulatedDevice& device, std::uint32_t seed) : device_(device), random_(seed) {}

    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) override {
        return device_.Receive(bytes, nowMs);
    }
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs) override;
    std::string DumpJson() const override { return device_.DumpJson(); }

    int StraysOfP() const { return straysOfP_; }

  private:
    SimulatedDevice& device_;
    std::mt19937 random_;
    std::uint64_t nextStrayMs_ = 0;
    int straysOfP_ = 0;
};

}  // namespace k42::sim
