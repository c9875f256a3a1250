#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/ecu_simulator.hpp"
#include "sim/simulated_device.hpp"

namespace k42::ecusim {

// The device behind the pseudo-terminal. It starts as the ECU application; when the application hands over
// to its bootloader (request 0xFA), the host switches to the bootloader device that the factory makes.
// Without a factory the line simply stays silent, as the application has stopped answering.
//
// Thread: the serving loop's thread only.
class DeviceHost {
  public:
    using BootloaderFactory = std::function<std::unique_ptr<sim::SimulatedDevice>()>;

    explicit DeviceHost(sim::EcuOptions options, BootloaderFactory bootloader = {});

    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs);
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs);

    // The ECU's state; the dump stays the ECU's also after a hand-over, since that is what tests inspect.
    std::string DumpJson() const { return ecu_.DumpJson(); }
    sim::EcuSimulator& Ecu() { return ecu_; }

  private:
    void HandOverIfAsked();

    sim::EcuSimulator ecu_;
    BootloaderFactory makeBootloader_;
    std::unique_ptr<sim::SimulatedDevice> bootloader_;
    sim::SimulatedDevice* active_;
};

}  // namespace k42::ecusim
