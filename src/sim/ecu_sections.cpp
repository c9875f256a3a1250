#include "sim/ecu_sections.hpp"

#include <algorithm>

#include "model/calibration_tables.hpp"
#include "sim/ecu_codes.hpp"

namespace k42::sim {

namespace {

// Record A as it leaves the factory: 4 cylinders, LPG, sequential petrol injection, minimum pulse 1.0,
// change-over at 35 degrees and 1500 rpm while accelerating after 2.0 s, correction 100 % and 0, MAP table
// on, 10 kOhm reducer sensor, level sensor type 0 with its own voltages.
constexpr std::array<std::uint8_t, kRecordAWireSize> kFactoryRecordA{15,   1,    0, 62, 35, 75, 0,  20,  100,
                                                                     0x00, 0x00, 1, 0,  0,  25, 75, 125, 175};

// Record D: stop without rpm signal, gas from 800 rpm, 10 kOhm gas sensor, 1.00 bar working and 0.50 bar
// lowest pressure, 500 ms pressure fault time, rpm from the petrol injector of a single coil, gas from
// -5 degrees, 500 ms sequential delay, no asynchronous injection, MAP correction 100 %, low-level change-back
// off, no hot start, rail opening times 2.0 and 6.0, acceleration enrichment 5, no petrol assist.
constexpr std::array<std::uint8_t, kRecordDSize> kFactoryRecordD{
    0x01, 40, 0, 100, 50, 25, 0, 0, static_cast<std::uint8_t>(-5), 25, 0, 100, 255, 0,
    20,   60, 0, 0,   5,  0,  0, 0};

// Temperature correction tables: eight break points in degrees, nine percentages (signed bytes).
constexpr std::array<std::int8_t, kTempTableSize> kFactoryReducerTable{0,  10, 20, 30, 40, 50, 60, 70, 20,
                                                                       15, 10, 5,  0,  0,  0,  -3, -5};
constexpr std::array<std::int8_t, kTempTableSize> kFactoryGasTable{-20, -10, 0, 10, 20, 30, 40, 50, 10,
                                                                   8,   5,   2, 0,  -2, -4, -6, -8};

// Reply 0x30: six bytes of the ECU's own that the configurator does not interpret.
constexpr std::array<std::uint8_t, kCycleEndSize> kFactoryCycleEnd{0x26, 0x01, 0x15, 0x00, 0x42, 0x17};

template <std::size_t N>
std::array<std::uint8_t, N> AsBytes(const std::array<std::int8_t, N>& values) {
    std::array<std::uint8_t, N> bytes{};
    std::transform(values.begin(), values.end(), bytes.begin(),
                   [](std::int8_t v) { return static_cast<std::uint8_t>(v); });
    return bytes;
}

// Field write codes and the record bytes they fill.
constexpr std::uint8_t kRecordAByteWritesFirst = 0x81;  // 0x81 .. 0x89: record A bytes 0 .. 8
constexpr std::uint8_t kRecordAByteWritesLast = 0x89;
constexpr std::uint8_t kCorrectionOffsetWrite = 0x8A;
constexpr std::uint8_t kMapTableEnabledWrite = 0x8B;
constexpr std::uint8_t kReducerSensorWrite = 0x8C;
constexpr std::uint8_t kLevelSensorTypeWrite = 0x8D;
constexpr std::uint8_t kLevelVoltagesWrite = 0x8E;
constexpr std::uint8_t kReducerTableWritesFirst = 0x8F;  // 0x8F .. 0x9F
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
constexpr LevelCurve kLevelCurves[] = {
    {0, {25, 75, 125, 175}}, {2, {50, 100, 150, 200}}, {5, {200, 150, 100, 50}},
    {3, {35, 85, 135, 185}}, {128, {0, 60, 120, 180}},
};

}  // namespace

EcuSections EcuSections::FactoryDefaults() {
    EcuSections s;
    s.recordA = kFactoryRecordA;
    s.recordD = kFactoryRecordD;
    s.reducerTable = AsBytes(kFactoryReducerTable);
    s.gasTable = AsBytes(kFactoryGasTable);
    // A new ECU carries the built-in MAP table, laid out as on the wire.
    s.map = k42::DefaultMapTable().bytes;
    s.cycleEnd = kFactoryCycleEnd;
    return s;
}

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
    return {};
}

std::span<const std::uint8_t> EcuSections::Bytes(EcuSection section) const {
    return const_cast<EcuSections*>(this)->Bytes(section);
}

std::optional<std::span<const std::uint8_t>> SectionReply(const EcuSections& sections, std::uint8_t readCode,
                                                          std::size_t recordDLength) {
    const std::span<const std::uint8_t> map = sections.map;
    switch (static_cast<EcuCode>(readCode)) {
        case EcuCode::RecordA:
            return std::span<const std::uint8_t>(sections.recordA);
        case EcuCode::ReducerTable:
            return std::span<const std::uint8_t>(sections.reducerTable);
        case EcuCode::RecordD:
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
        const std::size_t column = readCode - ToByte(EcuCode::FirstMapColumn);
        return map.subspan(kMapCellsOffset + column * kMapPieceSize, kMapPieceSize);
    }
    return std::nullopt;
}

std::optional<WriteTarget> WriteTargetOf(std::uint8_t code) {
    if (code >= kRecordAByteWritesFirst && code <= kRecordAByteWritesLast) {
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
    if (code >= kMapColumnWritesFirst && code < kMapColumnWritesFirst + kMapColumns) {
        const std::size_t column = code - kMapColumnWritesFirst;
        return WriteTarget{EcuSection::Map, kMapCellsOffset + column * kMapPieceSize, kMapPieceSize};
    }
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

std::optional<std::array<std::uint8_t, kLevelVoltageCount>> LevelVoltagesFor(std::uint8_t levelSensorType) {
    for (const LevelCurve& curve : kLevelCurves) {
        if (curve.type == levelSensorType) return curve.voltages;
    }
    return std::nullopt;
}

}  // namespace k42::sim
