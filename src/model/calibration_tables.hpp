#pragma once

#include <cstdint>
#include <string>

#include "model/byte_record.hpp"

namespace k42 {

// A temperature correction table: eight temperature break points, then nine corrections in percent (the
// ninth stands beyond the last break point). All bytes are signed.
struct TempCorrectionTable : ByteRecord<17> {
    static constexpr std::size_t kPointCount = 8;
    static constexpr std::size_t kPercentCount = 9;

    std::int8_t tempPoint(std::size_t i) const { return Get(I8Field{i}); }
    std::int8_t percent(std::size_t i) const { return Get(I8Field{kPointCount + i}); }
    void setTempPoint(std::size_t i, std::int8_t v) { Set(I8Field{i}, v); }
    void setPercent(std::size_t i, std::int8_t v) { Set(I8Field{kPointCount + i}, v); }
};

// The MAP table: 12 speed break points (100 rpm), 12 injection-time break points (microseconds, 16 bits,
// little-endian), and 144 cells stored by speed column.
struct MapTable : ByteRecord<180> {
    static constexpr std::size_t kAxisCount = 12;
    static constexpr std::size_t kTimeAxisOffset = 12;
    static constexpr std::size_t kCellsOffset = 36;

    std::uint8_t rpmAxis(std::size_t column) const { return bytes[column]; }
    void setRpmAxis(std::size_t column, std::uint8_t v) { bytes[column] = v; }
    std::uint16_t timeAxis(std::size_t row) const {
        return static_cast<std::uint16_t>(bytes[kTimeAxisOffset + 2 * row] | (bytes[kTimeAxisOffset + 2 * row + 1] << 8));
    }
    void setTimeAxis(std::size_t row, std::uint16_t v) {
        bytes[kTimeAxisOffset + 2 * row] = static_cast<std::uint8_t>(v & 0xFF);
        bytes[kTimeAxisOffset + 2 * row + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // Columns and rows counted from 1, as the grid shows them.
    static constexpr std::size_t CellOffset(std::size_t column, std::size_t row) {
        return kCellsOffset + (column - 1) * kAxisCount + (row - 1);
    }
    std::uint8_t cell(std::size_t column, std::size_t row) const { return bytes[CellOffset(column, row)]; }
    void setCell(std::size_t column, std::size_t row, std::uint8_t v) { bytes[CellOffset(column, row)] = v; }
};

// The built-in MAP table that smart calibration starts from.
const MapTable& DefaultMapTable();

// Text forms of the axes wherever they are shown: a speed byte as rpm, a time word as "%d.%d0" milliseconds.
std::string FormatRpmAxis(std::uint8_t value);
std::string FormatTimeAxis(std::uint16_t microseconds);

}  // namespace k42
