/*
 * Supplies the built-in MAP table and the text forms of its two axes. The default cells are laid
 * out by row for reading while the table stores them by column, so they go in through setCell,
 * which works out each offset. The finished table is shared by reference.
 */
#include "model/calibration_tables.hpp"

#include <cstdio>

namespace k42 {

namespace {

constexpr std::uint16_t kDefaultTimeAxis[12] = {2000, 2500, 3000,  3500,  4500,  6000,
                                                8000, 10000, 12000, 14000, 16000, 18000};

// Rows are the time break points, columns the speed break points 500 .. 6000 rpm.
constexpr std::uint8_t kDefaultCells[12][12] = {
    {132, 132, 132, 132, 132, 132, 133, 134, 134, 134, 134, 134},
    {134, 134, 134, 134, 134, 134, 135, 136, 136, 136, 136, 136},
    {146, 146, 146, 146, 146, 146, 147, 148, 148, 148, 148, 148},
    {155, 155, 155, 155, 155, 155, 155, 155, 155, 155, 155, 155},
    {159, 159, 159, 160, 160, 160, 160, 160, 160, 160, 160, 160},
    {156, 156, 157, 158, 158, 158, 158, 159, 159, 159, 159, 159},
    {151, 151, 152, 153, 153, 153, 154, 155, 155, 155, 155, 155},
    {139, 139, 139, 139, 139, 139, 140, 142, 142, 142, 142, 142},
    {130, 130, 130, 130, 130, 130, 131, 132, 132, 132, 132, 132},
    {126, 126, 126, 126, 126, 126, 127, 128, 128, 128, 128, 128},
    {126, 126, 126, 126, 126, 126, 127, 128, 128, 128, 128, 128},
    {124, 124, 124, 124, 124, 124, 125, 126, 126, 126, 126, 126},
};

MapTable BuildDefaultMapTable() {
    MapTable table;
    for (std::size_t i = 0; i < MapTable::kAxisCount; ++i) {
        // The axis byte counts hundreds of rpm, so i = 0 stores 5 (500 rpm) and i = 11 stores 60
        // (6000 rpm).
        table.setRpmAxis(i, static_cast<std::uint8_t>(5 * (i + 1)));
        table.setTimeAxis(i, kDefaultTimeAxis[i]);
    }
    for (std::size_t row = 1; row <= 12; ++row)
        for (std::size_t column = 1; column <= 12; ++column)
            table.setCell(column, row, kDefaultCells[row - 1][column - 1]);
    return table;
}

}  // namespace

const MapTable& DefaultMapTable() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const MapTable table = BuildDefaultMapTable();
    return table;
}

std::string FormatRpmAxis(std::uint8_t value) { return std::to_string(value * 100); }

std::string FormatTimeAxis(std::uint16_t microseconds) {
    char text[16];
    // The last digit is a fixed 0 and anything below 100 microseconds is cut, not rounded: 3570
    // reads "3.50".
    std::snprintf(text, sizeof text, "%d.%d0", microseconds / 1000, (microseconds % 1000) / 100);
    return text;
}

}  // namespace k42
