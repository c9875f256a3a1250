/*
 * Maps the one-byte codes of the protocol onto the stored sections. SectionReply resolves a read
 * code to a view of the bytes to send, and WriteTargetOf resolves a write code to a section,
 * offset and length without touching data; the caller then checks the length and copies through
 * Bytes. Reads return whole sections or MAP pieces, whereas most record and temperature table
 * writes carry a single byte, so the two code ranges are not mirror images. The offsets must agree
 * with the wire layout in both directions.
 */
#include "sim/ecu_sections.hpp"

#include <algorithm>

#include "model/standard_configuration.hpp"
#include "sim/ecu_codes.hpp"

namespace k42::sim {

namespace {

// Reply 0x30: six bytes of the ECU's own that the configurator does not interpret.
constexpr std::array<std::uint8_t, kCycleEndSize> kFactoryCycleEnd{0x26, 0x01, 0x15, 0x00, 0x42, 0x17};

// Field write codes and the record bytes they fill.
constexpr std::uint8_t kRecordAByteWritesFirst = 0x81;  // 0x81 .. 0x89: record A bytes 0 .. 8
constexpr std::uint8_t kRecordAByteWritesLast = 0x89;
constexpr std::uint8_t kCorrectionOffsetWrite = 0x8A;
constexpr std::uint8_t kMapTableEnabledWrite = 0x8B;
constexpr std::uint8_t kReducerSensorWrite = 0x8C;
constexpr std::uint8_t kLevelSensorTypeWrite = 0x8D;
constexpr std::uint8_t kLevelVoltagesWrite = 0x8E;
// These 17 codes end directly below the time axis write 0xA0, so a longer table would run into it.
constexpr std::uint8_t kReducerTableWritesFirst = 0x8F;  // 0x8F .. 0x9F
// The 24 bytes of the time axis need two writes: 0xA0 carries words 0 to 5 and 0xA1 words 6 to 11.
constexpr std::uint8_t kTimeAxisFirstHalfWrite = 0xA0;
constexpr std::uint8_t kTimeAxisSecondHalfWrite = 0xA1;
constexpr std::uint8_t kRpmAxisWrite = 0xA2;
constexpr std::uint8_t kMapColumnWritesFirst = 0xA3;  // 0xA3 .. 0xAE
constexpr std::uint8_t kRecordDWritesFirst = 0xB0;    // 0xB0 + offset
constexpr std::size_t kRecordDUnwritableFirst = 16;   // bytes 16 and 17 have no write
constexpr std::size_t kRecordDUnwritableLast = 17;
constexpr std::uint8_t kGasTableWritesFirst = 0xCF;  // 0xCF .. 0xDF

constexpr std::size_t kMapColumns = 12;

// Record A on the wire: the 16-bit correction offset, then the MAP switch and the reducer sensor type.
constexpr std::size_t kCorrectionOffsetOffset = 9;
constexpr std::size_t kMapTableEnabledOffset = 11;
constexpr std::size_t kReducerSensorOffset = 12;

// Each level sensor type has its own curve: the voltage (in 0.02 V) at the four level marks. Type 5 is a
// sensor whose voltage falls as the tank fills.
struct LevelCurve {
    std::uint8_t type;
    std::array<std::uint8_t, kLevelVoltageCount> voltages;
};
// A mark of 25 is 0.5 V. Types not listed, such as 1 and 4, have no curve.
constexpr LevelCurve kLevelCurves[] = {
    {0, {25, 75, 125, 175}}, {2, {50, 100, 150, 200}}, {5, {200, 150, 100, 50}},
    {3, {35, 85, 135, 185}}, {128, {0, 60, 120, 180}},
};

}  // namespace

EcuSections EcuSections::FactoryDefaults() {
    // The qualified name matters: inside k42::sim a bare EcuSections means the simulator's own
    // struct.
    const k42::EcuSections& standard = k42::StandardConfiguration();
    EcuSections s;
    // Record A is the one section that needs converting, because its in-memory form has padding
    // that must not reach the wire layout.
    s.recordA = standard.recordA.ToWire();
    s.recordD = standard.recordD.bytes;
    s.reducerTable = standard.reducerTempTable.bytes;
    s.gasTable = standard.gasTempTable.bytes;
    s.map = standard.map.bytes;
    s.cycleEnd = kFactoryCycleEnd;
    return s;
}

// The span points into this object, so writing through it changes the stored section, and it must
// not outlive the object.
std::span<std::uint8_t> EcuSections::Bytes(EcuSection section) {
    switch (section) {
        case EcuSection::RecordA:
            return recordA;
        case EcuSection::ReducerTable:
            return reducerTable;
        case EcuSection::RecordD:
            return recordD;
        case EcuSection::GasTable:
            return gasTable;
        case EcuSection::Map:
            return map;
        case EcuSection::CycleEnd:
            return cycleEnd;
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::span<const std::uint8_t> EcuSections::Bytes(EcuSection section) const {
    // Casting const away lets both overloads share one switch. The other overload only forms a
    // view and changes nothing, and the result is converted back to read-only bytes.
    return const_cast<EcuSections*>(this)->Bytes(section);
}

// The result is a view of the sections passed in, so it must be used or copied before they change
// or go away. An empty optional means that the code reads no section, which callers answer
// differently from a section with bytes.
std::optional<std::span<const std::uint8_t>> SectionReply(const EcuSections& sections, std::uint8_t readCode,
                                                          std::size_t recordDLength) {
    const std::span<const std::uint8_t> map = sections.map;
    switch (static_cast<EcuCode>(readCode)) {
        case EcuCode::RecordA:
            return std::span<const std::uint8_t>(sections.recordA);
        case EcuCode::ReducerTable:
            return std::span<const std::uint8_t>(sections.reducerTable);
        case EcuCode::RecordD:
            // The limit guards first(), whose behaviour is undefined for a count above the span's
            // size.
            return std::span<const std::uint8_t>(sections.recordD)
                .first(std::min(recordDLength, kRecordDSize));
        case EcuCode::GasTable:
            return std::span<const std::uint8_t>(sections.gasTable);
        case EcuCode::RpmAxis:
            return map.subspan(kMapRpmAxisOffset, kMapPieceSize);
        case EcuCode::TimeAxis:
            return map.subspan(kMapTimeAxisOffset, 2 * kMapPieceSize);
        case EcuCode::CycleEnd:
            return std::span<const std::uint8_t>(sections.cycleEnd);
        default:
            break;
    }
    if (readCode >= ToByte(EcuCode::FirstMapColumn) && readCode <= ToByte(EcuCode::LastMapColumn)) {
        // Code 0x22 is column 0 at byte 36; code 0x2D is column 11 at 36 + 11 * 12 = 168, whose 12
        // bytes end exactly at the table's 180.
        const std::size_t column = readCode - ToByte(EcuCode::FirstMapColumn);
        return map.subspan(kMapCellsOffset + column * kMapPieceSize, kMapPieceSize);
    }
    return std::nullopt;
}

std::optional<WriteTarget> WriteTargetOf(std::uint8_t code) {
    if (code >= kRecordAByteWritesFirst && code <= kRecordAByteWritesLast) {
        // Widening code first makes the subtraction unsigned; an int result would be a narrowing
        // conversion, which braces reject.
        return WriteTarget{EcuSection::RecordA, std::size_t{code} - kRecordAByteWritesFirst, 1};
    }
    switch (code) {
        case kCorrectionOffsetWrite:
            return WriteTarget{EcuSection::RecordA, kCorrectionOffsetOffset, 2};
        case kMapTableEnabledWrite:
            return WriteTarget{EcuSection::RecordA, kMapTableEnabledOffset, 1};
        case kReducerSensorWrite:
            return WriteTarget{EcuSection::RecordA, kReducerSensorOffset, 1};
        case kLevelSensorTypeWrite:
            return WriteTarget{EcuSection::RecordA, kLevelSensorTypeOffset, 1};
        case kLevelVoltagesWrite:
            return WriteTarget{EcuSection::RecordA, kLevelVoltageOffset, kLevelVoltageCount};
        case kTimeAxisFirstHalfWrite:
            return WriteTarget{EcuSection::Map, kMapTimeAxisOffset, kMapPieceSize};
        case kTimeAxisSecondHalfWrite:
            return WriteTarget{EcuSection::Map, kMapTimeAxisOffset + kMapPieceSize, kMapPieceSize};
        case kRpmAxisWrite:
            return WriteTarget{EcuSection::Map, kMapRpmAxisOffset, kMapPieceSize};
        default:
            break;
    }
    if (code >= kReducerTableWritesFirst && code < kReducerTableWritesFirst + kTempTableSize) {
        return WriteTarget{EcuSection::ReducerTable, std::size_t{code} - kReducerTableWritesFirst, 1};
    }
    // The last column write is 0xAE. Code 0xAF lies between this range and record D and falls
    // through to no target.
    if (code >= kMapColumnWritesFirst && code < kMapColumnWritesFirst + kMapColumns) {
        const std::size_t column = code - kMapColumnWritesFirst;
        return WriteTarget{EcuSection::Map, kMapCellsOffset + column * kMapPieceSize, kMapPieceSize};
    }
    // Covers 0xB0 to 0xC5, so offset 3, the working pressure, is written by 0xB3.
    if (code >= kRecordDWritesFirst && code < kRecordDWritesFirst + kRecordDSize) {
        const std::size_t offset = code - kRecordDWritesFirst;
        if (offset >= kRecordDUnwritableFirst && offset <= kRecordDUnwritableLast) return std::nullopt;
        return WriteTarget{EcuSection::RecordD, offset, 1};
    }
    if (code >= kGasTableWritesFirst && code < kGasTableWritesFirst + kTempTableSize) {
        return WriteTarget{EcuSection::GasTable, std::size_t{code} - kGasTableWritesFirst, 1};
    }
    return std::nullopt;
}

// Nothing is returned for an unknown type, so that the caller can leave the stored voltages as
// they are.
std::optional<std::array<std::uint8_t, kLevelVoltageCount>> LevelVoltagesFor(std::uint8_t levelSensorType) {
    for (const LevelCurve& curve : kLevelCurves) {
        if (curve.type == levelSensorType) return curve.voltages;
    }
    return std::nullopt;
}

}  // namespace k42::sim
