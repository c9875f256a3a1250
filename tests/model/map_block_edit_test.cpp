// The MAP block edit: the value the fitter types, the three modes and the block a selection covers.
#include "model/map_block_edit.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "model/table_edit_history.hpp"

namespace k42 {
namespace {

// Reading stops at the first character that is not part of the integer, so 1.9 gives 1, and text
// without a leading number gives 0. Numbers too long for an int are clamped too, not wrapped.
TEST(InputValue, TakesTheLeadingIntegerClampedToMinus100To255) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"", 0},
                 {"abc", 0},
                 {"12", 12},
                 {"+7", 7},
                 {"-5", -5},
                 {"  42x", 42},
                 {"300", 255},
                 {"-250", -100},
                 {"1.9", 1},
                 {"99999999999", 255},
                 {"-99999999999", -100}};
    for (const auto& c : cases) EXPECT_EQ(ParseInputValue(c.text), c.value) << c.text;
}

// The clamp comes after the arithmetic: 200 with +100 percent is 400 and is held at 255. Adding 50
// before the division rounds to the nearest value.
TEST(InputMode, EveryModeKeepsTheCellWithin0To255) {
    const struct {
        InputMode mode;
        int cell;
        int input;
        int result;
    } cases[] = {
        {InputMode::AddPercent, 132, -10, 119},  // (132 * 90 + 50) / 100
        {InputMode::AddPercent, 200, 100, 255},
        {InputMode::AddPercent, 77, -100, 0},
        {InputMode::AddPercent, 1, -60, 0},  // (40 + 50) / 100 truncates to 0
        {InputMode::Add, 60, -100, 0},
        {InputMode::Add, 10, 255, 255},
        {InputMode::Add, 90, 0, 90},
        {InputMode::Absolute, 90, -50, 0},
        {InputMode::Absolute, 90, 17, 17},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyInputMode(c.mode, c.cell, c.input), c.result)
            << static_cast<int>(c.mode) << " " << c.cell << " " << c.input;
}

// Rows of a table as the grid shows them: row r, columns first .. first + n - 1.
std::vector<int> Row(const MapTable& map, int row, int first, int count) {
    // MapTable::cell takes the column first, while Row and the blocks name the row first.
    std::vector<int> values;
    for (int c = first; c < first + count; ++c) values.push_back(map.cell(c, row));
    return values;
}

MapTable Filled(std::uint8_t value) {
    MapTable map;
    for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 12; ++c) map.setCell(c, r, value);
    return map;
}

TEST(MapBlockEdit, MultiplyAddAndSetKeepTheirModesAndClamp) {
    MapTable map = Filled(132);
    map.setCell(3, 2, 200);
    // A block is first row, last row, first column, last column, so this is row 2, columns 2 and
    // 3. The cell holding 200 becomes (200 * 90 + 50) / 100 = 180.
    ApplyToBlock(map, {2, 2, 2, 3}, InputMode::AddPercent, -10);
    EXPECT_EQ(Row(map, 2, 1, 4), (std::vector<int>{132, 119, 180, 132}));
    // This edit works on the result of the last one: 119 doubles to 238, while 180 would become
    // 360 and stops at 255.
    ApplyToBlock(map, {2, 2, 2, 3}, InputMode::AddPercent, 100);
    EXPECT_EQ(Row(map, 2, 2, 2), (std::vector<int>{238, 255}));
    ApplyToBlock(map, {1, 1, 1, 12}, InputMode::Add, -200);
    EXPECT_EQ(Row(map, 1, 1, 3), (std::vector<int>{0, 0, 0}));
    ApplyToBlock(map, {12, 12, 12, 12}, InputMode::Absolute, 77);
    EXPECT_EQ(map.cell(12, 12), 77);
}

TEST(MapBlockEdit, InterpolationRunsLinearlyBetweenTheBlocksEdgesOrCorners) {
    MapTable map = Filled(0);
    // Corners of rows 2 .. 4, columns 3 .. 6: 100, 130 on top, 160, 250 below.
    map.setCell(3, 2, 100);
    map.setCell(6, 2, 130);
    map.setCell(3, 4, 160);
    map.setCell(6, 4, 250);
    // Each mode gets its own copy of the map, so one result cannot feed the next.
    MapTable corners = map;
    InterpolateBlock(corners, {2, 4, 3, 6}, Interpolation::Corners);
    EXPECT_EQ(Row(corners, 2, 3, 4), (std::vector<int>{100, 110, 120, 130}));
    // Row 3 lies midway between the corner rows: its ends are (100 + 160) / 2 = 130 and (130 +
    // 250) / 2 = 190, with steps of 20 between.
    EXPECT_EQ(Row(corners, 3, 3, 4), (std::vector<int>{130, 150, 170, 190}));
    EXPECT_EQ(Row(corners, 4, 3, 4), (std::vector<int>{160, 190, 220, 250}));
    EXPECT_EQ(corners.cell(2, 3), 0) << "outside the block nothing changes";

    MapTable columns = map;
    InterpolateBlock(columns, {2, 2, 3, 6}, Interpolation::Columns);
    EXPECT_EQ(Row(columns, 2, 3, 4), (std::vector<int>{100, 110, 120, 130}));
    MapTable rows = map;
    // Rows fills a column between its top and bottom cells: 130 and 250 give 190 in the middle.
    InterpolateBlock(rows, {2, 4, 6, 6}, Interpolation::Rows);
    EXPECT_EQ(rows.cell(6, 3), 190);
    // Rounded to the nearest value: 100 .. 101 over three steps.
    MapTable round = Filled(0);
    round.setCell(1, 1, 100);
    round.setCell(4, 1, 101);
    InterpolateBlock(round, {1, 1, 1, 4}, Interpolation::Columns);
    // The exact values in between are 100.33 and 100.67, hence 100 and 101.
    EXPECT_EQ(Row(round, 1, 1, 4), (std::vector<int>{100, 100, 101, 101}));
}

TEST(MapBlockEdit, SmoothMovesEveryInnerCellHalfWayToItsNeighboursMean) {
    MapTable map = Filled(100);
    map.setCell(5, 5, 200);
    SmoothBlock(map, {4, 6, 4, 6});
    // The neighbours average 100, and half of the way from 200 to 100 is 150.
    EXPECT_EQ(map.cell(5, 5), 150);
    EXPECT_EQ(map.cell(5, 4), 100) << "the edge of the block stays";
    MapTable small = Filled(100);
    small.setCell(2, 2, 200);
    SmoothBlock(small, {1, 2, 1, 2});
    EXPECT_EQ(small.cell(2, 2), 200) << "a block of two rows has no inner cell";
}

TEST(MapBlockEdit, PasteOfABlockFromTextTakesItWholeOrNotAtAll) {
    MapTable map = Filled(50);
    // Row comes before column here: the text lands with its top left cell at row 2, column 3. Both
    // line endings and a leading space are accepted, and the final line break adds no empty row.
    const PasteResult pasted = PasteBlockText(map, 2, 3, "1\t2\t3\t4\r\n5\t300\t-7\t8.6\n 9\t10\t11\t12\n");
    ASSERT_TRUE(pasted.ok());
    EXPECT_EQ(pasted.block, (CellBlock{2, 4, 3, 6}));
    EXPECT_EQ(Row(map, 2, 3, 4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Row(map, 3, 3, 4), (std::vector<int>{5, 255, 0, 9})) << "clamped and rounded";
    EXPECT_EQ(Row(map, 4, 2, 6), (std::vector<int>{50, 9, 10, 11, 12, 50}));
    EXPECT_EQ(CopyBlockText(map, {2, 4, 3, 6}), "1\t2\t3\t4\n5\t255\t0\t9\n9\t10\t11\t12\n");

    // Line and cell of an error count from 1. A short line is reported at its first missing cell,
    // here cell 4, and a long one at its first extra, cell 5. A block that runs past row or column
    // 12 names no position, so both stay 0: three lines from row 11 would end at row 13.
    const struct {
        const char* text;
        int row, column;
        PasteResult::Error error;
        int line, cell;
    } refused[] = {
        {"1\t2\t3\t4\n5\tx\t7\t8\n9\t10\t11\t12", 2, 3, PasteResult::Error::BadCell, 2, 2},
        {"1\t2\t3\t4\n5\t6\t7\n9\t10\t11\t12", 2, 3, PasteResult::Error::BadCell, 2, 4},
        {"1\t2\t3\t4\n5\t6\t7\t8\t9", 2, 3, PasteResult::Error::BadCell, 2, 5},
        {"1\t\t3", 2, 3, PasteResult::Error::BadCell, 1, 2},
        {"", 2, 3, PasteResult::Error::BadCell, 1, 1},
        {"1\t2\t3\t4\n5\t6\t7\t8\n9\t10\t11\t12", 11, 3, PasteResult::Error::DoesNotFit, 0, 0},
        {"1\t2\t3\t4", 1, 10, PasteResult::Error::DoesNotFit, 0, 0},
    };
    // Compared after each refused text, so a paste that had already written the cells before the
    // bad one would fail.
    const MapTable before = map;
    for (const auto& r : refused) {
        const PasteResult result = PasteBlockText(map, r.row, r.column, r.text);
        EXPECT_EQ(std::tuple(result.error, result.line, result.cell), std::tuple(r.error, r.line, r.cell)) << r.text;
        EXPECT_EQ(map, before) << r.text;
    }
}

TEST(TableEditHistory, UndoAndRedoWalkEveryTableEditBackAndForth) {
    EcuSections work;
    work.map = Filled(100);
    TableEditHistory history;
    const TableState read = TableState::Of(work);

    TableState before = TableState::Of(work);
    ApplyToBlock(work.map, {1, 3, 1, 3}, InputMode::Add, 5);
    // Record needs the state from before the edit, which must be taken first because the edit
    // changes the working sections in place.
    history.Record(before, work);
    const TableState afterAdd = TableState::Of(work);
    before = TableState::Of(work);
    work.reducerTempTable.setPercent(2, -12);
    history.Record(before, work);
    before = TableState::Of(work);
    history.Record(before, work);  // an edit that changed nothing is no step

    ASSERT_TRUE(history.Undo(work));
    EXPECT_EQ(TableState::Of(work), afterAdd);
    ASSERT_TRUE(history.Undo(work));
    EXPECT_EQ(TableState::Of(work), read);
    EXPECT_FALSE(history.Undo(work));
    ASSERT_TRUE(history.Redo(work));
    EXPECT_EQ(TableState::Of(work), afterAdd);
    // A new edit after an undo drops the steps that could be redone.
    before = TableState::Of(work);
    SmoothBlock(work.map, {1, 3, 1, 3});
    // The block is an even 105 after the redo, so smoothing alone would change nothing and leave
    // no step; this cell makes the edit a real one.
    work.map.setCell(2, 2, 1);
    history.Record(before, work);
    EXPECT_FALSE(history.CanRedo());
    history.Reset();
    EXPECT_FALSE(history.CanUndo());
}

// A step with parameters (smart calibration's): undo puts back the tables and the parameter bytes the step
// changed, and only those, so a parameter the fitter changed since stays; redo brings the step's values back.
TEST(TableEditHistory, AStepWithParametersUndoesOnlyTheBytesItChanged) {
    EcuSections work;
    work.map = Filled(100);
    work.recordA.Set(RecordA::correctionOffset, -40);
    work.recordD.Set(RecordD::rpmFromSensor, 0);
    TableEditHistory history;
    const EcuSections before = work;

    work.map = Filled(70);
    work.recordA.Set(RecordA::correctionOffset, 100);
    work.recordA.Set(RecordA::mapTableEnabled, 1);
    work.recordD.Set(RecordD::rpmFromSensor, 1);
    // Must run before the fitter's change below: recorded later, switchRpm would belong to the
    // step and undo would take it back.
    history.RecordWithParameters(before, work);
    const EcuSections after = work;
    work.recordA.Set(RecordA::switchRpm, 77);  // the fitter's own change afterwards

    ASSERT_TRUE(history.Undo(work));
    EXPECT_EQ(work.map, before.map);
    EXPECT_EQ(work.recordA.Get(RecordA::correctionOffset), -40);
    // The test does not set this byte before the step, so it compares with the saved copy instead
    // of a fixed number.
    EXPECT_EQ(work.recordA.Get(RecordA::mapTableEnabled), before.recordA.Get(RecordA::mapTableEnabled));
    EXPECT_EQ(work.recordD.Get(RecordD::rpmFromSensor), 0);
    EXPECT_EQ(work.recordA.Get(RecordA::switchRpm), 77);

    ASSERT_TRUE(history.Redo(work));
    EXPECT_EQ(work.map, after.map);
    EXPECT_EQ(work.recordA.Get(RecordA::correctionOffset), 100);
    EXPECT_EQ(work.recordD.Get(RecordD::rpmFromSensor), 1);
    EXPECT_EQ(work.recordA.Get(RecordA::switchRpm), 77);

    // Nothing changed: no step.
    TableEditHistory unchanged;
    unchanged.RecordWithParameters(work, work);
    EXPECT_FALSE(unchanged.CanUndo());
}

}  // namespace
}  // namespace k42
