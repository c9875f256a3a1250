#pragma once

#include <algorithm>
#include <span>

#include "model/ecu_sections.hpp"
#include "model/parameter_block.hpp"
#include "sim/ecu_simulator.hpp"

namespace k42::fuzz {

// What the simulated ECU holds, in the configurator's layouts.
inline EcuSections HeldBy(const sim::EcuSimulator& ecu) {
    EcuSections s;
    const auto a = ecu.SectionBytes(0x11);
    s.recordA.FromWire(std::span<const std::uint8_t, RecordA::kWireSize>(a.data(), RecordA::kWireSize));
    s.recordD.FromWire(ecu.SectionBytes(0x13));
    const auto reducer = ecu.SectionBytes(0x12), gas = ecu.SectionBytes(0x14);
    std::copy(reducer.begin(), reducer.end(), s.reducerTempTable.bytes.begin());
    std::copy(gas.begin(), gas.end(), s.gasTempTable.bytes.begin());
    std::size_t at = 0;
    for (std::uint8_t code = 0x20; code <= 0x2D; ++code)
        for (std::uint8_t b : ecu.SectionBytes(code)) s.map.bytes[at++] = b;
    return s;
}

// Whether the ECU holds every byte of the file that a download writes (record A's padding 9 and 19 and record
// D's bytes 16 and 17 are never written). The level voltages (record A 15 .. 18) are the ECU's own after a
// change of the level sensor type, and the download takes them from the ECU into the working values it ends
// with: for them the ECU must hold those. Out-of-range values of the file are replaced before the download
// writes anything, so the ECU holds the replacements.
inline bool HoldsFile(const EcuSections& held, EcuSections file, const EcuSections& endedWith) {
    NormaliseRecordA(file.recordA);
    NormaliseRecordD(file.recordD, file.recordA);
    for (std::size_t i = RecordA::kLevelVoltageOffset; i < RecordA::kLevelVoltageOffset + 4; ++i)
        file.recordA.bytes[i] = endedWith.recordA.bytes[i];
    for (std::size_t i : {9u, 19u}) file.recordA.bytes[i] = held.recordA.bytes[i];
    for (std::size_t i : {16u, 17u}) file.recordD.bytes[i] = held.recordD.bytes[i];
    return held == file;
}

}  // namespace k42::fuzz
