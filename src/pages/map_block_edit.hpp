#pragma once

#include <cstdint>
#include <string_view>

namespace k42::pages {

// How the value input dialog's number changes each cell of the selected MAP block.
enum class InputMode : int {
    Absolute = 0,    // the value itself
    Add = 1,         // the cell plus the value
    AddPercent = 2,  // the cell changed by the value in percent
};

// The value the fitter may enter: from -100 (a cell taken down to nothing in percent) to 255 (a whole cell).
inline constexpr int kInputValueMin = -100;
inline constexpr int kInputValueMax = 255;

// The leading integer of a text (blanks, an optional sign, digits), 0 when there are no digits. Values too
// large for an int saturate, so a long row of digits still reads as "very large" and clamps as such.
int ParseLeadingInt(std::string_view text);

// The input dialog's value from its text: the leading integer, clamped to kInputValueMin .. kInputValueMax.
int ParseInputValue(std::string_view text);

// The new value of one cell whose grid shows cellValue; always within the 0 .. 255 of a MAP cell.
std::uint8_t ApplyInputMode(InputMode mode, int cellValue, int inputValue);

// A block of data cells of the MAP grid, rows and columns counted from 1, both ends included.
struct CellBlock {
    int firstRow = 1;
    int lastRow = 1;
    int firstColumn = 1;
    int lastColumn = 1;

    bool operator==(const CellBlock&) const = default;
};

}  // namespace k42::pages
