/*
 * Works out the gas injection time from the ECU's raw settings bytes: engine speed and petrol time
 * give a MAP factor, and record A's ratio and offset correct the result.
 */
#include "sim/gas_supply.hpp"

#include <algorithm>

namespace k42::sim {

namespace {

constexpr double kNeutralCell = 128.0;
// Record A on the wire: correction ratio, correction offset (int16, low byte first), MAP table on.
constexpr std::size_t kCorrectionRatio = 8;
constexpr std::size_t kCorrectionOffset = 9;
constexpr std::size_t kMapTableEnabled = 11;

int RpmAxis(const std::array<std::uint8_t, kMapTableSize>& map, std::size_t i) {
    return map[kMapRpmAxisOffset + i] * 100;
}

int TimeAxis(const std::array<std::uint8_t, kMapTableSize>& map, std::size_t i) {
    return map[kMapTimeAxisOffset + 2 * i] | map[kMapTimeAxisOffset + 2 * i + 1] << 8;
}

double Cell(const std::array<std::uint8_t, kMapTableSize>& map, std::size_t column, std::size_t row) {
    return map[kMapCellsOffset + column * kMapPieceSize + row];
}

}  // namespace

double MapFactor(const std::array<std::uint8_t, kMapTableSize>& map, int rpm, double petrolUs) {
    // A speed on the midpoint goes to the higher column: with 1000 and 2000 on the axis, 1499
    // gives the first and 1500 the second.
    std::size_t column = 0;
    while (column + 1 < kMapPieceSize && (RpmAxis(map, column) + RpmAxis(map, column + 1)) / 2 <= rpm) ++column;
    std::size_t above = 0;  // rows whose time is at or below the petrol time, counted from the first
    while (above < kMapPieceSize && TimeAxis(map, above) <= petrolUs) ++above;
    if (above == 0) return Cell(map, column, 0) / kNeutralCell;
    if (above == kMapPieceSize) return Cell(map, column, kMapPieceSize - 1) / kNeutralCell;
    const double low = TimeAxis(map, above - 1), high = TimeAxis(map, above);
    // Between rows at 2000 and 4000 a petrol time of 2500 has share 0.25; cells 128 and 144 then
    // give 132, a factor of 1.03125.
    const double share = high > low ? std::clamp((petrolUs - low) / (high - low), 0.0, 1.0) : 0.0;
    const double cell = Cell(map, column, above - 1) * (1.0 - share) + Cell(map, column, above) * share;
    return cell / kNeutralCell;
}

double GasTimeUs(const EcuSections& sections, int rpm, double petrolUs) {
    const auto& a = sections.recordA;
    const double ratio = a[kCorrectionRatio] / 100.0;
    // The cast restores the sign: bytes F6 FF read as 65526 and become -10.
    const auto offset = static_cast<std::int16_t>(a[kCorrectionOffset] | a[kCorrectionOffset + 1] << 8);
    const double factor = a[kMapTableEnabled] == 1 ? MapFactor(sections.map, rpm, petrolUs) : 1.0;
    // A negative offset can outweigh a short petrol time; the result then stops at 0.
    return std::max(0.0, petrolUs * factor * ratio + offset);
}

}  // namespace k42::sim
