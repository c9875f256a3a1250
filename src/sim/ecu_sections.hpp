#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace k42::sim {

// Sizes of the ECU's data sections as they travel on the wire.
inline constexpr std::size_t kRecordAWireSize = 18;
inline constexpr std::size_t kTempTableSize = 17;
inline constexpr std::size_t kRecordDSize = 22;
inline constexpr std::size_t kMinRecordDLength = 14;
inline constexpr std::size_t kMapTableSize = 180;
inline constexpr std::size_t kCycleEndSize = 6;

// Places inside the MAP table block: speed axis, time axis (12 words, low byte first), then the cells
// column by column.
inline constexpr std::size_t kMapRpmAxisOffset = 0;
inline constexpr std::size_t kMapTimeAxisOffset = 12;
inline constexpr std::size_t kMapCellsOffset = 36;
inline constexpr std::size_t kMapPieceSize = 12;

// Record A on the wire: the level sensor type and the four level voltages that follow it.
inline constexpr std::size_t kLevelSensorTypeOffset = 13;
inline constexpr std::size_t kLevelVoltageOffset = 14;
inline constexpr std::size_t kLevelVoltageCount = 4;
inline constexpr std::size_t kSwitchDelayOffset = 7;
inline constexpr std::size_t kCylinderMaskOffset = 0;
// Record D: the gas working pressure.
inline constexpr std::size_t kWorkPressureOffset = 3;

enum class EcuSection { RecordA, ReducerTable, RecordD, GasTable, Map, CycleEnd };

// Everything the ECU stores, each section in its wire layout (record A without its two in-memory padding
// bytes). Record D is always held whole; an ECU with older firmware reports only its first bytes.
struct EcuSections {
    std::array<std::uint8_t, kRecordAWireSize> recordA{};
    std::array<std::uint8_t, kTempTableSize> reducerTable{};
    std::array<std::uint8_t, kRecordDSize> recordD{};
    std::array<std::uint8_t, kTempTableSize> gasTable{};
    std::array<std::uint8_t, kMapTableSize> map{};
    std::array<std::uint8_t, kCycleEndSize> cycleEnd{};

    // The contents a new ECU leaves the factory with (and returns to on a factory reset).
    static EcuSections FactoryDefaults();

    std::span<std::uint8_t> Bytes(EcuSection section);
    std::span<const std::uint8_t> Bytes(EcuSection section) const;

    bool operator==(const EcuSections&) const = default;
};

// The part of a section that a read request returns, or nothing for a code that reads no section. Record D
// is cut to recordDLength bytes.
std::optional<std::span<const std::uint8_t>> SectionReply(const EcuSections& sections, std::uint8_t readCode,
                                                          std::size_t recordDLength);

// Where a field write lands: the section, the first byte and the number of data bytes the code carries.
struct WriteTarget {
    EcuSection section;
    std::size_t offset;
    std::size_t length;
};

// The target of a write code, or nothing for a code that is not a field write (0xC0 and 0xC1 included: record
// D bytes 16 and 17 are not writable).
std::optional<WriteTarget> WriteTargetOf(std::uint8_t code);

// The four level voltages the ECU picks for a level sensor type, or nothing for a type it does not know.
std::optional<std::array<std::uint8_t, kLevelVoltageCount>> LevelVoltagesFor(std::uint8_t levelSensorType);

}  // namespace k42::sim
