#pragma once

#include <string>
#include <vector>

#include "sim/simulated_device.hpp"

namespace k42::test {

// An ECU whose firmware is damaged: its bootloader greets whatever it receives with its text.
class GreetingBootloader final : public sim::SimulatedDevice {
public:
    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t>, std::uint64_t) override {
        const std::string text = "Bootloader v2 WT\r\n";
        return {text.begin(), text.end()};
    }
    std::vector<std::uint8_t> Poll(std::uint64_t) override { return {}; }
    std::string DumpJson() const override { return "{}"; }
};

}  // namespace k42::test
