/*
 * Compares two sets of ECU sections and turns the result into report lines. CompareConfigurations
 * goes through the parameter fields first, then the MAP table and the two temperature tables,
 * collecting the cells of all three in one list. DifferenceLines keeps that order and relies on
 * the row and column numbering the compare functions chose, so the two halves must change
 * together.
 */
#include "model/config_compare.hpp"

namespace k42 {

namespace {

// Only positive numbers need a sign added; to_string already writes the minus.
std::string Signed(int v) { return (v > 0 ? "+" : "") + std::to_string(v); }

// The speed delta is scaled by 100 to match the rpm texts, while the time delta stays in
// microseconds beside texts in milliseconds: 2500 against 3000 gives "2.50", "3.00" and 500.
void CompareMap(const MapTable& left, const MapTable& right, std::vector<CellDifference>& out) {
    for (std::size_t c = 0; c < MapTable::kAxisCount; ++c)
        if (left.rpmAxis(c) != right.rpmAxis(c))
            out.push_back({CompareTable::Map, 0, int(c) + 1, FormatRpmAxis(left.rpmAxis(c)),
                           FormatRpmAxis(right.rpmAxis(c)), (right.rpmAxis(c) - left.rpmAxis(c)) * 100});
    for (std::size_t r = 0; r < MapTable::kAxisCount; ++r)
        if (left.timeAxis(r) != right.timeAxis(r))
            out.push_back({CompareTable::Map, int(r) + 1, 0, FormatTimeAxis(left.timeAxis(r)),
                           FormatTimeAxis(right.timeAxis(r)), right.timeAxis(r) - left.timeAxis(r)});
    for (std::size_t r = 1; r <= MapTable::kAxisCount; ++r)
        for (std::size_t c = 1; c <= MapTable::kAxisCount; ++c)
            if (left.cell(c, r) != right.cell(c, r))
                out.push_back({CompareTable::Map, int(r), int(c), std::to_string(left.cell(c, r)),
                               std::to_string(right.cell(c, r)), right.cell(c, r) - left.cell(c, r)});
}

// Row 0 holds the eight temperature break points (columns 1 .. 8), row 1 the nine percentages (1 .. 9).
void CompareTemperature(CompareTable table, const TempCorrectionTable& left, const TempCorrectionTable& right,
                        std::vector<CellDifference>& out) {
    // One pass over the raw bytes covers both parts of the table: byte 7 is row 0, column 8, and
    // byte 10 is row 1, column 3.
    for (std::size_t i = 0; i < TempCorrectionTable::kSize; ++i) {
        // The bytes are stored unsigned, so without the cast a stored -10 would be reported as
        // 246.
        const int l = static_cast<std::int8_t>(left.bytes[i]);
        const int r = static_cast<std::int8_t>(right.bytes[i]);
        if (l == r) continue;
        const bool point = i < TempCorrectionTable::kPointCount;
        const int column = int(point ? i : i - TempCorrectionTable::kPointCount) + 1;
        out.push_back({table, point ? 0 : 1, column, std::to_string(l), std::to_string(r), r - l});
    }
}

const char* TableName(CompareTable table) {
    switch (table) {
        case CompareTable::ReducerTemperature: return "Reducer temperature table";
        case CompareTable::GasTemperature: return "Gas temperature table";
        case CompareTable::Map: break;
    }
    return "MAP table";
}

}  // namespace

ConfigDifferences CompareConfigurations(const EcuSections& left, const EcuSections& right) {
    ConfigDifferences differences;
    // Each difference points at its entry in the field table instead of copying it, so that table
    // must outlive the result.
    for (const units::ParameterField& field : units::ParameterFields())
        if (units::FieldDiffers(field, left.recordA, left.recordD, right.recordA, right.recordD))
            differences.parameters.push_back({&field, units::ShownValue(field, left.recordA, left.recordD),
                                              units::ShownValue(field, right.recordA, right.recordD)});
    CompareMap(left.map, right.map, differences.cells);
    CompareTemperature(CompareTable::ReducerTemperature, left.reducerTempTable, right.reducerTempTable,
                       differences.cells);
    CompareTemperature(CompareTable::GasTemperature, left.gasTempTable, right.gasTempTable, differences.cells);
    return differences;
}

std::vector<std::string> DifferenceLines(const ConfigDifferences& differences) {
    std::vector<std::string> lines;
    for (const ParameterDifference& p : differences.parameters) {
        std::string label = p.field->label;
        // Labels may end in a colon, and the line adds its own after the suffix. The colon is
        // taken off a copy, so the field table stays as it is.
        if (!label.empty() && label.back() == ':') label.pop_back();
        lines.push_back("Parameters: " + label + p.field->suffix + ": " + p.left + " -> " + p.right);
    }
    for (const CellDifference& cell : differences.cells) {
        std::string where;
        // Row 0 has a different meaning for each kind of table: the speed axis in the MAP table,
        // the temperature points in the others. The MAP headers must be tested before the plain
        // cells, or a break point would read as "row 0".
        if (cell.table == CompareTable::Map) {
            if (cell.row == 0) where = "speed break point " + std::to_string(cell.column);
            else if (cell.column == 0) where = "time break point " + std::to_string(cell.row);
            else where = "row " + std::to_string(cell.row) + ", column " + std::to_string(cell.column);
        } else {
            where = (cell.row == 0 ? "temperature point " : "correction ") + std::to_string(cell.column);
        }
        lines.push_back(std::string(TableName(cell.table)) + ": " + where + ": " + cell.left + " -> " + cell.right +
                        " (" + Signed(cell.delta) + ")");
    }
    return lines;
}

}  // namespace k42
