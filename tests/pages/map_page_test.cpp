// The MAP table page over a link to the simulated ECU: the grid, block edits, the axis dialog, the marker.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTimer>
#include <set>
#include <QtTest/QTest>

#include "pages/dialog_input.hpp"
#include "pages/dialog_map.hpp"
#include "pages/dialog_map_set.hpp"
#include "pages/map_marker.hpp"
#include "table_pages_fixture.hpp"

namespace k42::test {
namespace {

// The main window's part for the MAP page.
class MapView : public RecordingView {
  public:
    // Not owned. Null until a test has built its page; until then the calls below reach the
    // recorder alone.
    pages::DialogMap* page = nullptr;
    void RefreshMapPiece(std::uint8_t code) override {
        RecordingView::RefreshMapPiece(code);
        if (page) page->RefreshMapPiece(code);
    }
    void RefreshMapGrid() override {
        RecordingView::RefreshMapGrid();
        if (page) page->RefreshMapGrid();
    }
    // The page is given the new state only; the old one goes no further than the recorder.
    void ApplyMapTableState(bool enabled, bool old) override {
        RecordingView::ApplyMapTableState(enabled, old);
        if (page) page->SetGridEnabled(enabled);
    }
};

// Builds the page over a fresh session and answers its modal dialogs. The page refers to the
// session held by the base class; as a member of the derived class it is destroyed first.
class MapPage : public LinkFixture<MapView> {
  protected:
    // The page is hooked to the view before Open, so it receives the refreshes of the first
    // synchronisation. A failed ASSERT here returns from Connect only, and the calling test runs
    // on with the failure recorded.
    void Connect() {
        Build();
        page = std::make_unique<pages::DialogMap>(*session, messages, nullptr);
        view.page = page.get();
        Open();
        ASSERT_TRUE(RunUntilSynchronised());
    }
    // Widgets are looked up by object name, which is the control's number as text.
    QTableWidget* grid() const { return page->findChild<QTableWidget*>(QStringLiteral("1037")); }
    QString Text(int row, int column) const { return grid()->item(row, column)->text(); }
    // Enter on the grid, answered in the value input dialog with a mode and a value.
    void EnterValue(int modeId, const QString& value) {
        // The answer is set up before the key press, because the press does not return until the
        // modal dialog has closed. On return the edit is therefore already in the work image.
        WhenModal<pages::DialogInput>([modeId, value](pages::DialogInput* input) {
            input->findChild<QRadioButton*>(QString::number(modeId))->click();
            input->findChild<QLineEdit*>(QStringLiteral("1038"))->setText(value);
            input->findChild<QPushButton*>(QStringLiteral("1"))->click();
        });
        QTest::keyClick(grid(), Qt::Key_Return);
    }
    // Esc on the grid, answered in the axis dialog: each edit given a text, then OK.
    void EnterAxes(std::vector<std::pair<int, QString>> edits) {
        WhenModal<pages::DialogMapSet>([edits](pages::DialogMapSet* dialog) {
            for (const auto& [id, text] : edits)
                dialog->findChild<QLineEdit*>(QString::number(id))->setText(text);
            dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
        });
        QTest::keyClick(grid(), Qt::Key_Escape);
    }

    // The MAP table the simulated ECU holds.
    MapTable HeldMap() const {
        // Sections 0x20 to 0x2D laid end to end give the table's own byte order: 12 speed bytes,
        // 12 time words in 24 bytes, then from byte 36 twelve columns of 12 cells, column c in
        // section 0x21 + c.
        MapTable map;
        std::size_t at = 0;
        for (std::uint8_t code = 0x20; code <= 0x2D; ++code)
            for (std::uint8_t b : ecu->SectionBytes(code)) map.bytes[at++] = b;
        return map;
    }

    std::unique_ptr<pages::DialogMap> page;
};

TEST_F(MapPage, GridShowsEveryCellByItsSpeedColumnAndBothAxes) {
    Connect();
    const MapTable& map = session->workImage().map;
    EXPECT_EQ(Text(0, 0), "Tinj/RPM");
    for (int line = 1; line <= 12; ++line) {
        EXPECT_EQ(Text(0, line).toStdString(), FormatRpmAxis(map.rpmAxis(line - 1)));
        EXPECT_EQ(Text(line, 0).toStdString(), FormatTimeAxis(map.timeAxis(line - 1)));
        // Cells lie column by column, so the row is the fast index: row 3 of column 5 is byte 36 +
        // 4 * 12 + 2 = 86.
        for (int column = 1; column <= 12; ++column)
            ASSERT_EQ(Text(line, column).toInt(), map.bytes[36 + (column - 1) * 12 + (line - 1)])
                << line << column;
    }
    // Literal texts check the formatters too, which the loop above uses for its expected values.
    EXPECT_EQ(Text(0, 1), "500");
    EXPECT_EQ(Text(12, 0), "18.00");
    EXPECT_TRUE(grid()->isEnabled());
}

TEST_F(MapPage, OneCellEditWritesExactlyItsColumn) {
    Connect();
    grid()->setCurrentCell(3, 5);
    EnterValue(pages::DialogInput::kAbsoluteId, QStringLiteral("99"));
    EXPECT_EQ(Text(3, 5), "99");
    // cell() takes the column first, the grid calls take the row first; both mean column 5, row 3
    // here.
    EXPECT_EQ(session->workImage().map.cell(5, 3), 99);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    // A column is written with code 0xA2 + column, so column 5 goes out as 0xA7 and no other
    // section is sent.
    EXPECT_EQ(WriteCodes(), std::vector<std::uint8_t>{0xA7});
    EXPECT_EQ(ecu->SectionBytes(0x26)[2], 99);  // column 5, row 3
}

// Both passes cover rows 2 to 4 and columns 3 to 5, once from the top left corner and once from
// the bottom right, so the block must not depend on which corner is current.
TEST_F(MapPage, ABlockSelectedEitherWayIsEditedWhole) {
    const struct {
        int fromRow, fromColumn;
        Qt::Key vertical, horizontal;
    } directions[] = {{2, 3, Qt::Key_Down, Qt::Key_Right}, {4, 5, Qt::Key_Up, Qt::Key_Left}};
    for (const auto& d : directions) {
        // Connecting anew gives each pass its own list of write codes; otherwise the second pass
        // would also see the codes of the first.
        Connect();
        const MapTable before = session->workImage().map;
        grid()->setCurrentCell(d.fromRow, d.fromColumn);
        for (int i = 0; i < 2; ++i) {
            // Each turn stretches the selection by one row and one column, so two turns make a 3
            // by 3 block.
            QTest::keyClick(grid(), d.vertical, Qt::ShiftModifier);
            QTest::keyClick(grid(), d.horizontal, Qt::ShiftModifier);
        }
        // Adding 10 is visible in full only while the block's starting cells are at most 245,
        // since Add stops at 255.
        EnterValue(pages::DialogInput::kAddId, QStringLiteral("10"));
        for (int row = 1; row <= 12; ++row)
            for (int column = 1; column <= 12; ++column) {
                const bool inBlock = row >= 2 && row <= 4 && column >= 3 && column <= 5;
                ASSERT_EQ(session->workImage().map.cell(column, row),
                          before.cell(column, row) + (inBlock ? 10 : 0))
                    << d.fromRow << ": " << row << "," << column;
            }
        ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
        EXPECT_EQ(WriteCodes(), (std::vector<std::uint8_t>{0xA5, 0xA6, 0xA7}));
        EXPECT_EQ(HeldMap(), session->workImage().map);
    }
}

TEST_F(MapPage, InputConfirmedAtOnceOrCancelledChangesNothing) {
    Connect();
    const MapTable before = session->workImage().map;
    grid()->setCurrentCell(1, 1);
    // Extends the selection from the first cell to the last, so an unwanted default edit would
    // show anywhere in the table.
    QTest::keyClick(grid(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    // Accepting untouched means that the mode and value the dialog opens with must together amount
    // to no change.
    WhenModal<pages::DialogInput>([](pages::DialogInput* input) { input->accept(); });
    QTest::keyClick(grid(), Qt::Key_Enter);
    WhenModal<pages::DialogInput>([](pages::DialogInput* input) {
        input->findChild<QLineEdit*>(QStringLiteral("1038"))->setText(QStringLiteral("50"));
        // Button 2 cancels, so the 50 already typed must be dropped.
        input->findChild<QPushButton*>(QStringLiteral("2"))->click();
    });
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(session->workImage().map, before);
}

TEST_F(MapPage, AddPercentMinus100EmptiesTheBlock) {
    Connect();
    grid()->setCurrentCell(12, 12);
    // The input is first clamped to -100, then the cell becomes (cell * 0 + 50) / 100 = 0.
    EnterValue(pages::DialogInput::kAddPercentId, QStringLiteral("-250"));
    EXPECT_EQ(Text(12, 12), "0");
    EXPECT_EQ(session->workImage().map.cell(12, 12), 0);
}

// The time axis travels in two sections, 0xA0 and 0xA1, and only a half with a changed entry is
// sent. Row 2 lies in the first, row 9 in the second.
TEST_F(MapPage, TimeRowNineAloneWritesTheSecondHalfAndRowsTwoAndNineBothHalvesInOrder) {
    Connect();
    EnterAxes({{pages::DialogMapSet::kFirstTimeEditId + 8, QStringLiteral("12.5")}});
    EXPECT_EQ(Text(9, 0), "12.50");
    EXPECT_EQ(session->workImage().map.timeAxis(8), 12500);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    EXPECT_EQ(WriteCodes(), std::vector<std::uint8_t>{0xA1});

    // The grid text is coarser than the stored value: 2.55 is kept as 2550 but shown as 2.50, so
    // the work image is checked as well.
    EnterAxes({{pages::DialogMapSet::kFirstTimeEditId + 1, QStringLiteral("2.55")},
               {pages::DialogMapSet::kFirstTimeEditId + 8, QStringLiteral("13")}});
    EXPECT_EQ(Text(2, 0), "2.50");
    EXPECT_EQ(session->workImage().map.timeAxis(1), 2550);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    // The list keeps growing over the test: the leading 0xA1 belongs to the first edit, the other
    // two to this one.
    EXPECT_EQ(WriteCodes(), (std::vector<std::uint8_t>{0xA1, 0xA0, 0xA1}));
    const auto held = ecu->SectionBytes(0x21);
    // Words are held low byte first, and row n starts at byte 2 * (n - 1). Row 2 is bytes 2 and 3:
    // 0xF6 | 0x09 << 8 = 2550.
    EXPECT_EQ(held[2] | held[3] << 8, 2550);
    EXPECT_EQ(held[16] | held[17] << 8, 13000);
}

TEST_F(MapPage, SpeedAxisEditWritesTheSpeedAxisOnly) {
    Connect();
    // 750 / 100 truncates to 7, which the grid shows as 700 and the ECU holds as a single byte.
    EnterAxes({{pages::DialogMapSet::kFirstRpmEditId, QStringLiteral("750")}});
    EXPECT_EQ(Text(0, 1), "700");
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    EXPECT_EQ(WriteCodes(), std::vector<std::uint8_t>{0xA2});
    EXPECT_EQ(ecu->SectionBytes(0x20)[0], 7);
}

// The parameter is an index into the test's table of invalid edits, so each edit runs as a test of
// its own with a new page.
class MapAxisEdit : public MapPage, public testing::WithParamInterface<int> {};

TEST_P(MapAxisEdit, InvalidAxesAreRefusedWithMessage29AndTheEditsRestored) {
    Connect();
    const MapTable before = session->workImage().map;
    const std::pair<int, const char*> invalid[] = {
        {pages::DialogMapSet::kFirstRpmEditId, "6000"},          // falls at the second break point
        {pages::DialogMapSet::kFirstRpmEditId + 11, "25600"},    // does not fit the speed byte
        {pages::DialogMapSet::kFirstTimeEditId + 11, "65.536"},  // does not fit the time word
        {pages::DialogMapSet::kFirstTimeEditId, "-1"},
    };
    // The handler below copies both values through init captures, since C++17 does not let a
    // lambda capture structured bindings directly.
    const auto [id, text] = invalid[GetParam()];
    bool messageShown = false, stayedOpen = false;
    QString restored;
    WhenModal<pages::DialogMapSet>([&, id = id, text = text](pages::DialogMapSet* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QString::number(id));
        const QString original = edit->text();
        edit->setText(QString::fromLatin1(text));
        // Set up inside the outer handler and ahead of the OK click, because that click blocks
        // until the message box is closed.
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            messageShown =
                box->text().toStdString() == messages[29] && box->windowTitle().toStdString() == messages[21];
            box->accept();
        });
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
        // Read after the click has returned, when the refusal is complete. A mismatch keeps the
        // text found, so the failure message shows it.
        restored = edit->text() == original ? QStringLiteral("restored") : edit->text();
        stayedOpen = dialog->isVisible();
        // The refused dialog is still open and has to be closed here, or the key press that opened
        // it would never return.
        dialog->reject();
    });
    QTest::keyClick(grid(), Qt::Key_Escape);
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(restored, "restored");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(session->workImage().map, before);
}

// Range excludes its end, so this gives 0 to 3, one for each entry of the table. A new entry there
// needs a higher end here.
INSTANTIATE_TEST_SUITE_P(Cases, MapAxisEdit, testing::Range(0, 4));

// Works on the dialog alone, with an empty table and no link, since the tab order does not depend
// on the values.
TEST_F(MapPage, AxisDialogTabGoesDownTheSpeedsThenDownTheTimes) {
    TestApplication();
    MapTable map;
    pages::DialogMapSet dialog(map, messages, nullptr, nullptr);
    dialog.show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // window must be active before the focus is set and read.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.findChild<QLineEdit*>(QString::number(pages::DialogMapSet::kFirstRpmEditId))->setFocus();
    QStringList order{QApplication::focusWidget()->objectName()};
    // 24 edits and 2 buttons make 26 stops; the first already has the focus, which leaves 25
    // presses.
    for (int i = 0; i < 25; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QStringList expected;
    // 1083 to 1094 are the twelve speeds and 1095 to 1106 the twelve times; OK and Cancel follow
    // as 1 and 2.
    for (int id = 1083; id <= 1106; ++id) expected << QString::number(id);
    expected << "1" << "2";
    EXPECT_EQ(order.join(' ').toStdString(), expected.join(' ').toStdString());
}

TEST_F(MapPage, DialogsTakeTheLanguageTextsOnceGiven) {
    Connect();
    QString resourceCaption, inputCaption, modeText, mapSetCaption, speedHeading;
    WhenModal<pages::DialogInput>([&](pages::DialogInput* input) {
        resourceCaption = input->windowTitle();
        input->reject();
    });
    QTest::keyClick(grid(), Qt::Key_Return);
    // Until texts are given, the dialog shows its built-in caption.
    EXPECT_EQ(resourceCaption, "输入数值");

    pages::DialogTexts texts;
    // Each entry carries its own index, so a label that took the wrong entry names it in the
    // failure.
    for (std::size_t i = 1; i < pages::DialogTexts::kCount; ++i) texts.entries[i] = "T" + std::to_string(i);
    // Given to the page, not to a dialog: the dialogs opened afterwards take their texts from it.
    page->SetDialogTexts(texts);
    WhenModal<pages::DialogInput>([&](pages::DialogInput* input) {
        inputCaption = input->windowTitle();
        modeText = input->findChild<QRadioButton*>(QStringLiteral("1041"))->text();
        input->reject();
    });
    QTest::keyClick(grid(), Qt::Key_Return);
    WhenModal<pages::DialogMapSet>([&](pages::DialogMapSet* dialog) {
        mapSetCaption = dialog->windowTitle();
        speedHeading = dialog->findChild<QLabel*>(QStringLiteral("1107"))->text();
        dialog->reject();
    });
    QTest::keyClick(grid(), Qt::Key_Escape);
    EXPECT_EQ(inputCaption, "T1");
    EXPECT_EQ(modeText, "T7");
    EXPECT_EQ(mapSetCaption, "T12");
    EXPECT_EQ(speedHeading, "T13");
}

TEST_F(MapPage, GridFollowsMapTableEnabled) {
    Connect();
    page->SetGridEnabled(false);
    EXPECT_FALSE(grid()->isEnabled());
    // The grid is already off by the direct call, so view.mapTableEnabled is what shows that this
    // write came back through the session. Switching on again below then has to reach the grid the
    // same way.
    session->workImage().recordA.Set(RecordA::mapTableEnabled, 0);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    EXPECT_FALSE(view.mapTableEnabled);
    EXPECT_FALSE(grid()->isEnabled());
    session->workImage().recordA.Set(RecordA::mapTableEnabled, 1);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    EXPECT_TRUE(grid()->isEnabled());
}

TEST_F(MapPage, MarkerStaysHiddenUntilEverySectionIsReadThenMarksTheLiveOperatingPoint) {
    // Done without Connect, because PlaceMarker has to be called once before the link is opened,
    // when no section has been read.
    Build();
    page = std::make_unique<pages::DialogMap>(*session, messages, nullptr);
    view.page = page.get();
    auto* marker = page->findChild<QLabel*>(QStringLiteral("1040"));
    page->PlaceMarker();
    EXPECT_TRUE(marker->isHidden());
    Open();
    ASSERT_TRUE(RunUntilSynchronised());
    // Being synchronised does not mean live data has arrived; a speed other than 0 shows that it
    // has.
    ASSERT_TRUE(timers->RunUntil([&] { return session->liveData().engineSpeed != 0; }, 5'000));
    page->PlaceMarker();
    EXPECT_FALSE(marker->isHidden());
    EXPECT_EQ(marker->size(), QSize(11, 11));
    EXPECT_EQ(marker->palette().color(QPalette::Window), QColor(95, 184, 80));

}

TEST_F(MapPage, MarkerSitsOnTheCentreOfTheGridsOwnCells) {
    Connect();
    auto* marker = page->findChild<QLabel*>(QStringLiteral("1040"));
    const MapTable& map = session->ecuImage().map;
    const auto cellCentre = [&](int row, int column) {
        const QRect cell = grid()->visualItemRect(grid()->item(row, column));
        // visualItemRect answers in viewport coordinates, so the point passes from the viewport to
        // the grid and on to the page, whose coordinates the marker's geometry uses.
        return grid()->mapTo(page.get(), grid()->viewport()->mapTo(grid(), cell.center()));
    };
    for (const auto& [row, column] : {std::pair{1, 1}, std::pair{6, 7}, std::pair{12, 11}, std::pair{12, 12}}) {
        // Times are passed as stored, but the speed axis holds units of 100 rpm and the marker
        // takes rpm: a stored 5 becomes 500.
        page->PlaceMarkerAt(map.timeAxis(row - 1), map.rpmAxis(column - 1) * 100);
        EXPECT_EQ(marker->size(), QSize(11, 11));
        // In an 11 pixel marker the middle pixel is 5 from the top left corner. One pixel of
        // difference is allowed for rounding.
        const QPoint off = marker->geometry().topLeft() + QPoint(5, 5) - cellCentre(row, column);
        EXPECT_LE(std::abs(off.x()), 1) << row << "," << column;
        EXPECT_LE(std::abs(off.y()), 1) << row << "," << column;
    }
}

TEST_F(MapPage, CornerHeaderShowsTinjRpmWhole) {
    Connect();
    QStyleOptionViewItem option;
    option.initFrom(grid());
    option.font = grid()->font();
    option.text = Text(0, 0);
    option.features |= QStyleOptionViewItem::HasDisplay;
    // Asks the delegate that paints the cell how wide the text is with its margins; a narrower
    // column would cut the text short.
    const int needed = grid()->itemDelegate()->sizeHint(option, grid()->model()->index(0, 0)).width();
    EXPECT_LE(needed, grid()->columnWidth(0));
}

// Runs until the test ends: every value input dialog that opens is counted and cancelled.
class InputDialogCanceller : public QObject {
  public:
    // The timer also fires inside a modal dialog's own event loop, so it can cancel a dialog while
    // the test is still blocked in the key press that opened it.
    InputDialogCanceller() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* input = qobject_cast<pages::DialogInput*>(QApplication::activeModalWidget())) {
                ++opened;
                input->reject();
            }
        });
        timer_.start(5);
    }
    int opened = 0;

  private:
    QTimer timer_;
};

TEST_F(MapPage, HeaderClickSelectsItsWholeLineAndEnterEditsExactlyThat) {
    Connect();
    const auto click = [&](int row, int column) {
        // Item views take mouse events on their viewport, and visualItemRect is in the same
        // coordinates.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                          grid()->visualItemRect(grid()->item(row, column)).center());
    };
    const auto selected = [&] {
        // A set makes the comparison independent of the order in which Qt lists the selected
        // items.
        std::set<std::pair<int, int>> cells;
        for (QTableWidgetItem* item : grid()->selectedItems()) cells.insert({item->row(), item->column()});
        return cells;
    };

    click(0, 4);  // a speed header: its column
    std::set<std::pair<int, int>> column4;
    // The header cell itself stays out of the selection: rows 1 to 12 only.
    for (int row = 1; row <= 12; ++row) column4.insert({row, 4});
    EXPECT_EQ(selected(), column4);
    const MapTable before = session->workImage().map;
    EnterValue(pages::DialogInput::kAddId, QStringLiteral("3"));
    for (int row = 1; row <= 12; ++row)
        for (int column = 1; column <= 12; ++column)
            ASSERT_EQ(session->workImage().map.cell(column, row), before.cell(column, row) + (column == 4 ? 3 : 0))
                << row << "," << column;

    click(7, 0);  // a time header: its row
    std::set<std::pair<int, int>> row7;
    for (int column = 1; column <= 12; ++column) row7.insert({7, column});
    EXPECT_EQ(selected(), row7);

    click(0, 0);  // the corner: nothing, and Enter opens nothing
    EXPECT_TRUE(selected().empty());
    // Created only now, as it would also cancel the dialog that EnterValue answers above.
    InputDialogCanceller canceller;
    const MapTable unchanged = session->workImage().map;
    QTest::keyClick(grid(), Qt::Key_Return);
    // About ten timer periods, so a dialog that opened late would still be counted.
    QTest::qWait(50);
    EXPECT_EQ(canceller.opened, 0);
    EXPECT_EQ(session->workImage().map, unchanged);
}

// A block pasted as text, then interpolated and smoothed, undone step by step: the ECU ends with exactly the
// table it started with, and a redo sends the paste again.
TEST_F(MapPage, PasteInterpolateAndSmoothUndoneSendTheOldValuesBackAndRedoAgain) {
    Connect();
    // Qt matches shortcuts against the active window and the focus widget, so the page must be
    // shown and active and the grid focused before the key presses below.
    page->show();
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    grid()->setFocus();
    // Read back from the ECU, not from the work image, as the end of the test compares what the
    // device holds.
    const MapTable start = HeldMap();
    grid()->setCurrentCell(2, 3);
    // Three rows of four cells land on rows 2 to 4 and columns 3 to 6, which gives the four column
    // codes below. The newline at the end adds no fourth row.
    QGuiApplication::clipboard()->setText("101\t150\t103\t104\n105\t106\t60\t108\n109\t110\t111\t112\n");
    QTest::keyClick(grid(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(3, 4), "106");
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage(30'000));
    const MapTable pasted = HeldMap();
    EXPECT_EQ(pasted.cell(6, 4), 112);
    EXPECT_EQ(WriteCodes(), (std::vector<std::uint8_t>{0xA5, 0xA6, 0xA7, 0xA8}));

    // The pasted block is still selected. Its corners are 101, 104, 109 and 112, so row 3 runs
    // from 105 to 108 and column 5, two thirds along, becomes 105 + 2 = 107 in place of 60.
    page->InterpolateSelected(Interpolation::Corners);
    EXPECT_EQ(Text(3, 5), "107");
    grid()->setRangeSelected(QTableWidgetSelectionRange(1, 1, 12, 12), true);
    page->SmoothSelected();
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage(30'000));
    EXPECT_NE(HeldMap(), pasted);

    EXPECT_TRUE(page->history().CanUndo());
    // One step for the smoothing and one for the interpolation, which leaves the paste in place.
    for (int i = 0; i < 2; ++i) QTest::keyClick(grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(session->workImage().map, pasted);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage(30'000));
    EXPECT_EQ(HeldMap(), pasted);
    QTest::keyClick(grid(), Qt::Key_Z, Qt::ControlModifier);
    // An undo on an empty history must change nothing and must not use up the redo steps.
    QTest::keyClick(grid(), Qt::Key_Z, Qt::ControlModifier);  // nothing left to undo
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage(30'000));
    EXPECT_EQ(HeldMap(), start);
    EXPECT_EQ(Text(3, 4).toInt(), start.cell(4, 3));

    // A single redo brings back the oldest step only, the paste without interpolation or
    // smoothing.
    QTest::keyClick(grid(), Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage(30'000));
    EXPECT_EQ(HeldMap(), pasted);
}

TEST_F(MapPage, PasteWithABadCellIsRefusedWholeAndSaysWhere) {
    Connect();
    // Counted before the paste, so the check at the end concerns this paste alone.
    const std::size_t writes = WriteCodes().size();
    const MapTable before = session->workImage().map;
    grid()->setCurrentCell(2, 3);
    QGuiApplication::clipboard()->setText("1\t2\t3\t4\n5\tsix\t7\t8\n9\t10\t11\t12");
    QString told;
    WhenModal<QMessageBox>([&told](QMessageBox* box) {
        told = box->text();
        box->accept();
    });
    page->PasteAtSelection();
    // The position counts from 1 within the pasted text, not within the grid, where the bad cell
    // would have been row 3, column 4.
    EXPECT_EQ(told, "未粘贴：第 2 行第 2 格不是数字。");
    EXPECT_EQ(session->workImage().map, before);
    EXPECT_EQ(Text(2, 3).toInt(), before.cell(3, 2));
    // Also lets the link run, so that a write wrongly queued by the refused paste would show in
    // the count below.
    ASSERT_TRUE(RunUntilEcuHoldsWorkImage());
    EXPECT_EQ(WriteCodes().size(), writes);
    // A refused paste leaves no undo step; otherwise Ctrl+Z would appear to do nothing.
    EXPECT_FALSE(page->history().CanUndo());
}

TEST_F(MapPage, CellsAreColouredByValueWithDarkTextAndHitCountsFollowTheOperatingPoint) {
    Connect();
    MapTable& map = session->workImage().map;
    grid()->setCurrentCell(1, 1);
    // 0 and 255 are the ends of the cell range, so the two cells take the outermost colours.
    QGuiApplication::clipboard()->setText("0\t255");
    page->PasteAtSelection();
    const QColor low = grid()->item(1, 1)->background().color();
    const QColor high = grid()->item(1, 2)->background().color();
    EXPECT_GT(low.blue(), low.red());
    EXPECT_GT(high.red(), high.blue());
    // Lightness runs to 255; a pale background keeps the black text readable.
    EXPECT_GT(low.lightness(), 180);
    EXPECT_EQ(grid()->item(1, 1)->foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(map.cell(2, 1), 255);

    ASSERT_TRUE(timers->RunUntil([&] { return session->liveData().engineSpeed != 0; }, 5'000));
    const LiveData& live = session->liveData();
    // Each call adds one marker period to the cell nearest the operating point. The simulated
    // timers do not run between the calls, so all four fall on the same cell.
    for (int i = 0; i < 4; ++i) page->PlaceMarker();
    const MapTable& axes = session->ecuImage().map;
    EXPECT_EQ(page->hitCounts().Milliseconds(MapHitCounts::NearestRow(axes, live.petrolTime[0]),
                                             MapHitCounts::NearestColumn(axes, live.engineSpeed)),
              4u * pages::DialogMap::kMarkerPeriodMs);
    page->ShowHitCounts(true);
    EXPECT_TRUE(page->findChild<QAction*>("MapEditHitsMenu")->isChecked());
}

}  // namespace
}  // namespace k42::test
