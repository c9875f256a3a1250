/*
 * Compares two sets of ECU sections and checks both the structured differences and the lines made
 * from them. Parameters and table cells are collected in two separate lists, which DifferenceLines
 * turns into one list of texts with the parameters first. Both sides start from equal default
 * sections, so just the values a test sets can appear.
 */
#include <gtest/gtest.h>

#include "model/config_compare.hpp"

namespace k42 {
namespace {

TEST(ConfigCompare, EqualConfigurationsHaveNoDifference) {
    EcuSections s;
    s.map.setCell(3, 4, 140);
    EXPECT_TRUE(CompareConfigurations(s, s).empty());
    EXPECT_TRUE(DifferenceLines(CompareConfigurations(s, s)).empty());
}

TEST(ConfigCompare, EveryDifferenceIsToldByItsLabelInDisplayUnits) {
    EcuSections left;
    EcuSections right;
    left.recordA.Set(RecordA::switchRpm, 75);
    right.recordA.Set(RecordA::switchRpm, 90);
    right.recordA.Set(RecordA::correctionOffset, -120);
    right.recordD.Set(RecordD::optionBits, RecordD::kRailHeatingBit);
    right.recordD.Set(RecordD::reserved16, 4);
    left.map.setCell(5, 3, 140);
    right.map.setCell(5, 3, 150);
    right.map.setRpmAxis(0, 10);
    right.map.setTimeAxis(1, 2500);
    right.gasTempTable.setPercent(8, -12);

    const ConfigDifferences differences = CompareConfigurations(left, right);
    // The change of a time point is given in microseconds, +2500, beside values in milliseconds.
    // Break points are told from 1, so index 0 of the speed axis becomes speed break point 1.
    EXPECT_EQ(DifferenceLines(differences), (std::vector<std::string>{
                                                "Parameters: Rail heating: Off -> On",
                                                "Parameters: Engine speed: 1500 -> 1800",
                                                "Parameters: Correction offset (0.1ms): 0.0 -> -1.2",
                                                "Parameters: Reserved byte 16: 0 -> 4",
                                                "MAP table: speed break point 1: 0 -> 1000 (+1000)",
                                                "MAP table: time break point 2: 0.00 -> 2.50 (+2500)",
                                                "MAP table: row 3, column 5: 140 -> 150 (+10)",
                                                "Gas temperature table: correction 9: 0 -> -12 (-12)",
                                            }));
    ASSERT_EQ(differences.parameters.size(), 4u);
    EXPECT_STREQ(differences.parameters[1].field->labelKey, "32");
    // Index 2 skips the two axis differences. The tuple names the row before the column, the
    // reverse of setCell(5, 3, 150).
    const CellDifference& cell = differences.cells[2];
    EXPECT_EQ(std::tuple(cell.table, cell.row, cell.column, cell.delta), std::tuple(CompareTable::Map, 3, 5, 10));
}

}  // namespace
}  // namespace k42
