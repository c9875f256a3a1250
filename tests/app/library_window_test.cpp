// The configuration library's window in the main window, on the offscreen platform with simulated ports: the
// ECU's contents kept as an entry and an entry sent back (backup first), the car's VIN read by the OBD
// adapter tying the backup to the vehicle, and the search and filters.
#include "app/library_window.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/backup_chooser.hpp"
#include "app/cr8_dlg.hpp"
#include "app/dialog_compare.hpp"
#include "app/dialog_err_cod.hpp"
#include "app/library_form.hpp"
#include "app/main_menu.hpp"
#include "app/obd_session.hpp"
#include "app/window_files.hpp"
#include "files/backup_vin.hpp"
#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "files/config_library.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/obd_adapter_simulator.hpp"
#include "support/main_window_rig.hpp"
#include "support/message_box_hook.hpp"
#include "support/qt_application.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

namespace fs = std::filesystem;
const fs::path kShippedWorkdir = fs::path(K42_SOURCE_DIR) / "demo" / "workdir";

// The constructor puts the language files and Ecod.dat in place but opens no window, so each test
// can prepare the library, the backups and language.ini first. The VIN, the form and the stored
// files are then checked against each other through the real window.
class LibraryWindowTest : public testing::Test, protected MainWindowRig {
  protected:
    LibraryWindowTest() : MainWindowRig(RigTime::Simulated) {
        fs::create_directories(folder / "Lang");
        for (const char* name : {"English.lng", "Chinese.lng"})
            fs::copy_file(kShippedWorkdir / "Lang" / name, folder / "Lang" / name);
        fs::copy_file(kShippedWorkdir / "Ecod.dat", folder / "Ecod.dat");
        // Message boxes are answered with Yes unless a test changes this, so a question asked
        // before sending does not stop the run.
        boxes.answer = QMessageBox::Yes;
    }
    // Closes the window while the folder, the ECU and the box hook, which are members here, still
    // exist.
    ~LibraryWindowTest() override { window.reset(); }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // Opens the library through its menu command, as a user does. The reference points to an
    // object held by the window and must not be used once the window is reset.
    app::LibraryWindow& OpenLibrary() {
        window->mainMenu().action(app::command::kLibrary)->trigger();
        app::LibraryWindow* library = window->libraryWindow();
        EXPECT_NE(library, nullptr);
        return *library;
    }
    // Fills in the make, model and engine code with one fixed date. No VIN and no cylinder count
    // are set, and tests rely on both being absent.
    static VehicleData Vehicle(const std::string& make, const std::string& model, const std::string& engine) {
        VehicleData vehicle;
        vehicle.make = make;
        vehicle.model = model;
        vehicle.engineCode = engine;
        vehicle.date = "2026-12-18 09:30";
        return vehicle;
    }
    // Builds a valid configuration in which the switch temperature is the one value that varies.
    // Two results with different arguments therefore differ in exactly one parameter.
    static std::vector<std::uint8_t> Configuration(std::uint8_t switchTemperature) {
        EcuSections sections;
        sections.recordA.Set(RecordA::switchTemperature, switchTemperature);
        return EncodeConfigFile({3, 1, 'A'}, sections);
    }

    TempFolder folder{"k42-library-window"};
    sim::EcuSimulator ecu;
    MessageBoxHook boxes;
};

// The car's VIN is read with the trouble codes; the ECU's contents go into the library with the form filled
// from it, and an entry sent to the ECU leaves a backup of what the ECU held, tied to the car by its VIN.
TEST_F(LibraryWindowTest, KeepsTheEcuAsAnEntryAndSendsAnEntryBackAfterABackupTiedByVin) {
    sim::ObdAdapterOptions options;
    sim::ObdAdapterSimulator adapter(options);
    // The ECU and the OBD adapter sit on separate ports, as both links are needed: one for the
    // configuration, the other for the VIN.
    bus.AddDevice("/dev/ttyUSB0", ecu);
    bus.AddDevice("/dev/ttyUSB1", adapter);
    Write("language.ini", "English.lng\r\n3.1");
    Write("Config.ini", "SMART_CAL=1\r\n");
    // One port per line, in the order of the devices above: the ECU's first, then the adapter's.
    Write("Dev.dat", "/dev/ttyUSB0\r\n/dev/ttyUSB1");
    ShowWindow(folder);
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
    app::ObdSession& obd = window->obdSession();
    window->mainMenu().action(app::command::kTroubleCodes)->trigger();
    // The VIN arrives in the course of the trouble code reading, so the test waits for it to be
    // filled in before comparing.
    ASSERT_TRUE(WaitFor([&] { return !obd.vin().empty(); }, 30'000));
    EXPECT_EQ(obd.vin(), "VK42SMLTD00004242");
    obd.faultCodeDialog().findChild<QPushButton*>(QString::number(app::DialogErrCod::kExitId))->click();
    // Leaving the dialog does not end the adapter's work at once, so the test waits for the busy
    // flag to clear before it turns to the library.
    ASSERT_TRUE(WaitFor([&] { return !obd.data().obdBusy.load(); }, 10'000));

    app::LibraryWindow& library = OpenLibrary();
    EXPECT_EQ(library.windowTitle(), "Configuration library");
    ASSERT_NE(library.openOfflineButton(), nullptr);
    // With nothing taken from the ECU and no entry chosen there is nothing to save yet.
    EXPECT_FALSE(library.saveButton().isEnabled());
    ASSERT_TRUE(WaitFor([&] { return library.fromEcuButton().isEnabled(); }, 2000));
    library.fromEcuButton().click();
    EXPECT_EQ(library.form().field("LibraryFirmware").text(), "3.1A");
    EXPECT_EQ(library.form().field("LibraryVin").text(), "VK42SMLTD00004242");
    EXPECT_FALSE(library.form().field("LibraryDate").text().isEmpty());
    // Accented and Chinese letters are used on purpose: they have to come back unchanged from the
    // entry's file below.
    library.form().field("LibraryMake").setText(QStringLiteral("Škoda"));
    library.form().field("LibraryModel").setText(QStringLiteral("Octavia 捷达"));
    library.form().field("LibraryCylinders").setText("4");
    // Encoded from the session's image just before saving, as the reference for what the library
    // must hold and, further down, for what the backup must hold.
    const std::vector<std::uint8_t> held = EncodeConfigFile({3, 1, 'A'}, window->session().workImage());
    library.saveButton().click();

    // Reads the folder itself and not the window's list, so the entry is proven to be on disk.
    LibraryListing listing = ListLibrary(folder);
    ASSERT_EQ(listing.entries.size(), 1u);
    const LibraryEntry kept = listing.entries[0];
    EXPECT_EQ(kept.vehicle.make, "Škoda");
    EXPECT_EQ(kept.vehicle.model, "Octavia 捷达");
    EXPECT_EQ(kept.vehicle.cylinders, 4);
    EXPECT_EQ(kept.vehicle.vin, "VK42SMLTD00004242");
    EXPECT_EQ(ReadLibraryConfiguration(kept), held);
    EXPECT_EQ(library.list().rowCount(), 1);
    EXPECT_TRUE(library.findChild<QLabel*>("LibraryMessage")->text().contains("entry-1"));
    // No backup is tied yet; the one found at the end of the test must therefore come from the
    // sending.
    EXPECT_EQ(library.backups().count(), 0);

    // While the ECU is connected an entry does not open offline: the fitter is told how to get there.
    ASSERT_TRUE(library.Choose("entry-1"));
    // Drops the boxes collected so far, so the count of one below concerns this click alone.
    boxes.texts.clear();
    library.openOfflineButton()->click();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains("Port > Disconnect")) << boxes.texts[0].toStdString();
    EXPECT_FALSE(window->files().offlineFile());

    // Another configuration for the car, sent to the ECU from the list.
    std::vector<std::uint8_t> changed = held;
    // Seven bytes come before the first record in the file, and byte 4 of that record is the
    // temperature. The same byte is checked in the ECU at the end, as byte 4 of section 0x11.
    changed[7 + 4] = 45;  // change-over temperature
    // Written past the window, straight into the folder; the window learns of the new entry
    // through the Reload that follows.
    ASSERT_TRUE(AddToLibrary(folder, changed, Vehicle("Škoda", "Octavia", "CHPA")).entry);
    library.Reload();
    ASSERT_TRUE(library.Choose("entry-2"));
    ASSERT_TRUE(library.sendButton().isEnabled());
    // Shows that the folder has no backup before the click, so the one found after it belongs to
    // this sending.
    EXPECT_TRUE(ListBackups(folder).empty());
    boxes.texts.clear();
    library.sendButton().click();
    const std::vector<fs::path> backups = ListBackups(folder);
    ASSERT_EQ(backups.size(), 1u) << "the backup is written before anything is sent";
    // Compares what the two files decode to and not their raw bytes. The backup must hold the old
    // settings, not the changed ones with 45.
    EXPECT_EQ(*DecodeConfigFileBlocks(*ReadFileBytes(backups[0])), *DecodeConfigFileBlocks(held));
    EXPECT_EQ(ReadBackupVin(backups[0]), "VK42SMLTD00004242");
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }, 20'000));
    EXPECT_EQ(boxes.texts.back(), "Configuration file loaded!");
    EXPECT_EQ(ecu.SectionBytes(0x11)[4], 45);

    // Entry-2 was built without a VIN, so the backup appears with entry-1, which carries the VIN
    // read from the car, although entry-2 was the one sent.
    ASSERT_TRUE(library.Choose("entry-1"));
    ASSERT_EQ(library.backups().count(), 1) << "the car's backup, tied by its VIN";
    EXPECT_EQ(library.backups().item(0)->text().toStdString(), backups[0].filename().string());

    // The next ECU may be in another car: its backups are not tied to this VIN.
    window->OnDisconnect();
    EXPECT_TRUE(obd.vin().empty());
}

// Without an ECU: the list in Chinese, the filters offer each value once however it is written, the search
// finds any part of any text, a damaged entry is named with its line, a change to the form is kept, and two
// entries are compared.
TEST_F(LibraryWindowTest, SearchAndFiltersNarrowTheListAndAnEditIsKept) {
    Write("language.ini", "Chinese.lng\r\n3.1");
    VehicleData customer = Vehicle("大众", "捷达", "CDE");
    customer.customer = "张三 2026/7";
    // The entries are added in this order and so become entry-1 to entry-4, the ids used in the
    // table below. "Škoda" and "ŠKODA" differ in case alone, to test how the filter merges them.
    for (const VehicleData& vehicle : {Vehicle("Škoda", "Octavia", "CHPA"), Vehicle("ŠKODA", "Fabia", "CHPA"),
                                       Vehicle("Opel", "Astra", "Z16XEP"), customer})
        ASSERT_TRUE(
            AddToLibrary(folder, Configuration(static_cast<std::uint8_t>(40 + vehicle.model.size())), vehicle)
                .entry);
    Write("ConfigData/Library/entry-9.r8d", "");
    // The third line is the one to be refused, which is why the message is searched for a 3. The
    // file has a number of its own, 9, so it does not collide with the entries added above.
    Write("ConfigData/Library/entry-9.txt", "K42 library entry 1\nmake Fiat\nwheels 4\n");
    ShowWindow(folder);
    app::LibraryWindow& library = OpenLibrary();
    EXPECT_EQ(library.windowTitle(), "配置库");
    EXPECT_FALSE(library.sendButton().isEnabled()) << "no ECU";
    EXPECT_FALSE(library.fromEcuButton().isEnabled());
    const QString refused = library.findChild<QLabel*>("LibraryRefused")->text();
    EXPECT_TRUE(refused.startsWith("1 个条目无法读取")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("entry-9.txt")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("3")) << "names the line: " << refused.toStdString();

    QComboBox& make = library.filter("LibraryMake");
    QStringList offered;
    for (int i = 0; i < make.count(); ++i) offered << make.itemText(i);
    // The two spellings of Škoda appear once, in the form of the first entry, and Fiat is missing
    // because its entry was refused. The item for all makes comes first, which is why index 0
    // clears the filter below.
    EXPECT_EQ(offered, (QStringList{"（全部）", "Opel", "Škoda", "大众"}));

    struct Case {
        QString make;
        QString engine;
        QString search;
        std::vector<std::string> ids;
    };
    // The conditions are combined: Škoda alone gives two entries, and "fab" then leaves the Fabia.
    // "ASTRA" finds Astra, so case does not matter, and "张三" is found in the customer's text. Opel
    // with an engine code of the Škodas leaves nothing.
    const std::vector<Case> cases = {
        {"", "", "", {"entry-1", "entry-2", "entry-3", "entry-4"}},
        {"Škoda", "", "", {"entry-1", "entry-2"}},
        {"Škoda", "", "fab", {"entry-2"}},
        {"", "CHPA", "", {"entry-1", "entry-2"}},
        {"", "", "张三", {"entry-4"}},
        {"", "", "ASTRA", {"entry-3"}},
        {"Opel", "CHPA", "", {}},
    };
    for (const Case& c : cases) {
        // Each case sets all three conditions, clearing those it leaves empty, so nothing carries
        // over from the case before.
        make.setCurrentIndex(c.make.isEmpty() ? 0 : make.findText(c.make));
        QComboBox& engine = library.filter("LibraryEngineCode");
        engine.setCurrentIndex(c.engine.isEmpty() ? 0 : engine.findText(c.engine));
        library.search().setText(c.search);
        std::vector<std::string> ids;
        for (const LibraryEntry& entry : library.shown()) ids.push_back(entry.id);
        EXPECT_EQ(ids, c.ids) << c.make.toStdString() << "/" << c.engine.toStdString() << "/"
                              << c.search.toStdString();
        EXPECT_EQ(library.list().rowCount(), int(c.ids.size()));
    }

    // The last case has left the list empty, so the filters must be opened again before entry-3
    // can be chosen.
    make.setCurrentIndex(0);
    library.filter("LibraryEngineCode").setCurrentIndex(0);
    library.search().clear();
    ASSERT_TRUE(library.Choose("entry-3"));
    EXPECT_EQ(library.form().field("LibraryMake").text(), "Opel");
    library.form().field("LibraryCustomer").setText(QStringLiteral("Müller"));
    library.form().field("LibraryOdometer").setText("123456");
    library.saveButton().click();
    // Reads the entry back from disk, which shows that the edit was stored and not just kept in
    // the form.
    const LibraryEntryRead saved = ReadLibraryEntry(folder, "entry-3");
    ASSERT_TRUE(saved.entry) << saved.error;
    EXPECT_EQ(saved.entry->vehicle.customer, "Müller");
    EXPECT_EQ(saved.entry->vehicle.odometerKm, 123456);
    // A field that was not touched must survive the saving of the others.
    EXPECT_EQ(saved.entry->vehicle.make, "Opel");

    library.form().field("LibraryCylinders").setText("99");
    library.saveButton().click();
    // The refused 99 must not reach the file. The entry never had a cylinder count, so it still
    // has none.
    EXPECT_EQ(ReadLibraryEntry(folder, "entry-3").entry->vehicle.cylinders, std::nullopt);
    EXPECT_TRUE(library.findChild<QLabel*>("LibraryMessage")->text().contains("气缸数"));

    ASSERT_TRUE(library.Choose("entry-1"));
    // Adds the third row, entry-3, to the selection. Select without a clearing flag keeps entry-1
    // selected, and Rows takes in the whole row, so two entries are selected for the comparison.
    library.list().selectionModel()->select(library.list().model()->index(2, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(library.compareButton().isEnabled());
    library.compareButton().click();
    ASSERT_NE(window->compareDialog(), nullptr);
    EXPECT_EQ(window->compareDialog()->findChild<QLabel*>("CompareHeading")->text(),
              "entry-1 Škoda Octavia  →  entry-3 Opel Astra");
    // The one difference is the switch temperature, 47 in entry-1 and 45 in entry-3; the vehicles'
    // data does not count as a parameter.
    EXPECT_EQ(window->compareDialog()->differences().parameters.size(), 1u);
}

// A backup is tied to an entry by choosing it from the backup folder's list (newest first, with its date);
// one tied already is not offered again, and a backup gone before the choice is told, the entry unchanged.
TEST_F(LibraryWindowTest, ABackupChosenFromTheBackupFolderIsTiedToTheEntry) {
    Write("language.ini", "Chinese.lng\r\n3.1");
    ASSERT_TRUE(AddToLibrary(folder, Configuration(45), Vehicle("Opel", "Astra", "Z16XEP")).entry);
    const EcuSections held = *DecodeConfigFileBlocks(Configuration(50));
    // Fixed times a day apart make the order in the chooser certain, whatever the clock says. Both
    // backups hold the same settings, so they are told apart by date and file name.
    const BackupResult older = WriteConfigBackup(folder, {2026, 12, 16, 8, 5, 0}, {3, 1, 'A'}, held);
    const BackupResult newer = WriteConfigBackup(folder, {2026, 12, 17, 10, 20, 33}, {3, 1, 'A'}, held);
    ASSERT_TRUE(older.ok() && newer.ok());
    ShowWindow(folder);
    app::LibraryWindow& library = OpenLibrary();
    ASSERT_TRUE(library.Choose("entry-1"));
    EXPECT_EQ(library.backups().count(), 0);
    EXPECT_EQ(library.tieBackupButton().text(), "关联备份(&T)...");
    ASSERT_TRUE(library.tieBackupButton().isEnabled());

    // Chooses the offered row whose text starts with `date` (nothing when empty), removes `gone` first.
    const auto tie = [&](const QString& date, QStringList& offered, const fs::path& gone = {}) {
        // Queued before the click below, because the chooser is modal and the click returns only
        // once it is closed. The timer fires inside the chooser's own event loop, when it is the
        // active modal widget. The captured references stay valid for the same reason: this
        // function is still waiting at that point.
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<app::BackupChooser*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->windowTitle(), "把备份关联到该车辆");
            for (int row = 0; row < chooser->list().count(); ++row) {
                offered << chooser->list().item(row)->text();
                // Rows are collected whether or not they match, so the caller can check the whole
                // offer as well as the choice made.
                if (!date.isEmpty() && offered.back().startsWith(date)) chooser->list().setCurrentRow(row);
            }
            // The file disappears after the list was filled and a row chosen but before the choice
            // is confirmed, which is the moment this case is about.
            if (!gone.empty()) fs::remove(gone);
            // One of the two ways out has to be taken, or the chooser would stay open and hold the
            // test.
            if (chooser->tieButton().isEnabled())
                chooser->tieButton().click();
            else
                chooser->reject();
        });
        library.tieBackupButton().click();
    };

    QStringList offered;
    tie("2026-12-16 08:05:00", offered);
    ASSERT_EQ(offered.size(), 2);
    // The newer backup is in the first row although the older one is chosen, so the choice goes by
    // the row's date and not by its position.
    EXPECT_TRUE(offered[0].startsWith("2026-12-17 10:20:33   3.1A   ecu-")) << offered[0].toStdString();
    // The entry stores the bare file name, without the folder.
    EXPECT_EQ(ReadLibraryEntry(folder, "entry-1").entry->vehicle.backups,
              std::vector<std::string>{older.path.filename().string()});
    ASSERT_EQ(library.backups().count(), 1);
    EXPECT_EQ(library.backups().item(0)->text().toStdString(), older.path.filename().string());
    EXPECT_TRUE(library.findChild<QLabel*>("LibraryMessage")->text().contains("已关联到 entry-1"));

    // The helper appends to the list, so the rows of the first call have to go before counting
    // again.
    offered.clear();
    tie("2026-12-17", offered, newer.path);
    EXPECT_EQ(offered.size(), 1) << "the tied backup is not offered again";
    EXPECT_TRUE(library.findChild<QLabel*>("LibraryMessage")->text().startsWith("配置库没有改动"));
    // Still the one backup tied before; the failed attempt left no name of a missing file in the
    // entry.
    EXPECT_EQ(ReadLibraryEntry(folder, "entry-1").entry->vehicle.backups.size(), 1u);
}

}  // namespace
}  // namespace k42::test
