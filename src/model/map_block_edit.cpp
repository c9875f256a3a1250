/*
 * Parses the numbers a fitter types or pastes and applies edits to a rectangular block of the MAP
 * table. The block operations first check the block with Valid and leave the table alone when it
 * fails. Interpolation and smoothing read from a copy of the table while they write to the real
 * one, so the order in which cells are visited doesn't affect the result. Pasting parses and
 * checks the whole text before it writes the first cell, so a refused paste changes nothing.
 */
#include "model/map_block_edit.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <vector>
#include <limits>

namespace k42 {

namespace {

constexpr int kCellMax = 255;

}  // namespace

int ParseLeadingInt(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Capping at the largest int after each digit keeps the next multiplication by 10 well inside
    // long long, however many digits follow.
    constexpr long long kLimit = std::numeric_limits<int>::max();
    long long magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        magnitude = std::min(kLimit, magnitude * 10 + (text[at] - '0'));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int ParseInputValue(std::string_view text) {
    return std::clamp(ParseLeadingInt(text), kInputValueMin, kInputValueMax);
}

std::uint8_t ApplyInputMode(InputMode mode, int cellValue, int inputValue) {
    // The wider type keeps the sums and products below from overflowing for large inputs; the
    // clamp at the end brings the result back to a cell.
    long long value = inputValue;
    switch (mode) {
        case InputMode::Absolute:
            break;
        case InputMode::Add:
            value = static_cast<long long>(cellValue) + inputValue;
            break;
        case InputMode::AddPercent:
            // Rounded to the nearest whole value for growing cells; C++ division truncates toward zero.
            value = (static_cast<long long>(cellValue) * (inputValue + 100) + 50) / 100;
            break;
    }
    // Clamping must come before the cast, which would otherwise wrap: 250 plus 10 would become 4
    // instead of 255.
    return static_cast<std::uint8_t>(std::clamp<long long>(value, 0, kCellMax));
}

namespace {

std::size_t At(int line) { return static_cast<std::size_t>(line); }

std::uint8_t Cell(double value) {
    return static_cast<std::uint8_t>(std::clamp<long>(std::lround(value), 0, kCellMax));
}

// Grid numbers start at 1, so 0 is refused, as are blocks whose first and last ends are swapped.
// The loops below rely on this for their bounds.
bool Valid(const CellBlock& b) {
    constexpr int kLast = static_cast<int>(MapTable::kAxisCount);
    return b.firstRow >= 1 && b.firstRow <= b.lastRow && b.lastRow <= kLast && b.firstColumn >= 1 &&
           b.firstColumn <= b.lastColumn && b.lastColumn <= kLast;
}

// A spreadsheet's cell: blanks, an optional sign, digits with an optional decimal part.
std::optional<double> ParseCellNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '"')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '"')) text.remove_suffix(1);
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    double value = 0;
    // Counts digits on both sides of the separator, so "5." and ".5" are numbers while a lone sign
    // or separator is not.
    int digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits)
        value = std::min(1e6, value * 10 + (text[at] - '0'));
    // Point and comma both serve as the decimal separator: "12,5" gives 12 + 5 * 0.1 = 12.5. A
    // thousands separator is therefore read as a decimal one.
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        double scale = 0.1;
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
            value += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    // Leftover characters refuse the cell, so "12a" is not read as 12.
    if (digits == 0 || at != text.size()) return std::nullopt;
    return negative ? -value : value;
}

// Empty parts are kept and the result has at least one part, even for an empty text. "1,,2" split
// at the comma gives "1", "" and "2", which keeps later cells in their columns.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at)
        if (at == text.size() || text[at] == separator) {
            parts.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    return parts;
}

}  // namespace

void ApplyToBlock(MapTable& map, const CellBlock& block, InputMode mode, int inputValue) {
    if (!Valid(block)) return;
    for (int row = block.firstRow; row <= block.lastRow; ++row)
        for (int column = block.firstColumn; column <= block.lastColumn; ++column)
            map.setCell(At(column), At(row), ApplyInputMode(mode, map.cell(At(column), At(row)), inputValue));
}

void InterpolateBlock(MapTable& map, const CellBlock& block, Interpolation direction) {
    if (!Valid(block)) return;
    // Without this copy, cells already written would feed into later ones; Rows, for instance,
    // reads the last row again for each row above it.
    const MapTable before = map;
    const auto value = [&](int row, int column) { return double(before.cell(At(column), At(row))); };
    const int rows = block.lastRow - block.firstRow;
    const int columns = block.lastColumn - block.firstColumn;
    for (int row = block.firstRow; row <= block.lastRow; ++row)
        for (int column = block.firstColumn; column <= block.lastColumn; ++column) {
            // The share of the way from the first row to the last, 0 to 1. In rows 1 to 5 with
            // edges 100 and 200, row 2 has 0.25 and becomes 125. A block of one row uses 0 to
            // avoid dividing by zero.
            const double down = rows == 0 ? 0 : double(row - block.firstRow) / rows;
            const double across = columns == 0 ? 0 : double(column - block.firstColumn) / columns;
            double result = value(row, column);
            switch (direction) {
                case Interpolation::Rows:
                    // With a single row there is nothing to interpolate between; continue goes on
                    // to the next cell and skips the write.
                    if (rows == 0) continue;
                    result = value(block.firstRow, column) * (1 - down) + value(block.lastRow, column) * down;
                    break;
                case Interpolation::Columns:
                    if (columns == 0) continue;
                    result = value(row, block.firstColumn) * (1 - across) + value(row, block.lastColumn) * across;
                    break;
                case Interpolation::Corners: {
                    // Blends along the top and bottom edges first, then between those two results.
                    // A block of one row or one column reduces to a plain linear blend, as its
                    // other share is 0.
                    const double top = value(block.firstRow, block.firstColumn) * (1 - across) +
                                       value(block.firstRow, block.lastColumn) * across;
                    const double bottom = value(block.lastRow, block.firstColumn) * (1 - across) +
                                          value(block.lastRow, block.lastColumn) * across;
                    result = top * (1 - down) + bottom * down;
                    break;
                }
            }
            map.setCell(At(column), At(row), Cell(result));
        }
}

void SmoothBlock(MapTable& map, const CellBlock& block) {
    if (!Valid(block)) return;
    const MapTable before = map;
    const auto value = [&](int row, int column) { return double(before.cell(At(column), At(row))); };
    // The bounds leave out the edge cells, so a block with fewer than three rows or columns has no
    // inner cells and stays unchanged.
    for (int row = block.firstRow + 1; row < block.lastRow; ++row)
        for (int column = block.firstColumn + 1; column < block.lastColumn; ++column) {
            const double mean =
                (value(row - 1, column) + value(row + 1, column) + value(row, column - 1) + value(row, column + 1)) / 4;
            // A cell of 100 whose neighbours average 115 becomes 107.5, rounded to 108.
            map.setCell(At(column), At(row), Cell((value(row, column) + mean) / 2));
        }
}

std::string CopyBlockText(const MapTable& map, const CellBlock& block) {
    std::string text;
    if (!Valid(block)) return text;
    for (int row = block.firstRow; row <= block.lastRow; ++row) {
        for (int column = block.firstColumn; column <= block.lastColumn; ++column) {
            if (column != block.firstColumn) text += '\t';
            text += std::to_string(map.cell(At(column), At(row)));
        }
        text += '\n';
    }
    return text;
}

PasteResult PasteBlockText(MapTable& map, int firstRow, int firstColumn, std::string_view text) {
    std::string cleaned;
    for (char c : text)
        if (c != '\r') cleaned += c;
    while (!cleaned.empty() && cleaned.back() == '\n') cleaned.pop_back();
    PasteResult result;
    std::vector<std::vector<std::uint8_t>> values;
    std::size_t width = 0;
    const auto lines = Split(cleaned, '\n');
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const auto cells = Split(lines[l], '\t');
        // The first line sets the width that the other lines must match.
        if (l == 0) width = cells.size();
        std::vector<std::uint8_t> line;
        // Running to the longer of the two lengths makes a short line fail at its first missing
        // cell and a long one at its first surplus cell, so the error names that position.
        for (std::size_t c = 0; c < std::max(width, cells.size()); ++c) {
            const auto number = c < cells.size() && c < width ? ParseCellNumber(cells[c]) : std::nullopt;
            if (!number) {
                result.error = PasteResult::Error::BadCell;
                result.line = int(l) + 1;
                result.cell = int(c) + 1;
                return result;
            }
            line.push_back(Cell(*number));
        }
        values.push_back(std::move(line));
    }
    // Ends are inclusive, hence the -1: three lines pasted at row 4 cover rows 4 to 6.
    result.block = {firstRow, firstRow + int(values.size()) - 1, firstColumn, firstColumn + int(width) - 1};
    if (!Valid(result.block)) {
        result.error = PasteResult::Error::DoesNotFit;
        return result;
    }
    for (std::size_t l = 0; l < values.size(); ++l)
        for (std::size_t c = 0; c < width; ++c) map.setCell(At(firstColumn) + c, At(firstRow) + l, values[l][c]);
    return result;
}

}  // namespace k42
