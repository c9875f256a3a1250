/*
 * Compares the ECU's sections with the working values and stops at the first difference, so one
 * run yields at most one write command. The Compare functions choose the code, the bytes and the
 * read code, Write packs them, and RunComparator chains the sections in order. The session runs it
 * again after each read-back until nothing differs. The adopt flag belongs to the caller and
 * carries over from one run to the next.
 */
#include "link/comparator.hpp"

#include <algorithm>
#include <initializer_list>

#include "link/link_state.hpp"

namespace k42 {

namespace {

// Takes at most 12 data bytes, since the code fills the first of the 13 payload bytes. The length
// counts the code too: one data byte gives 2.
ComparatorResult Write(std::uint8_t code, std::span<const std::uint8_t> data, std::uint8_t readCode) {
    ComparatorResult result;
    result.kind = ComparatorResult::Kind::Write;
    result.write.length = static_cast<std::uint8_t>(data.size() + 1);
    result.write.payload[0] = code;
    std::copy(data.begin(), data.end(), result.write.payload.begin() + 1);
    result.readBackState = ReadBackState(readCode);
    return result;
}

bool Differs(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return !std::equal(a.begin(), a.end(), b.begin(), b.end());
}

template <std::size_t N>
std::span<const std::uint8_t> Slice(const std::array<std::uint8_t, N>& bytes, std::size_t offset, std::size_t count) {
    return std::span<const std::uint8_t>(bytes).subspan(offset, count);
}

std::optional<ComparatorResult> CompareRecordA(const RecordA& ecu, RecordA& work, bool& adoptEcuVoltages) {
    constexpr std::uint8_t kRead = 0x11;
    // Codes follow the offset: a difference at offset 3 is written with 0x84.
    for (std::size_t offset = 0; offset <= 8; ++offset)
        if (ecu.bytes[offset] != work.bytes[offset])
            return Write(static_cast<std::uint8_t>(0x81 + offset), Slice(work.bytes, offset, 1), kRead);
    if (ecu.Get(RecordA::correctionOffset) != work.Get(RecordA::correctionOffset))
        return Write(0x8A, Slice(work.bytes, RecordA::correctionOffset.offset, 2), kRead);
    if (ecu.Get(RecordA::mapTableEnabled) != work.Get(RecordA::mapTableEnabled))
        return Write(0x8B, Slice(work.bytes, RecordA::mapTableEnabled.offset, 1), kRead);
    if (ecu.Get(RecordA::reducerSensorType) != work.Get(RecordA::reducerSensorType))
        return Write(0x8C, Slice(work.bytes, RecordA::reducerSensorType.offset, 1), kRead);
    // Tested before the voltages, so that a new type goes out first and the voltages are settled
    // in a later run.
    if (ecu.Get(RecordA::levelSensorType) != work.Get(RecordA::levelSensorType)) {
        adoptEcuVoltages = true;
        return Write(0x8D, Slice(work.bytes, RecordA::levelSensorType.offset, 1), kRead);
    }
    const auto ecuVoltages = Slice(ecu.bytes, RecordA::kLevelVoltageOffset, 4);
    if (Differs(ecuVoltages, Slice(work.bytes, RecordA::kLevelVoltageOffset, 4))) {
        // Copying the ECU's four bytes makes both sides equal, so the next run gets past this
        // point without a write. Clearing the flag lets later voltage edits reach the ECU again.
        if (adoptEcuVoltages) {
            adoptEcuVoltages = false;
            std::copy(ecuVoltages.begin(), ecuVoltages.end(), work.bytes.begin() + RecordA::kLevelVoltageOffset);
            ComparatorResult adopted;
            adopted.kind = ComparatorResult::Kind::AdoptedVoltages;
            return adopted;
        }
        return Write(0x8E, Slice(work.bytes, RecordA::kLevelVoltageOffset, 4), kRead);
    }
    return std::nullopt;
}

// The code keeps following the offset past the gap: offset 18 gives 0xC2.
std::optional<ComparatorResult> CompareRecordD(const RecordD& ecu, const RecordD& work) {
    // Offsets 16 and 17 are never written.
    for (std::size_t offset : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21})
        if (ecu.bytes[offset] != work.bytes[offset])
            return Write(static_cast<std::uint8_t>(0xB0 + offset), Slice(work.bytes, offset, 1), 0x13);
    return std::nullopt;
}

// Each byte has its own code, counted up from firstCode: index 1 from 0x8F is written with 0x90.
std::optional<ComparatorResult> CompareTempTable(const TempCorrectionTable& ecu, const TempCorrectionTable& work,
                                                 std::uint8_t firstCode, std::uint8_t readCode) {
    for (std::size_t i = 0; i < TempCorrectionTable::kSize; ++i)
        if (ecu.bytes[i] != work.bytes[i])
            return Write(static_cast<std::uint8_t>(firstCode + i), Slice(work.bytes, i, 1), readCode);
    return std::nullopt;
}

std::optional<ComparatorResult> CompareMap(const MapTable& ecu, const MapTable& work) {
    if (Differs(Slice(ecu.bytes, 0, 12), Slice(work.bytes, 0, 12))) return Write(0xA2, Slice(work.bytes, 0, 12), 0x20);
    // The time axis is written in halves of 12 bytes: a difference in word 7 sends the second half
    // with 0xA1.
    for (std::size_t word = 0; word < MapTable::kAxisCount; ++word) {
        if (ecu.timeAxis(word) == work.timeAxis(word)) continue;
        const bool firstHalf = word < 6;
        const std::size_t from = MapTable::kTimeAxisOffset + (firstHalf ? 0 : 12);
        return Write(firstHalf ? 0xA0 : 0xA1, Slice(work.bytes, from, 12), 0x21);
    }
    // One differing cell sends its whole column: column 3 is written with 0xA5 and read back with
    // 0x24.
    for (std::size_t column = 1; column <= MapTable::kAxisCount; ++column) {
        const std::size_t from = MapTable::CellOffset(column, 1);
        if (Differs(Slice(ecu.bytes, from, 12), Slice(work.bytes, from, 12)))
            return Write(static_cast<std::uint8_t>(0xA2 + column), Slice(work.bytes, from, 12),
                         static_cast<std::uint8_t>(0x21 + column));
    }
    return std::nullopt;
}

}  // namespace

ComparatorResult RunComparator(const EcuSections& ecu, EcuSections& work, bool& adoptEcuVoltages) {
    if (auto r = CompareRecordA(ecu.recordA, work.recordA, adoptEcuVoltages)) return *r;
    if (auto r = CompareRecordD(ecu.recordD, work.recordD)) return *r;
    if (auto r = CompareTempTable(ecu.reducerTempTable, work.reducerTempTable, 0x8F, 0x12)) return *r;
    if (auto r = CompareTempTable(ecu.gasTempTable, work.gasTempTable, 0xCF, 0x14)) return *r;
    if (auto r = CompareMap(ecu.map, work.map)) return *r;
    // The default kind is NothingDiffers, on which the session ends a running download as loaded.
    return {};
}

}  // namespace k42
