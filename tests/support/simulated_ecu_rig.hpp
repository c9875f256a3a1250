#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "link/link_session.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"

namespace k42::test {

// What the simulated ECU holds, in the configurator's layouts.
inline EcuSections HeldBy(const sim::EcuSimulator& ecu) {
    EcuSections s;
    auto bytes = [&](std::uint8_t code) { return ecu.SectionBytes(code); };
    const auto a = bytes(0x11);
    s.recordA.FromWire(std::span<const std::uint8_t, RecordA::kWireSize>(a.data(), RecordA::kWireSize));
    s.recordD.FromWire(bytes(0x13));
    const auto reducer = bytes(0x12), gas = bytes(0x14);
    std::copy(reducer.begin(), reducer.end(), s.reducerTempTable.bytes.begin());
    std::copy(gas.begin(), gas.end(), s.gasTempTable.bytes.begin());
    std::size_t at = 0;
    for (std::uint8_t code = 0x20; code <= 0x2D; ++code)
        for (std::uint8_t b : bytes(code)) s.map.bytes[at++] = b;
    return s;
}

// A link session to the simulated ECU on a line paced like the real one, driven by the window's timers in
// simulated time, with the view the test gives. Shared by the link tests and the page fixtures.
template <class View>
class SimulatedEcuRig {
  public:
    // Builds the ECU, the line, the session and the timers; the ECU is reached only once Open() has run and
    // the timers run.
    void Build(sim::EcuOptions options = {}) {
        ecu = std::make_unique<sim::EcuSimulator>(std::move(options));
        line = std::make_unique<sim::SimulatedSerialLine>(clock, *ecu);
        session = std::make_unique<LinkSession>(*line, clock, view, std::filesystem::path("."));
        timers = std::make_unique<sim::SimulatedTimers>(*session, clock, *line);
    }
    // The port is opened as after a search that found it.
    void Open() {
        session->flags().Set(LinkFlag::SearchIdle);
        session->RequestPortOpen("/dev/ttyUSB0");
    }
    bool RunUntilSynchronised(int limitMs = 10'000) {
        return timers->RunUntil([&] { return session->synchronised(); }, limitMs);
    }
    // The codes of the field writes the ECU received, in order.
    std::vector<std::uint8_t> WriteCodes() const {
        std::vector<std::uint8_t> codes;
        for (const auto& c : ecu->Received())
            if (c.code >= 0x81 && c.code <= 0xDF) codes.push_back(c.code);
        return codes;
    }

    sim::ManualClock clock;
    View view;
    MessageTexts messages;
    std::unique_ptr<sim::EcuSimulator> ecu;
    std::unique_ptr<sim::SimulatedSerialLine> line;
    std::unique_ptr<LinkSession> session;
    std::unique_ptr<sim::SimulatedTimers> timers;
};

}  // namespace k42::test
