// The view that fits the MAP from recorded drives, in the main window on the offscreen platform, with the
// simulated ECU on a simulated port and recordings made by the simulated vehicle.
#include "app/drives_view.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/cr8_dlg.hpp"
#include "app/drives_plots.hpp"
#include "files/config_backup.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/message_box_hook.hpp"
#include "support/qt_application.hpp"
#include "support/simulated_drives.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

// These tests drive the whole main window against a simulated ECU and check how a fit from
// recorded drives is shown, applied and undone. The constructor records one petrol and one gas
// drive with the same vehicle settings, and Open then builds the window, optionally waits for the
// ECU to be read, and loads both recordings into the view. Each test calls Open first, because
// view stays null until then. The tests share the fixture's session, ECU and folder, so an effect
// can be checked in the view, in the ECU's bytes and among the backup files.
class DrivesViewWindow : public testing::Test {
  protected:
    DrivesViewWindow() {
        TestApplication();
        vehicle.sweepProfile = true;
        vehicle.startCoolant = 90;
        // Lean in one region, rich in another.
        vehicle.gasRegions = {{1000, 2000, 2500, 4500, 20}, {3000, 4000, 6000, 10000, -20}};
        const sim::EcuSections sections = sim::EcuSections::FactoryDefaults();
        RecordSimulatedDrive(petrol, sections, vehicle, false);
        RecordSimulatedDrive(gas, sections, vehicle, true);
    }
    // The window goes first, while the bus, the clock and the port list that its platform
    // callbacks use still exist.
    ~DrivesViewWindow() override { window.reset(); }

    void Open(bool withEcu) {
        if (withEcu) {
            // The device path and the listed port must match for the window to find the ECU.
            // Without an ECU the list stays empty.
            bus.AddDevice("/dev/ttyUSB0", ecu);
            listedPorts = {"/dev/ttyUSB0"};
        }
        // Only the port list callback is live: it reads listedPorts through this at each call. The
        // others do nothing or return no path.
        app::MainWindowPlatform platform{
            bus,
            clock,
            [this] { return listedPorts; },
            [](const std::string&, const std::string&) {},
            [](const std::filesystem::path&) {},
            [](const std::filesystem::path&) { return std::optional<std::filesystem::path>(); },
            [](const std::filesystem::path&) { return std::optional<std::filesystem::path>(); },
            folder,
        };
        window = std::make_unique<app::CR8Dlg>(platform);
        window->show();
        if (withEcu) {
            // qWaitFor keeps the event loop running, which the session needs to make progress. It
            // returns as soon as the condition holds, so 15 seconds is only the upper limit.
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().synchronised(); }, 15'000));
        }
        window->mainMenu().action(app::command::kDrivesFit)->trigger();
        view = window->drivesView();
        ASSERT_NE(view, nullptr);
        view->AddRecordings({petrol, gas});
    }
    bool EcuMapIs(const MapTable& map) {
        // Compares the raw bytes of the whole table, so one differing cell keeps the wait going
        // until it times out and returns false.
        return QTest::qWaitFor([&] { return ecu.Sections().map == map.bytes; }, 15'000);
    }

    TempFolder folder{"k42-drives-view"};
    std::filesystem::path petrol = folder / "petrol.csv";
    std::filesystem::path gas = folder / "gas.csv";
    sim::SimulatedVehicle::Options vehicle;
    SystemClock clock;
    sim::SimulatedPortBus bus{clock};
    sim::EcuSimulator ecu;
    std::vector<std::string> listedPorts;
    MessageBoxHook boxes;
    std::unique_ptr<app::CR8Dlg> window;
    app::DrivesView* view = nullptr;
};

TEST_F(DrivesViewWindow, ApplyWritesTheProposedCellsAfterABackupAndUndoRestoresThem) {
    Open(true);
    ASSERT_TRUE(view->fit());
    // A copy, not a reference: it has to keep the old cells after Apply changes the session.
    const MapTable original = window->session().ecuImage().map;
    // Two are needed because the test locks one of them: with 2 changed cells, 1 is still left to
    // apply.
    ASSERT_GE(view->fit()->changedCells, 2u) << "the regions' mismatch calls for changes";

    // The first cell the fit would change is locked: it then stays as it is.
    const CellFit* first = nullptr;
    for (const CellFit& cell : view->fit()->cells)
        if (cell.newCell != cell.oldCell) {
            first = &cell;
            break;
        }
    // Copied out before the click, since the click alters the fit that first points into.
    const std::size_t column = first->column, row = first->row, before = view->fit()->changedCells;
    // Emits the table's signal directly, with no mouse position needed. The signal takes the row
    // first, while MapCellIndex and the MapTable calls take the column first.
    view->grid().cellClicked(static_cast<int>(row), static_cast<int>(column));
    const CellFit& locked = view->fit()->cells[MapCellIndex(column, row)];
    EXPECT_EQ(locked.flag, FitFlag::Locked);
    EXPECT_EQ(locked.newCell, locked.oldCell);
    EXPECT_EQ(view->fit()->changedCells, before - 1);
    // Taken after the lock, so it holds the old value in the locked cell and the new values
    // elsewhere.
    const MapTable proposed = view->fit()->proposed;

    // The recordings lie in this same folder, so this also shows that they are not counted as
    // backups.
    EXPECT_TRUE(ListBackups(folder).empty());
    ASSERT_TRUE(view->applyEnabled()) << view->applyReason().toStdString();
    view->findChild<QPushButton*>(QStringLiteral("apply"))->click();
    const auto backups = ListBackups(folder);
    ASSERT_EQ(backups.size(), 1u) << "a backup is kept before anything is sent";
    EXPECT_EQ(DecodeConfigFileBlocks(*ReadFileBytes(backups.front()))->map, original)
        << "the backup holds the cells before";
    // The click returns before the bytes need to have reached the ECU, hence the wait. Undo is
    // only tried once this has succeeded.
    ASSERT_TRUE(EcuMapIs(proposed)) << "the ECU holds exactly the proposed cells";
    EXPECT_EQ(ecu.Sections().map[MapTable::CellOffset(column, row)], original.cell(column, row));

    ASSERT_TRUE(view->undoEnabled());
    view->findChild<QPushButton*>(QStringLiteral("undo"))->click();
    EXPECT_TRUE(EcuMapIs(original)) << "Undo sends the cells back";
    EXPECT_FALSE(view->undoEnabled());
}

// With the MAP table off the ECU does not use its cells, and the MAP page does not let them be edited: Apply
// would report cells applied that change nothing on the car.
TEST_F(DrivesViewWindow, ApplyWaitsForTheMapTableToBeOn) {
    Open(true);
    ASSERT_TRUE(view->applyEnabled()) << view->applyReason().toStdString();
    // A reference into the live work image, so Set changes the session without going through the
    // parameter page. The view takes the change into account at Refit.
    RecordA& recordA = window->session().workImage().recordA;
    recordA.Set(RecordA::mapTableEnabled, 0);
    view->Refit();
    EXPECT_FALSE(view->applyEnabled());
    EXPECT_EQ(view->applyReason(),
              "The MAP table is off on the parameter page: its cells would have no effect.");
    EXPECT_FALSE(view->findChild<QPushButton*>(QStringLiteral("apply"))->isEnabled());
    const MapTable before = window->session().workImage().map;
    // Called directly because the disabled button would swallow a click: Apply itself has to
    // refuse, leaving both the work image and the backup list untouched.
    view->Apply();
    EXPECT_EQ(window->session().workImage().map, before);
    EXPECT_TRUE(ListBackups(folder).empty());

    recordA.Set(RecordA::mapTableEnabled, 1);
    view->Refit();
    EXPECT_TRUE(view->applyEnabled());
}

TEST_F(DrivesViewWindow, WithoutAnEcuTheDrivesAreShownButApplyTellsWhyNot) {
    Open(false);
    ASSERT_TRUE(view->fit()) << "the recordings' own configuration is the base";
    EXPECT_GT(view->fit()->changedCells, 0u);
    EXPECT_FALSE(view->applyEnabled());
    EXPECT_EQ(view->applyReason(), "Apply needs a connected ECU that has been read whole.");
    EXPECT_FALSE(view->findChild<QPushButton*>(QStringLiteral("apply"))->isEnabled());

    // The pictures have something to show: both fuels in a driven band, gas times to replay, a summary.
    bool petrolSeen = false, gasSeen = false;
    auto* band = view->findChild<QComboBox*>(QStringLiteral("band"));
    // Selecting a band refills the scatter plot. The two flags carry over from band to band, and
    // the loop ends early once both fuels have been seen.
    for (int i = 0; i < band->count() && !(petrolSeen && gasSeen); ++i) {
        band->setCurrentIndex(i);
        for (const ScatterPoint& point : view->scatter().points())
            (point.fuel == FuelMode::Gas ? gasSeen : petrolSeen) = true;
    }
    EXPECT_TRUE(petrolSeen && gasSeen);
    // Index 1 is the second entry; Open adds petrol first and gas second.
    view->findChild<QComboBox*>(QStringLiteral("recordings"))->setCurrentIndex(1);
    EXPECT_FALSE(view->whatIf().replay().samples.empty());
    EXPECT_NE(view->whatIf().replay().meanRatio, 1.0);
    EXPECT_TRUE(view->summaryText().contains(QStringLiteral("gas.csv")));
}

}  // namespace
}  // namespace k42::test
