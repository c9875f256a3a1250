// The temperature correction page over a link to the simulated ECU: the grids and the in-place editor.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest/QTest>

#include "pages/dialog_fix.hpp"
#include "table_pages_fixture.hpp"

namespace k42::test {
namespace {

using sim::ReceivedCommand;

// The main window's part for the temperature page.
class FixView : public RecordingView {
  public:
    // Null until BuildPage has made the page; until then a refresh is only recorded by the base
    // class.
    pages::DialogFix* page = nullptr;
    void RefreshReducerGrid() override {
        RecordingView::RefreshReducerGrid();
        if (page) page->RefreshReducerGrid();
    }
    void RefreshGasGrid() override {
        RecordingView::RefreshGasGrid();
        if (page) page->RefreshGasGrid();
    }
};

class FixPage : public LinkFixture<FixView> {
  protected:
    // The order matters: Build provides the session the page refers to, and the view must know the
    // page before the link opens, or the arriving tables would not reach the grids.
    void BuildPage() {
        Build();
        page = std::make_unique<pages::DialogFix>(*session, messages, nullptr);
        view.page = page.get();
    }
    void Connect() {
        BuildPage();
        Open();
        ASSERT_TRUE(RunUntilSynchronised());
    }
    // Controls carry their number as object name. An unknown number gives null.
    QTableWidget* Grid(int id) const { return page->findChild<QTableWidget*>(QString::number(id)); }
    QSpinBox* Editor(int id) const { return page->findChild<QSpinBox*>(QString::number(id)); }
    void Click(int gridId, int row, int column) const {
        QTableWidget* grid = Grid(gridId);
        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the table widget itself.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(row, column)).center());
    }
    // The event is sent straight to the editor and handled before sendEvent returns. That way the
    // tests need no active window and no real change of focus.
    static void LoseFocus(QWidget* editor) {
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(editor, &out);
    }
    // Keeps only the codes 0x81 to 0xDF, in the order received, so tests can count writes without
    // the link's other traffic.
    std::vector<ReceivedCommand> Writes() const {
        std::vector<ReceivedCommand> writes;
        for (const auto& c : ecu->Received())
            if (c.code >= 0x81 && c.code <= 0xDF) writes.push_back(c);
        return writes;
    }

    // As a member of the derived class the page is destroyed before the base's members, so the
    // session it refers to outlives it.
    std::unique_ptr<pages::DialogFix> page;
};

TEST_F(FixPage, PlaceholdersUntilTheTablesArriveThenTheWorkingValues) {
    BuildPage();
    EXPECT_EQ(Grid(1031)->item(1, 1)->text(), "-12");
    EXPECT_EQ(Grid(1033)->item(1, 9)->text(), "7");
    EXPECT_EQ(Grid(1031)->item(0, 9)->text(), "以上");
    EXPECT_EQ(Grid(1033)->item(0, 0)->text(), "温度(℃)");
    Open();
    ASSERT_TRUE(RunUntilSynchronised());
    for (const auto& [gridId, table] :
         {std::pair{1031, &EcuSections::reducerTempTable}, std::pair{1033, &EcuSections::gasTempTable}})
        for (int column = 1; column <= 9; ++column) {
            const TempCorrectionTable& t = session->workImage().*table;
            // A table has eight temperature points but nine percentages: column 9 of row 0 is a
            // label for everything beyond the last point. Column 0 holds labels too, hence the
            // index column - 1.
            if (column <= 8) {
                EXPECT_EQ(Grid(gridId)->item(0, column)->text().toInt(), t.tempPoint(column - 1));
            }
            EXPECT_EQ(Grid(gridId)->item(1, column)->text().toInt(), t.percent(column - 1));
        }
}

TEST_F(FixPage, SpinStepStoresTheLowByteAndTheComparatorWritesIt) {
    Connect();
    session->workImage().reducerTempTable.setPercent(4, -4);
    page->RefreshReducerGrid();
    // The starting value -4 has to reach the ECU before the writes are counted, or its own write
    // would be taken for one of the edit's.
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    const std::size_t writesBefore = Writes().size();

    Click(1031, 1, 5);
    QSpinBox* editor = Editor(1032);
    ASSERT_TRUE(editor->isVisibleTo(page.get()));
    EXPECT_EQ(editor->text(), "-4");
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(editor->text(), "-3");
    // The work image follows each key press at once. The percentages start at byte 8, so
    // percent(4) is byte 12, and -3 is stored as 256 - 3 = 0xFD.
    EXPECT_EQ(session->workImage().reducerTempTable.bytes[8 + 4], 0xFD);
    EXPECT_EQ(Grid(1031)->item(1, 5)->text(), "-4");  // the grid follows when the editor loses the focus
    LoseFocus(editor);
    EXPECT_EQ(Grid(1031)->item(1, 5)->text(), "-3");
    EXPECT_FALSE(editor->isVisibleTo(page.get()));

    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), writesBefore + 1);
    EXPECT_EQ(writes.back(), (ReceivedCommand{0x9B, {0xFD}}));
    EXPECT_EQ(ecu->SectionBytes(0x12)[12], 0xFD);
}

TEST_F(FixPage, ValueOutsideTheEditorsRangeIsShownAsTheEcuHoldsItAndWrittenOnlyWhenChanged) {
    Connect();
    session->workImage().reducerTempTable.setPercent(2, 110);
    session->workImage().gasTempTable.setTempPoint(0, -120);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    page->RefreshReducerGrid();
    page->RefreshGasGrid();
    const std::size_t writesBefore = Writes().size();

    for (const auto& [gridId, editorId, row, column, shown] :
         {std::tuple{1031, 1032, 1, 3, "110"}, std::tuple{1033, 1034, 0, 1, "-120"}}) {
        Click(gridId, row, column);
        QSpinBox* editor = Editor(editorId);
        EXPECT_EQ(editor->text(), shown);
        // Opening and leaving must not clamp 110 or -120 to the editor's range, neither in the
        // cell nor in the work image; the write count below proves that nothing was sent.
        LoseFocus(editor);  // opened and left without a change
        EXPECT_EQ(Grid(gridId)->item(row, column)->text(), shown);
    }
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    EXPECT_EQ(Writes().size(), writesBefore);
    EXPECT_EQ(session->workImage().reducerTempTable.percent(2), 110);

    // The fitter's own step is stored, shown and written.
    Click(1031, 1, 3);
    // The step starts from the held 110, not from the nearest value in range, and so gives 109. It
    // goes out as 0x99, two codes below the 0x9B of percent(4), as percent(2) lies two bytes
    // earlier.
    QTest::keyClick(Editor(1032), Qt::Key_Down);
    LoseFocus(Editor(1032));
    EXPECT_EQ(Grid(1031)->item(1, 3)->text(), "109");
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), writesBefore + 1);
    EXPECT_EQ(writes.back(), (ReceivedCommand{0x99, {109}}));
}

TEST_F(FixPage, CellLeftUnchangedKeepsShowingWhatTheEcuSentMeanwhile) {
    Connect();
    Click(1031, 1, 4);
    QSpinBox* editor = Editor(1032);
    // Remembered before the table changes. The new value is 5 higher, so a cell that fell back to
    // the opened value would be noticed.
    const QString opened = editor->text();
    // The ECU's table arrives again with another value while the editor is open.
    session->workImage().reducerTempTable.setPercent(3, static_cast<std::int8_t>(opened.toInt() + 5));
    page->RefreshReducerGrid();
    LoseFocus(editor);
    EXPECT_EQ(Grid(1031)->item(1, 4)->text(), QString::number(opened.toInt() + 5));
}

TEST_F(FixPage, TypedGasBreakPointIsWritten) {
    Connect();
    Click(1033, 0, 8);
    QSpinBox* editor = Editor(1034);
    // Without the selection the digits would be added to the old text. Typing passes through 7 on
    // the way to 75, yet the exact list below allows a single write, the final value.
    editor->selectAll();
    QTest::keyClicks(editor, "75");
    EXPECT_EQ(session->workImage().gasTempTable.tempPoint(7), 75);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    EXPECT_EQ(Writes(), (std::vector<ReceivedCommand>{{0xD6, {75}}}));
    EXPECT_EQ(ecu->SectionBytes(0x14)[7], 75);
}

TEST_F(FixPage, LabelCellsOpenNothing) {
    Connect();
    // The last column of the temperature row and both cells of column 0 are labels without a table
    // value behind them.
    for (const auto& [row, column] : {std::pair{0, 9}, std::pair{0, 0}, std::pair{1, 0}}) {
        Click(1031, row, column);
        EXPECT_FALSE(Editor(1032)->isVisibleTo(page.get())) << row << "," << column;
    }
}

TEST_F(FixPage, EditsBeforeTheTableArrivedStoreNothing) {
    BuildPage();
    Click(1031, 1, 3);
    QSpinBox* editor = Editor(1032);
    ASSERT_TRUE(editor->isVisibleTo(page.get()));
    QTest::keyClick(editor, Qt::Key_Up);
    // The session's table is still in its default state. The step may change the placeholder in
    // the grid, but storing it would mix made-up numbers with the ECU's data.
    EXPECT_EQ(session->workImage().reducerTempTable, TempCorrectionTable{});
    LoseFocus(editor);
    EXPECT_EQ(Grid(1031)->item(1, 3)->text(), "-7");  // the placeholder -8, one step up
}

TEST_F(FixPage, GasTableStaysShownWithOrWithoutSensor) {
    BuildPage();
    page->ApplyGasSensorState(false);
    // isHidden reports an explicit hide of this widget, whether or not the page itself is on
    // screen.
    EXPECT_FALSE(Grid(1033)->isHidden());
    EXPECT_FALSE(page->findChild<QLabel*>(QStringLiteral("1042"))->isHidden());
    page->ApplyGasSensorState(true);
    EXPECT_FALSE(Grid(1033)->isHidden());
}

TEST_F(FixPage, UndoAndRedoOfCorrectionEditsSendTheOldValuesBack) {
    Connect();
    TableEditHistory history;
    // Set before the first edit, so that both key presses are in the history.
    page->SetEditHistory(&history);
    int restored = 0;
    QObject::connect(page.get(), &pages::DialogFix::tablesRestored, [&restored] { ++restored; });
    const TempCorrectionTable start = session->workImage().reducerTempTable;
    Click(1031, 1, 5);
    QSpinBox* editor = Editor(1032);
    QTest::keyClick(editor, Qt::Key_Up);
    QTest::keyClick(editor, Qt::Key_Up);
    LoseFocus(editor);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    // The simulated ECU returns unsigned bytes, so the expected percentage is cast as well: -2,
    // for example, is compared as 0xFE.
    EXPECT_EQ(ecu->SectionBytes(0x12)[8 + 4], static_cast<std::uint8_t>(start.percent(4) + 2));

    // Each key press is a step of its own: from start the edits give +1 and +2, two undos lead
    // back over +1 to start, and the later redo returns to +1 only.
    page->Undo();
    page->Undo();
    EXPECT_EQ(restored, 2);
    EXPECT_EQ(Grid(1031)->item(1, 5)->text().toInt(), start.percent(4));
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    EXPECT_EQ(ecu->SectionBytes(0x12)[8 + 4], static_cast<std::uint8_t>(start.percent(4)));
    page->Redo();
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    EXPECT_EQ(ecu->SectionBytes(0x12)[8 + 4], static_cast<std::uint8_t>(start.percent(4) + 1));
}

}  // namespace
}  // namespace k42::test
