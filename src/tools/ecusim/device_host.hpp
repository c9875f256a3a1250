#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/bootloader_simulator.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_device.hpp"

namespace k42::ecusim {

// The device behind the pseudo-terminal. It starts as the ECU application, or in the bootloader when the ECU
// is to be met there; when the application hands over to its bootloader (request 0xFA), the host switches
// to the bootloader device that the factory makes. Without a factory the line simply stays silent, as the
// application has stopped answering. Once the bootloader has programmed a whole image and said its last
// word, the line goes back to an application of the flashed version, holding the settings the ECU held.
//
// Thread: the serving loop's thread only.
class DeviceHost {
  public:
    using BootloaderFactory = std::function<std::unique_ptr<sim::BootloaderSimulator>()>;
    enum class StartIn { Application, Bootloader };

    // flashedVersion: the firmware (major, minor, letter) of the application a successful flash installs.
    explicit DeviceHost(sim::EcuOptions options, BootloaderFactory bootloader = {},
                        StartIn start = StartIn::Application);
    void SetFlashedVersion(std::uint8_t major, std::uint8_t minor, char letter);

    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs);
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs);

    // The application's state (after a flash the restarted one's, with the settings kept) with the number of
    // hand-overs to the bootloader as "handOversToBootloader"; once the bootloader has run, its state (with
    // the programmed image) follows as the member "bootloader".
    std::string DumpJson() const;
    // What the bootloader has programmed since its last erase; empty before it ran.
    std::vector<std::uint8_t> ProgrammedImage() const;
    sim::EcuSimulator& Ecu() { return ecu_; }

  private:
    void HandOverIfAsked();
    void StartBootloader();
    void RestartApplicationIfFlashed();

    sim::EcuOptions flashedOptions_;
    int handOvers_ = 0;  // times the application handed the line over to its bootloader
    sim::EcuSimulator ecu_;
    BootloaderFactory makeBootloader_;
    std::unique_ptr<sim::BootloaderSimulator> bootloader_;
    sim::SimulatedDevice* active_;
};

}  // namespace k42::ecusim
