/*
 * Lends each named port to one line at a time: a line from CreateLine calls back into Acquire when
 * it opens and Release when it closes. The bus mutex guards only this bookkeeping; device traffic
 * runs under the port's own mutex.
 */
#include "sim/simulated_port_bus.hpp"

namespace k42::sim {

void SimulatedPortBus::AddDevice(const std::string& name, SimulatedDevice& device) {
    std::lock_guard lock(mutex_);
    // Re-adding a name swaps only the device: held and opens stay, and a line already open keeps
    // its old endpoint.
    ports_[name].device = &device;
}

void SimulatedPortBus::AddSilentPort(const std::string& name) {
    std::lock_guard lock(mutex_);
    ports_[name].device = nullptr;
}

std::unique_ptr<SerialLine> SimulatedPortBus::CreateLine() {
    // The base is private, so the cast must happen here; make_unique could not convert.
    auto line = std::make_unique<SimulatedSerialLine>(clock_, static_cast<SimulatedPorts&>(*this));
    std::lock_guard lock(mutex_);
    if (adapterLatency_.count() > 0) line->SetAdapterLatency(adapterLatency_);
    return line;
}

void SimulatedPortBus::SetAdapterLatency(std::chrono::milliseconds latency) {
    std::lock_guard lock(mutex_);
    adapterLatency_ = latency;
}

std::vector<std::string> SimulatedPortBus::PortNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, port] : ports_) names.push_back(name);
    return names;
}

int SimulatedPortBus::OpenCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second.opens;
}

bool SimulatedPortBus::IsHeld(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = ports_.find(name);
    return it != ports_.end() && it->second.held;
}

std::optional<LineEndpoint> SimulatedPortBus::Acquire(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto it = ports_.find(name);
    // Test and claim share one lock, so two lines cannot both win; refusals leave opens unchanged.
    if (it == ports_.end() || it->second.held) return std::nullopt;
    Port& port = it->second;
    port.held = true;
    ++port.opens;
    return LineEndpoint{port.device, &port.deviceMutex};
}

void SimulatedPortBus::Release(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto it = ports_.find(name);
    if (it != ports_.end()) it->second.held = false;
}

}  // namespace k42::sim
