#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "model/ecu_sections.hpp"

namespace k42 {

// The one queued field write: the code and up to 12 data bytes.
struct PendingWrite {
    std::uint8_t length = 0;  // payload bytes including the code, 2 .. 13
    std::array<std::uint8_t, 13> payload{};

    std::uint8_t code() const { return payload[0]; }
    std::span<const std::uint8_t> bytes() const { return {payload.data(), length}; }
    bool operator==(const PendingWrite&) const = default;
};

struct ComparatorResult {
    enum class Kind {
        NothingDiffers,
        Write,           // write holds the command, readBackState the state that reads the section back
        AdoptedVoltages  // the ECU's level voltages were taken into the working values; nothing to send
    };
    Kind kind = Kind::NothingDiffers;
    PendingWrite write;
    std::uint8_t readBackState = 0;
};

// Finds the first field, in the fixed order record A, record D, reducer table, gas table, rpm axis, time axis,
// map columns, in which the working values differ from the ECU's, and turns it into its write command.
// A level sensor type write arms adoptEcuVoltages: the next difference in the level voltages is settled by
// taking the ECU's values, since the ECU picks new voltages itself for a new sensor type.
ComparatorResult RunComparator(const EcuSections& ecu, EcuSections& work, bool& adoptEcuVoltages);

}  // namespace k42
