// The OBD adapter link from K42's calibration page on the offscreen platform, in simulated time: the
// simulated ECU and the simulated adapter on ports of a simulated bus, the adapter thread on a thread of its
// own.
#include "app/obd_session.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cr8_dlg.hpp"
#include "app/main_menu.hpp"
#include "app/wait_dialog.hpp"
#include "calib/vehicle_check_file.hpp"
#include "files/config_file.hpp"
#include "model/calibration_tables.hpp"
#include "pages/dialog_calib.hpp"
#include "pages/dialog_map.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/obd_adapter_simulator.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/main_window_rig.hpp"
#include "support/message_box_hook.hpp"
#include "support/qt_application.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

const std::filesystem::path kShippedWorkdir = std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir";

// An adapter that answers "ATZ" and then never again, as one whose vehicle is silent: the search waits for
// "0100" for two minutes.
class SilentAfterReset final : public sim::SimulatedDevice {
  public:
    explicit SilentAfterReset(sim::SimulatedDevice& adapter) : adapter_(adapter) {}
    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) override {
        received_.append(bytes.begin(), bytes.end());
        if (received_.find("0100") != std::string::npos) return {};
        return adapter_.Receive(bytes, nowMs);
    }
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs) override {
        if (received_.find("0100") != std::string::npos) return {};
        return adapter_.Poll(nowMs);
    }
    std::string DumpJson() const override { return "{}"; }

  private:
    sim::SimulatedDevice& adapter_;
    std::string received_;
};

class ObdFromCalibrationPage : public testing::Test, protected MainWindowRig {
  protected:
    explicit ObdFromCalibrationPage(RigTime time = RigTime::Simulated) : MainWindowRig(time) {
        std::filesystem::create_directories(folder / "Lang");
        for (const char* name : {"English.lng", "Chinese.lng"})
            std::filesystem::copy_file(kShippedWorkdir / "Lang" / name, folder / "Lang" / name);
        std::filesystem::copy_file(kShippedWorkdir / "Ecod.dat", folder / "Ecod.dat");
        Write("language.ini", "English.lng\r\n3.1");
        // Every message box is answered at once: a question with the next of the chosen answers, else Yes.
        boxes.answer = QMessageBox::Yes;
    }
    ~ObdFromCalibrationPage() override { window.reset(); }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) {
        std::ostringstream text;
        text << std::ifstream(folder / name, std::ios::binary).rdbuf();
        return text.str();
    }
    void Open() { ShowWindow(folder); }
    QPushButton* SmartButton() {
        return window->findChild<QPushButton*>(QString::number(pages::DialogCalib::kSmartModeId));
    }
    // The menu bar's item with this command id, or nullptr when no popup holds it.
    QAction* MenuItem(int id) {
        for (QMenu* popup : window->findChildren<QMenu*>())
            for (QAction* action : popup->actions())
                if (action->objectName() == QString::number(id)) return action;
        return nullptr;
    }
    QPushButton* CodesButton() {
        return window->findChild<QPushButton*>(QString::number(pages::DialogCalib::kTroubleCodesId));
    }
    // The writes and commands the ECU received (reads and live requests aside).
    std::size_t EcuCommands() { return ecu.Received().size(); }
    // The simulated ECU holds these settings (record A as it goes on the wire, without its padding).
    bool EcuHolds(const EcuSections& expected) {
        const auto& held = ecu.Sections();
        RecordA heldA = expected.recordA;  // the padding bytes are the expected ones
        heldA.FromWire(
            std::span<const std::uint8_t, RecordA::kWireSize>(held.recordA.data(), RecordA::kWireSize));
        return heldA == expected.recordA && std::ranges::equal(held.recordD, expected.recordD.bytes) &&
               std::ranges::equal(held.reducerTable, expected.reducerTempTable.bytes) &&
               std::ranges::equal(held.gasTable, expected.gasTempTable.bytes) &&
               std::ranges::equal(held.map, expected.map.bytes);
    }
    std::vector<std::filesystem::path> Backups() {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(folder / "ConfigData" / "Backup"))
            for (const auto& entry : std::filesystem::directory_iterator(folder / "ConfigData" / "Backup"))
                if (entry.path().extension() == ".r8d") files.push_back(entry.path());
        return files;
    }
    template <typename Widget>
    Widget* Child(QWidget& dialog, int id) {
        return dialog.findChild<Widget*>(QString::number(id));
    }

    TempFolder folder{"k42-obd"};
    sim::EcuSimulator ecu;
    MessageBoxHook boxes;
    std::vector<QString>& boxTexts = boxes.texts;
    std::vector<QMessageBox::StandardButton>& answers = boxes.answers;
};

TEST_F(ObdFromCalibrationPage, SmartModeButtonIsShownOnlyWithSmartCalInConfigIni) {
    Open();
    EXPECT_TRUE(SmartButton()->isHidden());
    EXPECT_TRUE(CodesButton()->isHidden());
    EXPECT_EQ(MenuItem(app::command::kTroubleCodes), nullptr);
    window.reset();
    Write("Config.ini", "SMART_CAL=1\r\n");
    Open();
    EXPECT_FALSE(SmartButton()->isHidden());
    EXPECT_FALSE(CodesButton()->isHidden());
    QAction* item = MenuItem(app::command::kTroubleCodes);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "OBD trouble codes...");
}

// The whole road of the link: adapter found through Dev.dat's second line (no port is listed), Dev.dat
// rewritten with both lines, the notice, the code list with its descriptions, clearing and re-reading, then
// the smart-calibration dialog with its stage machine running until the fitter leaves it.
TEST_F(ObdFromCalibrationPage, FindsTheAdapterShowsAndClearsTheCodesThenRunsSmartCalibrationUntilLeft) {
    sim::ObdAdapterOptions options;
    options.storedCodes = {0x0133};
    options.pendingCodes = {0x4123};
    sim::ObdAdapterSimulator adapter(options);
    bus.AddDevice("/dev/ttyUSB0", ecu);
    bus.AddDevice("/dev/ttyUSB1", adapter);
    Write("Config.ini", "SMART_CAL=1\r\n");
    Write("Dev.dat", "/dev/ttyUSB0\r\n/dev/ttyUSB1");
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));

    app::ObdSession& obd = window->obdSession();
    SmartButton()->click();
    EXPECT_TRUE(obd.searchWaitDialogShown());
    EXPECT_TRUE(obd.data().obdBusy.load());
    SmartButton()->click();  // a second link never starts while one runs

    app::DialogErrCod& codes = obd.faultCodeDialog();
    ASSERT_TRUE(WaitFor([&] { return codes.isVisible(); }, 20'000));
    EXPECT_FALSE(obd.searchWaitDialogShown());
    EXPECT_EQ(Read("Dev.dat"), "/dev/ttyUSB0\r\n/dev/ttyUSB1");
    ASSERT_EQ(boxTexts.size(), 2u);  // the question before smart calibration, then the notice
    EXPECT_TRUE(boxTexts[0].startsWith("Smart calibration changes the ECU's settings"));
    EXPECT_EQ(boxTexts[1], "The vehicle has stored trouble codes. They are listed in the next window.");
    EXPECT_EQ(codes.windowTitle(), "OBD trouble codes");
    EXPECT_EQ(codes.codeList(),
              "03 Mode\nP0133 Oxygen sensor bank 1 sensor 1: responds too slowly\n07 Mode\nC0123\n");

    Child<QPushButton>(codes, app::DialogErrCod::kClearId)->click();
    ASSERT_TRUE(WaitFor([&] { return codes.codeList() == "No Error"; }, 10'000));
    EXPECT_EQ(adapter.clears(), 1);
    EXPECT_TRUE(codes.isVisible());  // clearing does not close the list

    app::DialogSmart& smart = obd.smartDialog();
    Child<QPushButton>(codes, app::DialogErrCod::kExitId)->click();
    EXPECT_FALSE(codes.isVisible());
    ASSERT_TRUE(WaitFor([&] { return smart.isVisible(); }, 10'000));
    EXPECT_EQ(smart.windowTitle(), "Smart calibration");
    // The stage machine runs on the supervisor tick: the engine idles, so the speed signal is detected
    // and the OBD values are shown.
    ASSERT_TRUE(WaitFor([&] { return obd.smartCalibration().stage() >= 0x21; }, 10'000));
    ASSERT_TRUE(WaitFor([&] { return !smart.obdValuesStale(); }, 10'000));
    EXPECT_GT(Child<QLineEdit>(smart, app::DialogSmart::kFirstObdValueId)->text().toInt(), 300);
    EXPECT_FALSE(smart.messageText().isEmpty());

    Child<QPushButton>(smart, app::DialogSmart::kExitId)->click();
    ASSERT_TRUE(WaitFor([&] { return !obd.data().obdBusy.load(); }, 10'000));
    EXPECT_FALSE(smart.isVisible());
    EXPECT_FALSE(obd.smartCalibration().active());
}

// An adapter that stops answering: polling goes on (each command waits its 16.5 s) and the values show as
// stale within a few seconds; leaving the dialog stops the stage machine at once, and closing the program
// does not sit out the waits.
TEST_F(ObdFromCalibrationPage, AdapterThatStopsAnsweringShowsStaleValuesAndNeverHoldsTheProgram) {
    sim::ObdAdapterSimulator adapter(sim::ObdAdapterOptions{});
    bus.AddDevice("/dev/ttyUSB0", ecu);
    bus.AddDevice("/dev/ttyUSB1", adapter);
    Write("Config.ini", "SMART_CAL=1\r\n");
    Write("Dev.dat", "/dev/ttyUSB0\r\n/dev/ttyUSB1");
    Open();
    app::ObdSession& obd = window->obdSession();
    app::DialogSmart& smart = obd.smartDialog();
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
    SmartButton()->click();
    ASSERT_TRUE(WaitFor([&] { return smart.isVisible() && !smart.obdValuesStale(); }, 20'000));

    adapter.SetUnplugged(true);
    ASSERT_TRUE(WaitFor([&] { return smart.obdValuesStale(); }, 15'000));
    EXPECT_TRUE(smart.findChild<QLabel*>(QStringLiteral("obdStale"))->isVisible());
    Child<QPushButton>(smart, app::DialogSmart::kExitId)->click();
    EXPECT_FALSE(obd.smartCalibration().active());
    // Leaving ends the wait for the silent adapter (16.5 s per command): the link ends and the buttons
    // work again well before one such wait is over.
    ASSERT_TRUE(WaitFor([&] { return !obd.data().obdBusy.load(); }, 8'000));
    answers = {QMessageBox::No};
    SmartButton()->click();
    EXPECT_EQ(boxTexts.size(), 2u);  // asked again
    window.reset();
}

// Without an ECU either, the window's own "no ECU" warning comes once the search has ended, and the search's
// thread takes real time to start: in real time that is long before the adapter's search has ended, while in
// simulated time the warning could come after the adapter's.
class ObdFromCalibrationPageInRealTime : public ObdFromCalibrationPage {
  protected:
    ObdFromCalibrationPageInRealTime() : ObdFromCalibrationPage(RigTime::Real) {}
};

TEST_F(ObdFromCalibrationPageInRealTime, NoAdapterClosesTheWaitDialogAndSaysSo) {
    bus.AddSilentPort("/dev/ttyUSB1");
    Write("Config.ini", "SMART_CAL=1\r\n");
    Write("Dev.dat", "\r\n/dev/ttyUSB1");
    Open();
    app::ObdSession& obd = window->obdSession();
    CodesButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !obd.data().obdBusy.load() && !boxTexts.empty(); }, 20'000));
    EXPECT_FALSE(obd.searchWaitDialogShown());
    EXPECT_EQ(boxTexts.back().toStdString(), window->messageTexts()[31]);
    EXPECT_FALSE(obd.smartDialog().isVisible());
}

// The trouble codes alone: no ECU setting is touched (not one write or command reaches the ECU), the list
// shows even without codes, clearing asks first and the list's Exit ends the link.
TEST_F(ObdFromCalibrationPage, TroubleCodesAloneListAndClearWithoutSendingAnythingToTheEcu) {
    sim::ObdAdapterOptions options;
    options.storedCodes = {0x0133};
    sim::ObdAdapterSimulator adapter(options);
    bus.AddDevice("/dev/ttyUSB0", ecu);
    bus.AddDevice("/dev/ttyUSB1", adapter);
    Write("Config.ini", "SMART_CAL=1\r\n");
    Write("Dev.dat", "/dev/ttyUSB0\r\n/dev/ttyUSB1");
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
    const std::size_t before = EcuCommands();

    app::ObdSession& obd = window->obdSession();
    MenuItem(app::command::kTroubleCodes)->trigger();
    app::DialogErrCod& codes = obd.faultCodeDialog();
    ASSERT_TRUE(WaitFor([&] { return codes.isVisible(); }, 20'000));
    EXPECT_TRUE(boxTexts.empty());  // no notice: the fitter asked for the codes
    EXPECT_TRUE(codes.codeList().startsWith("03 Mode\nP0133"));

    answers = {QMessageBox::No};
    Child<QPushButton>(codes, app::DialogErrCod::kClearId)->click();
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_EQ(boxTexts[0],
              "Clear the trouble codes in the vehicle? The vehicle forgets them and starts its readiness "
              "tests again.");
    Child<QPushButton>(codes, app::DialogErrCod::kClearId)->click();  // Yes
    ASSERT_TRUE(WaitFor([&] { return codes.codeList() == "No Error"; }, 10'000));
    EXPECT_EQ(adapter.clears(), 1);

    Child<QPushButton>(codes, app::DialogErrCod::kExitId)->click();
    ASSERT_TRUE(WaitFor([&] { return !obd.data().obdBusy.load(); }, 10'000));
    EXPECT_FALSE(obd.smartDialog().isVisible());
    Wait(500);  // a few supervisor ticks: nothing was queued for the ECU either
    EXPECT_EQ(EcuCommands(), before);
    EXPECT_EQ(window->session().workImage(), window->session().ecuImage());
    EXPECT_TRUE(Backups().empty());
}

// The trouble codes alone fill the other tabs; "Check the car" keeps checks with the ECU's part beside them,
// and two are compared on the check tab.
TEST_F(ObdFromCalibrationPage, TroubleCodeWindowShowsDiagnosticsTakesChecksAndComparesThem) {
    sim::ObdAdapterOptions options;
    options.storedCodes = {0x0171};
    options.vehicle.fixedRpm = 800;
    options.vehicle.fixedTimeUs = 2600;
    options.vehicle.startCoolant = 90;
    sim::ObdAdapterSimulator adapter(options);
    bus.AddDevice("/dev/ttyUSB0", ecu);
    bus.AddDevice("/dev/ttyUSB1", adapter);
    Write("Config.ini", "SMART_CAL=1\r\n");
    Write("Dev.dat", "/dev/ttyUSB0\r\n/dev/ttyUSB1");
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
    app::ObdSession& obd = window->obdSession();
    MenuItem(app::command::kTroubleCodes)->trigger();
    app::DialogErrCod& codes = obd.faultCodeDialog();
    ASSERT_TRUE(WaitFor([&] { return codes.checkButton().isEnabled(); }, 30'000));
    EXPECT_EQ(codes.tabText(app::DialogErrCod::kReadinessTab), "Readiness");
    const auto tabText = [&](app::DialogErrCod::Tab tab) {
        return codes.tabs().widget(tab)->property("plainText").toString().toStdString();
    };
    EXPECT_NE(tabText(app::DialogErrCod::kReadinessTab).find("Warning lamp (MIL): on"), std::string::npos);
    EXPECT_NE(tabText(app::DialogErrCod::kReadinessTab).find("Catalyst: complete"), std::string::npos);
    EXPECT_NE(tabText(app::DialogErrCod::kFreezeTab).find("Freeze frame of P0171"), std::string::npos);
    EXPECT_NE(tabText(app::DialogErrCod::kFreezeTab).find("Engine speed: 800 rpm"), std::string::npos);
    EXPECT_NE(tabText(app::DialogErrCod::kVehicleTab).find("VIN: VK42SMLTD00004242"), std::string::npos);

    codes.checkButton().click();
    ASSERT_TRUE(
        WaitFor([&] { return codes.checkButton().isEnabled() && codes.afterChoice().count() == 1; }, 30'000));
    Child<QPushButton>(codes, app::DialogErrCod::kClearId)->click();  // Yes
    ASSERT_TRUE(WaitFor([&] { return codes.codeList() == "No Error"; }, 10'000));
    codes.checkButton().click();
    ASSERT_TRUE(
        WaitFor([&] { return codes.checkButton().isEnabled() && codes.afterChoice().count() == 2; }, 30'000));
    const std::filesystem::path checks = folder / "ConfigData" / "Checks";
    const auto firstCheck = checks / codes.beforeChoice().currentText().toStdString();
    const ParsedVehicleCheck kept = ReadVehicleCheck(firstCheck);
    ASSERT_TRUE(kept.check) << kept.error;
    EXPECT_FALSE(kept.check->ecuFirmware.empty());
    EXPECT_EQ(kept.check->ecuHardware.rfind("v", 0), 0u) << "the hardware version the ECU answered";
    EXPECT_TRUE(std::filesystem::exists(checks / kept.check->ecuConfiguration));
    codes.CompareChosenChecks();
    const auto edits = codes.tabs().widget(app::DialogErrCod::kCheckTab)->findChildren<QPlainTextEdit*>();
    ASSERT_EQ(edits.size(), 1);
    EXPECT_NE(
        edits[0]->toPlainText().toStdString().find("Stored codes: gone P0171; new none; still there none"),
        std::string::npos)
        << edits[0]->toPlainText().toStdString();
    Child<QPushButton>(codes, app::DialogErrCod::kExitId)->click();
    ASSERT_TRUE(WaitFor([&] { return !obd.data().obdBusy.load(); }, 10'000));
}

// A vehicle that never answers keeps the search waiting for two minutes; its Cancel button ends it at once,
// with no error message.
TEST_F(ObdFromCalibrationPage, CancelEndsTheAdapterSearchAtOnce) {
    sim::ObdAdapterSimulator adapter(sim::ObdAdapterOptions{});
    SilentAfterReset silent(adapter);
    bus.AddDevice("/dev/ttyUSB1", silent);
    Write("Config.ini", "SMART_CAL=1\r\n");
    Write("Dev.dat", "\r\n/dev/ttyUSB1");
    Open();
    app::ObdSession& obd = window->obdSession();
    CodesButton()->click();
    auto* wait = window->findChild<app::WaitDialog*>(QStringLiteral("DialogSearch"));
    ASSERT_NE(wait, nullptr);
    Wait(6'000);  // the adapter found, the vehicle silent
    ASSERT_TRUE(obd.searchWaitDialogShown());
    wait->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    EXPECT_FALSE(wait->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !obd.data().obdBusy.load(); }, 8'000));
    Wait(300);
    // No adapter message (the only box is the ECU search's: no ECU is on the bus).
    for (const QString& text : boxTexts)
        for (std::size_t entry : {kNoObdAdapter, kNoObdAnswer})
            EXPECT_NE(text.toStdString(), window->messageTexts()[entry]);
    EXPECT_FALSE(obd.faultCodeDialog().isVisible());
}

// Smart calibration asks before it changes anything. No: nothing is sent anywhere. Yes: the ECU is backed
// up before the first write, and after leaving one Undo takes the ECU back to the backup.
TEST_F(ObdFromCalibrationPage, SmartCalibrationAsksBacksUpAndIsUndoneInOneStep) {
    sim::ObdAdapterSimulator adapter(sim::ObdAdapterOptions{});
    bus.AddDevice("/dev/ttyUSB0", ecu);
    bus.AddDevice("/dev/ttyUSB1", adapter);
    Write("Config.ini", "SMART_CAL=1\r\n");
    Write("Dev.dat", "/dev/ttyUSB0\r\n/dev/ttyUSB1");
    Open();
    app::ObdSession& obd = window->obdSession();
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
    const std::size_t before = EcuCommands();
    const EcuSections original = window->session().ecuImage();

    answers = {QMessageBox::No};
    SmartButton()->click();
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_EQ(
        boxTexts[0].toStdString(),
        "Smart calibration changes the ECU's settings while the engine runs: it switches the engine to "
        "petrol, "
        "loads the standard MAP table, changes the speed-signal settings and then adjusts the MAP table. A "
        "backup of the ECU's configuration is saved first (File > Restore latest backup), and after you "
        "leave "
        "smart calibration one Undo (Ctrl+Z on the MAP page) restores the MAP table and these settings. "
        "Start "
        "smart calibration?");
    EXPECT_FALSE(obd.data().obdBusy.load());
    EXPECT_FALSE(obd.searchWaitDialogShown());
    Wait(500);
    EXPECT_EQ(EcuCommands(), before);
    EXPECT_TRUE(Backups().empty());

    SmartButton()->click();  // Yes
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(EcuCommands(), before);  // the backup comes before the first write
    const auto backup = DecodeConfigFileBlocks(*ReadFileBytes(Backups()[0]));
    ASSERT_TRUE(backup);
    EXPECT_EQ(*backup, original);
    EXPECT_TRUE(EcuHolds(*backup));

    app::DialogSmart& smart = obd.smartDialog();
    ASSERT_TRUE(WaitFor([&] { return smart.isVisible(); }, 20'000));
    ASSERT_TRUE(
        WaitFor([&] { return std::ranges::equal(ecu.Sections().map, DefaultMapTable().bytes); }, 20'000));
    ASSERT_TRUE(WaitFor([&] { return obd.smartCalibration().stage() >= 0x22; }, 20'000));
    Child<QPushButton>(smart, app::DialogSmart::kExitId)->click();
    ASSERT_TRUE(WaitFor([&] { return !obd.data().obdBusy.load(); }, 10'000));
    ASSERT_FALSE(EcuHolds(*backup));

    window->findChild<pages::DialogMap*>()->Undo();
    EXPECT_TRUE(WaitFor([&] { return EcuHolds(*backup); }, 20'000));
    EXPECT_EQ(window->session().workImage(), *backup);
}

TEST_F(ObdFromCalibrationPage, StaleObdValuesAreGreyedWithTheNoteUnderThem) {
    Open();
    app::DialogSmart& smart = window->obdSession().smartDialog();
    smart.show();
    auto* speed = Child<QLineEdit>(smart, app::DialogSmart::kFirstObdValueId);
    auto* note = smart.findChild<QLabel*>(QStringLiteral("obdStale"));
    smart.ShowObdValues(0, "--", 0, 0, true);
    EXPECT_FALSE(speed->isEnabled());
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "The adapter does not answer: these OBD values are out of date");
    // The note and every value box are whole inside the dialog: nothing is clipped.
    EXPECT_TRUE(smart.rect().contains(QRect(note->mapTo(&smart, QPoint()), note->size())));
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
    for (auto* box : smart.findChildren<QLineEdit*>()) {
        EXPECT_TRUE(smart.rect().contains(QRect(box->mapTo(&smart, QPoint()), box->size())))
            << box->objectName().toStdString();
        EXPECT_GE(box->height(), box->minimumSizeHint().height()) << box->objectName().toStdString();
    }
    smart.ShowObdValues(812, "CL", -3, 5, false);
    EXPECT_TRUE(speed->isEnabled());
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(speed->text(), "812");
}

}  // namespace
}  // namespace k42::test
