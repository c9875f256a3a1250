#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "files/config_file.hpp"
#include "files/live_recording.hpp"
#include "link/ecu_frame.hpp"
#include "model/ecu_sections.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_vehicle.hpp"

namespace k42::test {

// The simulated ECU's sections as the model holds them.
inline EcuSections ModelSectionsOf(const sim::EcuSections& ecu) {
    EcuSections sections;
    sections.recordA.FromWire(
        std::span<const std::uint8_t, RecordA::kWireSize>(ecu.recordA.data(), RecordA::kWireSize));
    sections.reducerTempTable.bytes = ecu.reducerTable;
    sections.gasTempTable.bytes = ecu.gasTable;
    sections.map.bytes = ecu.map;
    sections.recordD.bytes = ecu.recordD;
    return sections;
}

// A drive recorded as the oscilloscope records it, in simulated time: one lap of the vehicle's profile and
// the start of the next on one fuel, live values every 200 ms, the ECU's configuration in the header.
inline void RecordSimulatedDrive(const std::filesystem::path& path, const sim::EcuSections& sections,
                                 const sim::SimulatedVehicle::Options& vehicleOptions, bool gas) {
    sim::EcuOptions options;
    options.initialSections = sections;
    sim::SimulatedVehicle vehicle(vehicleOptions);
    sim::EcuSimulator ecu(options);
    ecu.AttachVehicle(vehicle);
    std::optional<LiveData> live;
    ecu.SetLiveReplyObserver([&](std::span<const std::uint8_t> bytes) {
        live = LiveData::FromWire(bytes.first<LiveData::kWireSize>());
    });
    const std::vector<std::uint8_t> bytes = EncodeConfigFile({3, 1, 'A'}, ModelSectionsOf(sections));
    RecordedConfiguration configuration{};
    std::copy(bytes.begin(), bytes.end(), configuration.begin());
    RecordingWriter writer;
    ASSERT_TRUE(writer.Create(path, "simulated", &configuration));
    if (gas) ecu.SwitchFuel(0);
    const std::uint8_t request[] = {0x10};
    const std::vector<std::uint8_t> frame = BuildPcFrame(request);
    for (std::uint64_t now = 0; now < vehicle.LapMs() + 20'000; now += 200) {
        live.reset();
        ecu.Receive(frame, now);
        ecu.Poll(now + 100);
        if (!live) continue;
        ASSERT_TRUE(
            writer.WriteSample(static_cast<double>(now) / 1000.0, *live, {}, {nullptr, &configuration}));
    }
}

}  // namespace k42::test
