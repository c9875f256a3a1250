#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/calibration_tables.hpp"

namespace k42 {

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

// The operations on a block of the working MAP table that the MAP page offers and k42ctl and the tests reach
// without a window. Each keeps every cell within 0 .. 255; the comparator sends what changed.

// The value input dialog's mode and value applied to every cell of the block.
void ApplyToBlock(MapTable& map, const CellBlock& block, InputMode mode, int inputValue);

// Linear interpolation by grid position between the block's edges: down each column from the first to the
// last row, across each row from the first to the last column, or from the four corners (bilinear). The
// edges the interpolation starts from keep their values; results are rounded to the nearest whole value.
enum class Interpolation { Rows, Columns, Corners };
void InterpolateBlock(MapTable& map, const CellBlock& block, Interpolation direction);

// Every inner cell of the block (not on its edge) moves half way towards the mean of its four neighbours,
// all computed from the values before the step.
void SmoothBlock(MapTable& map, const CellBlock& block);

// The block as tab-separated text, a line per grid row, each line ending in a line break: what a
// spreadsheet takes from the clipboard and gives back.
std::string CopyBlockText(const MapTable& map, const CellBlock& block);

// Tab-separated text pasted with its top-left cell at (firstRow, firstColumn). Numbers may carry a sign and
// decimals (rounded) and are clamped to 0 .. 255; anything else in a cell, or lines of unequal length,
// refuses the whole paste, as does a block that does not fit the table.
struct PasteResult {
    enum class Error { None, BadCell, DoesNotFit };
    Error error = Error::None;
    int line = 0;  // the bad cell, counted from 1
    int cell = 0;
    CellBlock block;  // the cells pasted
    bool ok() const { return error == Error::None; }
};
PasteResult PasteBlockText(MapTable& map, int firstRow, int firstColumn, std::string_view text);

}  // namespace k42
