#pragma once

#include <string>
#include <vector>

#include "model/display_units.hpp"
#include "model/ecu_sections.hpp"

namespace k42 {

// The pages a difference belongs to, in the order of the main window's tabs.
enum class ComparePage { Parameters, MapTable, TemperatureCorrection };

struct ParameterDifference {
    const units::ParameterField* field = nullptr;
    std::string left;  // both values in display units
    std::string right;
};

// A cell of a table grid that differs: grid row and column as the page shows them (row 0 and column 0 are
// the headers, so an axis break point is a header cell), both values as shown and the difference of the
// stored numbers (right minus left).
enum class CompareTable { Map, ReducerTemperature, GasTemperature };
struct CellDifference {
    CompareTable table = CompareTable::Map;
    int row = 0;
    int column = 0;
    std::string left;
    std::string right;
    int delta = 0;
};

struct ConfigDifferences {
    std::vector<ParameterDifference> parameters;
    std::vector<CellDifference> cells;  // MAP table first, then the reducer and the gas table
    bool empty() const { return parameters.empty() && cells.empty(); }
};

ConfigDifferences CompareConfigurations(const EcuSections& left, const EcuSections& right);

// One difference a line, in English: "Parameters: Engine speed: 1500 -> 1800",
// "MAP table: row 3, column 5: 140 -> 150 (+10)".
std::vector<std::string> DifferenceLines(const ConfigDifferences& differences);

}  // namespace k42
