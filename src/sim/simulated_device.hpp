#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace k42::sim {

// Something that hangs on the far end of a simulated serial line: the ECU application or its bootloader.
// The line (in-process or a pseudo-terminal) paces the answered bytes at the line's rate; the device only
// decides what to answer and when.
//
// Thread: a device is driven by one thread at a time; callers serialise access.
class SimulatedDevice {
public:
    virtual ~SimulatedDevice() = default;

    // Bytes the PC sent, arriving at nowMs. Returns what the device sends back, in order.
    virtual std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) = 0;

    // Time has passed without input; returns anything the device sends on its own.
    virtual std::vector<std::uint8_t> Poll(std::uint64_t nowMs) = 0;

    // The device's whole state as one JSON object.
    virtual std::string DumpJson() const = 0;
};

}  // namespace k42::sim
