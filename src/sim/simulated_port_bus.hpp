#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/clock.hpp"
#include "link/serial_line.hpp"
#include "sim/simulated_device.hpp"
#include "sim/simulated_serial_line.hpp"

namespace k42::sim {

// A set of named serial ports for search tests: a port leads to a device (an ECU), or is silent (it opens
// and never answers); a name that was never added does not exist and fails to open. Like real ports they
// open exclusively: while one line holds a port, opening it again fails. Every line it creates is an
// independent SimulatedSerialLine paced by the bus's clock.
//
// Thread: every method may be called from any thread; a device is used under its own lock, so the link's
// thread and the search thread can each hold a line. Devices and the bus must outlive the lines.
class SimulatedPortBus final : public SerialLineFactory, private SimulatedPorts {
  public:
    explicit SimulatedPortBus(Clock& clock) : clock_(clock) {}

    void AddDevice(const std::string& name, SimulatedDevice& device);
    void AddSilentPort(const std::string& name);

    std::unique_ptr<SerialLine> CreateLine() override;
    // A USB adapter's latency timer on every line created from now on (see SimulatedSerialLine).
    void SetAdapterLatency(std::chrono::milliseconds latency);

    // The port names in a stable order (sorted), as a port list shows them.
    std::vector<std::string> PortNames() const;
    // How many times a line opened this port successfully.
    int OpenCount(const std::string& name) const;
    bool IsHeld(const std::string& name) const;

  private:
    struct Port {
        SimulatedDevice* device = nullptr;
        std::mutex deviceMutex;
        bool held = false;
        int opens = 0;
    };

    std::optional<LineEndpoint> Acquire(const std::string& name) override;
    void Release(const std::string& name) override;

    Clock& clock_;
    mutable std::mutex mutex_;
    // Node-based, so a port's lock stays where it is while ports are added.
    std::map<std::string, Port> ports_;
    std::chrono::milliseconds adapterLatency_{0};
};

}  // namespace k42::sim
