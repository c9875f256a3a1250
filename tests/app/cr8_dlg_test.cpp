// The main window on the offscreen platform, with simulated ports and ECUs, in simulated time.
#include "app/cr8_dlg.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/dialog_job_report.hpp"
#include "app/dialog_password.hpp"
#include "app/live_panel.hpp"
#include "app/port_menu.hpp"
#include "calib/vehicle_check_file.hpp"
#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "files/config_library.hpp"
#include "files/settings_files.hpp"
#include "sim/bootloader_simulator.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/main_window_rig.hpp"
#include "support/message_box_hook.hpp"
#include "support/pdf_text.hpp"
#include "support/qt_application.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

// Common ground of the window tests: a folder, an ECU and a message box hook for each test, while
// the window, the port bus and the port list come from MainWindowRig. A test prepares files,
// devices and listedPorts first and then calls Open(), because the window starts reading and
// searching at once.
class MainWindow : public testing::Test, protected MainWindowRig {
  protected:
    MainWindow() : MainWindowRig(RigTime::Simulated) {
        // A box that is held open passes its time through the rig's Wait, so the simulated clock
        // and the link go on behind it.
        boxes.holdOpen = [this](int ms) { Wait(ms); };
    }
    // The window belongs to the base class, which is destroyed after this class's members. Without
    // the reset it would outlive the folder, the ECUs and the message box hook that it works with.
    ~MainWindow() override { window.reset(); }

    void Open() { ShowWindow(folder); }
    // Waits for the state instead of reading it once. It returns false when the time runs out, so
    // callers that go on to use the ECU's values assert it.
    bool Synchronised() {
        return WaitFor([&] { return window->session().synchronised(); });
    }
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a following Open() looks for it.
    void Write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }
    // Null when the menu does not hold the command. StartUpState relies on that to show that a
    // command is gone, so a test must not trigger a command that its Config.ini leaves out.
    QAction* Action(int id) { return window->mainMenu().action(id); }

    TempFolder folder{"k42-window"};
    sim::EcuSimulator ecu;
    std::unique_ptr<sim::EcuSimulator> otherEcu;  // an ECU a test builds itself
    MessageBoxHook boxes;
};

TEST_F(MainWindow, StartUpState) {
    // The ports are only listed, with no device behind them on the bus. Nothing waits between
    // Open() and the checks, so these see the window while the search is still on.
    for (int i = 0; i < 12; ++i) listedPorts.push_back("/dev/ttyS" + std::to_string(i));
    Open();
    EXPECT_EQ(window->windowTitle(), "Vantor K42");
    EXPECT_EQ(window->statusPane(0), "   连接中…");
    EXPECT_EQ(window->statusPane(1), "");
    EXPECT_TRUE(window->searchWaitDialogShown());
    EXPECT_EQ(window->tabs().currentIndex(), 0);
    EXPECT_EQ(window->tabs().currentWidget()->objectName(), "DialogPara");
    EXPECT_EQ(window->tabs().count(), 4);

    const auto ports = window->portMenu().portActions();
    ASSERT_EQ(ports.size(), 12);
    // The object names count up from 33001 in the order of the list, so the twelfth port is 33001
    // + 11 = 33012.
    EXPECT_EQ(ports.front()->objectName(), "33001");
    EXPECT_EQ(ports.back()->objectName(), "33012");
    EXPECT_TRUE(window->portMenu().autoSearchAction()->isChecked());

    const auto boxes14 = window->livePanel().findChildren<QCheckBox*>();
    ASSERT_EQ(boxes14.size(), 14);
    for (QCheckBox* box : boxes14) EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();

    // An empty Config.ini: the fuel-assist and manufacturer-password commands are gone.
    EXPECT_EQ(Action(app::command::kFuelAssist), nullptr);
    EXPECT_EQ(Action(app::command::kManufacturerPassword), nullptr);
    // This command does not depend on Config.ini. Its presence shows that the two above were taken
    // out one by one and not with their whole menu.
    EXPECT_NE(Action(app::command::kAdditionalParameters), nullptr);
}

TEST_F(MainWindow, EnterAndEscNeverClose) {
    Open();
    // The key events are delivered before keyClick returns, so a window that closed on one of them
    // would already be hidden at the check.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindow, ConfigIniSwitchesMenuCommandsOn) {
    // The same two commands that StartUpState finds missing appear with these lines. The file has
    // to be there before Open().
    Write("Config.ini", "INJ_ADD=1\nFACT_CODE=1\n");
    Open();
    EXPECT_NE(Action(app::command::kFuelAssist), nullptr);
    EXPECT_NE(Action(app::command::kManufacturerPassword), nullptr);
}

TEST_F(MainWindow, SearchTriesTheLastPortFirstConnectsAndShowsLiveData) {
    // The first line is the port of the last ECU connection, the second the OBD port. The ECU's
    // port stands second in listedPorts, so a search in list order would open /dev/ttyS0 first.
    Write("Dev.dat", "/dev/ttyUSB1\r\n/dev/ttyOBD");
    bus.AddSilentPort("/dev/ttyS0");
    bus.AddDevice("/dev/ttyUSB1", ecu);
    listedPorts = {"/dev/ttyS0", "/dev/ttyUSB1"};
    Open();
    ASSERT_TRUE(Synchronised());
    // No open at all on the first listed port proves that the remembered one was tried before it
    // and ended the search.
    EXPECT_EQ(bus.OpenCount("/dev/ttyS0"), 0);
    EXPECT_TRUE(WaitFor([&] { return !window->searchWaitDialogShown(); }));
    EXPECT_EQ(window->statusPane(0), "   已连接");
    EXPECT_EQ(window->statusPane(1), "控制器固件版本：v3.1A   硬件版本：v1.0");
    // Only the beginning is compared, because the connection time keeps running while the test
    // waits.
    EXPECT_TRUE(WaitFor([&] { return window->statusPane(2).startsWith("Time:00:0"); }));
    // Several requests with this code show that the reading repeats; a single one could be a
    // one-time read after connecting.
    EXPECT_TRUE(WaitFor([&] { return ecu.RequestCount(0x10) >= 3; }));
    EXPECT_EQ(window->devDat().lastObdPort, "/dev/ttyOBD") << "the second line is kept";
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(MainWindow, SilentEcuIsLostAndFoundAgainWithoutASearch) {
    bus.AddDevice("/dev/ttyUSB0", ecu);
    listedPorts = {"/dev/ttyUSB0"};
    Open();
    ASSERT_TRUE(Synchronised());
    // The ECU answers again by itself after 6000 ms. The second wait of 8000 ms therefore outlasts
    // whatever is left of the silence once the loss has been shown.
    ecu.SilenceFor(6000);
    ASSERT_TRUE(WaitFor([&] { return window->statusPane(0) == "   无连接"; }, 8000));
    EXPECT_EQ(window->statusPane(2), "");
    EXPECT_FALSE(window->session().synchronised());
    ASSERT_TRUE(WaitFor([&] { return window->statusPane(0) == "   已连接"; }, 8000));
    EXPECT_TRUE(Synchronised());
    EXPECT_EQ(bus.OpenCount("/dev/ttyUSB0"), 2)
        << "the search's probe and the link's one open, no new search";
}

TEST_F(MainWindow, ThreeSilentPortsEndInTheNoEcuWarning) {
    for (const char* name : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}) bus.AddSilentPort(name);
    listedPorts = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"};
    Open();
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts.front(), "没有可连接的燃气ECU！");
    EXPECT_FALSE(window->searchWaitDialogShown());
    // One open for each port: the search makes a single pass and does not begin again behind the
    // warning.
    for (const char* name : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}) EXPECT_EQ(bus.OpenCount(name), 1);
}

TEST_F(MainWindow, DisconnectDuringTheSearchStopsItAndWarns) {
    for (const char* name : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}) bus.AddSilentPort(name);
    listedPorts = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"};
    Open();
    // Long enough for the search to be under way, yet too short for it to get to the third port.
    // That the third port stays unopened below is the proof that the search stopped.
    Wait(100);
    window->portMenu().disconnectAction()->trigger();
    EXPECT_TRUE(window->portMenu().disconnectAction()->isChecked());
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(bus.OpenCount("/dev/ttyS2"), 0);
    EXPECT_EQ(window->statusPane(0), "   无连接");
}

// The simulated ECU waiting in its bootloader (an update cut short): the search finds it and starts the
// updater; when the updater ends with the ECU still in its bootloader, K42 says that the firmware must be
// written again, and Upgrade starts the updater on that port though no ECU is connected.
TEST_F(MainWindow, BootloaderFoundStartsTheUpdaterAndUpgradeStartsItAgainWhileOnlyTheBootloaderAnswers) {
    sim::BootloaderSimulatorOptions options;
    options.startInBootloader = true;
    sim::BootloaderSimulator bootloader(options);
    bus.AddDevice("/dev/ttyUSB0", bootloader);
    listedPorts = {"/dev/ttyUSB0"};
    Open();
    ASSERT_TRUE(WaitFor([&] { return !updaterRuns.empty(); }));
    EXPECT_EQ(updaterRuns, (std::vector<std::string>{"/dev/ttyUSB0|"}));
    EXPECT_EQ(boxes.texts.front(), "ECU固件已损坏，请重新下载！");
    EXPECT_TRUE(WaitFor([&] { return bus.OpenCount("/dev/ttyUSB0") == 2; }))
        << "the link opens the port after";
    // The second box can come only after the link has reopened the port and found the bootloader
    // still answering, so this wait follows the one for the second open.
    ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() == 2; }));
    EXPECT_NE(boxes.texts[1].indexOf("firmware must be written again"), -1) << boxes.texts[1].toStdString();
    EXPECT_NE(boxes.texts[1].indexOf("/dev/ttyUSB0"), -1) << boxes.texts[1].toStdString();
    EXPECT_FALSE(window->searchWaitDialogShown());

    // The command runs to its end inside trigger(), so the second run is already recorded at the
    // next line. No synchronised ECU is needed here, since the bootloader was found on this port.
    Action(app::command::kUpgrade)->trigger();
    EXPECT_EQ(updaterRuns, (std::vector<std::string>{"/dev/ttyUSB0|", "/dev/ttyUSB0|"}));
}

// A locked ECU found by the search: the search's wait dialog is gone before the password is asked for, and
// stays gone whatever the fitter does at the question (Esc, Port > Disconnect).
TEST_F(MainWindow, SearchWaitDialogClosesBeforeThePasswordQuestionAndInEveryPathAfter) {
    sim::EcuOptions options;
    options.password = sim::EcuPassword{'A', 'B', '1', '2'};
    otherEcu = std::make_unique<sim::EcuSimulator>(options);
    bus.AddDevice("/dev/ttyUSB0", *otherEcu);
    listedPorts = {"/dev/ttyUSB0"};
    // Looks through the application's widgets for one that is really on screen, independently of
    // what the window itself reports through searchWaitDialogShown().
    const auto searchWaitVisible = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "DialogComm" && widget->isVisible()) return true;
        return false;
    };
    std::vector<bool> visibleAtQuestion;
    // The timer comes round every 20 ms and meets the same dialog more than once; remembering it
    // makes each question count once.
    QSet<QWidget*> seen;
    QTimer answerer;
    // The answers come from a timer because the password question opens while the test is inside a
    // wait. The first question gets Esc, after which it is asked a second time; the second gets
    // Port > Disconnect and then Esc.
    answerer.callOnTimeout([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<app::DialogPassword*>(widget);
            if (!dialog || !dialog->isVisible() || seen.contains(dialog)) continue;
            seen.insert(dialog);
            // Recorded before the dialog is answered, since Disconnect and Esc may themselves
            // change what is on screen.
            visibleAtQuestion.push_back(searchWaitVisible());
            if (visibleAtQuestion.size() == 2) window->portMenu().disconnectAction()->trigger();
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    answerer.start(20);
    Open();
    ASSERT_TRUE(WaitFor([&] { return visibleAtQuestion.size() == 2; }));
    // Time for a third question or a returning wait dialog to show up. The exact comparison with
    // two entries below would then fail.
    Wait(500);
    EXPECT_EQ(visibleAtQuestion, (std::vector<bool>{false, false}));
    EXPECT_FALSE(searchWaitVisible());
    EXPECT_TRUE(WaitFor([&] { return !window->searchWaitDialogShown(); }));
    EXPECT_EQ(window->statusPane(0), "   无连接");
}

TEST_F(MainWindow, FactoryResetAsksAndSendsOnlyOnYes) {
    bus.AddDevice("/dev/ttyUSB0", ecu);
    listedPorts = {"/dev/ttyUSB0"};
    Open();
    ASSERT_TRUE(Synchronised());
    // The hook gives this answer while the box is open inside trigger(), so it has to be set
    // beforehand.
    boxes.answer = QMessageBox::No;
    Action(app::command::kFactoryReset)->trigger();
    EXPECT_EQ(boxes.texts.back(), "你确定要恢复到出厂设定？");
    // That nothing is sent can only be seen after some time has passed; a check right after
    // trigger() would also pass if the request were merely queued.
    Wait(300);
    EXPECT_EQ(ecu.RequestCount(0xF0), 0);

    boxes.answer = QMessageBox::Yes;
    Action(app::command::kFactoryReset)->trigger();
    EXPECT_TRUE(WaitFor([&] { return ecu.RequestCount(0xF0) == 1; }));
    EXPECT_TRUE(Synchronised()) << "everything is read again";
}

TEST_F(MainWindow, UpgradeNeedsAConnectionOrAPortChosenByHand) {
    bus.AddSilentPort("/dev/ttyS0");
    listedPorts = {"/dev/ttyS0"};
    Open();
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }));  // the search found nothing
    Action(app::command::kUpgrade)->trigger();
    EXPECT_TRUE(updaterRuns.empty());
    // With ManualPort set Upgrade would be allowed, so the refusal that follows can be put down to
    // the open password dialog alone. The flags are set directly to avoid having to stage a real
    // dialog.
    window->session().flags().Set(LinkFlag::ManualPort);
    window->session().flags().Set(LinkFlag::PasswordDialogOpen);
    Action(app::command::kUpgrade)->trigger();
    EXPECT_TRUE(updaterRuns.empty()) << "not while a password dialog is open";
    window->session().flags().Clear(LinkFlag::PasswordDialogOpen);

    window->portMenu().portActions().front()->trigger();
    EXPECT_TRUE(window->portMenu().portActions().front()->isChecked());
    // The first open was the search's probe, the second is the link taking the chosen port. A
    // silent port is enough for Upgrade once it was chosen by hand.
    ASSERT_TRUE(WaitFor([&] { return bus.OpenCount("/dev/ttyS0") == 2; }))
        << "the next supervisor tick opens it";
    Action(app::command::kUpgrade)->trigger();
    EXPECT_EQ(updaterRuns, (std::vector<std::string>{"/dev/ttyS0|"}));
}

TEST_F(MainWindow, UpgradeWhileConnectedReconnectsAfterTheUpdater) {
    bus.AddDevice("/dev/ttyUSB0", ecu);
    listedPorts = {"/dev/ttyUSB0"};
    Open();
    ASSERT_TRUE(Synchronised());
    const int opens = bus.OpenCount("/dev/ttyUSB0");
    // The time starts as "?" and not empty, so the empty text expected below proves that the pane
    // was read while the updater ran.
    QString statusWhileRunning, timeWhileRunning = "?";
    // The updater's whole run, with this function in it, takes place inside trigger(), so the
    // function has to be in place before the command. The wait lets the window refresh its status
    // panes.
    whileUpdaterRuns = [&] {
        Wait(300);
        statusWhileRunning = window->statusPane(0);
        timeWhileRunning = window->statusPane(2);
    };
    Action(app::command::kUpgrade)->trigger();
    EXPECT_EQ(updaterRuns, (std::vector<std::string>{"/dev/ttyUSB0|"}));
    EXPECT_EQ(statusWhileRunning, "   The firmware updater is running") << "the updater holds the port";
    EXPECT_EQ(timeWhileRunning, "") << "no connection time runs meanwhile";
    // Exactly one open more than before the update: the link takes the port back directly, without
    // a search that would probe it first.
    EXPECT_TRUE(WaitFor([&] { return bus.OpenCount("/dev/ttyUSB0") == opens + 1; }));
    EXPECT_TRUE(Synchronised());
    EXPECT_TRUE(WaitFor([&] { return window->statusPane(0) == "   已连接"; }));
}

// Closing K42 while the updater runs must not end the updater with it: the close goes to the updater, and
// K42 closes once the updater has ended. Meanwhile the window takes no command and the link leaves the port.
TEST_F(MainWindow, ClosedWhileTheUpdaterRunsItHandsTheCloseToTheUpdaterAndFollowsOnceItEnds) {
    bus.AddDevice("/dev/ttyUSB0", ecu);
    listedPorts = {"/dev/ttyUSB0"};
    Open();
    ASSERT_TRUE(Synchronised());
    const int opens = bus.OpenCount("/dev/ttyUSB0");
    // Both values start as the opposite of what is expected, so the test also fails if the
    // function below is not run.
    bool enabledWhileRunning = true;
    bool visibleAfterClose = false;
    whileUpdaterRuns = [&] {
        enabledWhileRunning = window->isEnabled();
        window->close();
        Wait(1500);  // the updater goes on; K42's timers would have reopened the port by now
        visibleAfterClose = window->isVisible();
    };
    Action(app::command::kUpgrade)->trigger();
    EXPECT_FALSE(enabledWhileRunning);
    EXPECT_EQ(updaterCloseRequests, 1);
    EXPECT_TRUE(visibleAfterClose) << "K42 waits for the updater to end";
    // Compared before the next wait, since the link may open the port again once the updater has
    // ended.
    EXPECT_EQ(bus.OpenCount("/dev/ttyUSB0"), opens) << "the port was left to the updater";
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); })) << "K42 closes once the updater has ended";
}

TEST_F(MainWindow, TheLinkLivesOnWhileAMessageBoxIsOpen) {
    // Firmware 2.2 is old enough to bring up the question about it right after connecting, which
    // gives the test a box to hold open while live data runs.
    sim::EcuOptions options;
    options.fwMajor = 2;
    options.fwMinor = 2;
    sim::EcuSimulator oldEcu(options);
    bus.AddDevice("/dev/ttyUSB0", oldEcu);
    listedPorts = {"/dev/ttyUSB0"};
    boxes.holdMs = 8000;
    bool lostWhileOpen = false;
    boxes.whileOpen = [&] {
        if (!window->session().flags().Test(LinkFlag::Connected)) lostWhileOpen = true;
        // Later boxes are not held, so the second one follows without another 8 s. The 30 s limit
        // below leaves room for the first hold and the connection.
        boxes.holdMs = 0;
    };
    Open();
    ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() >= 2; }, 30'000));
    EXPECT_EQ(boxes.texts[0], "控制器版本过旧");
    EXPECT_FALSE(lostWhileOpen) << "frames kept arriving while the firmware question was open for 8 s";
    EXPECT_TRUE(window->session().flags().Test(LinkFlag::Connected));
}

TEST_F(MainWindow, ManualOpensTheDocsFolderAndAboutOpensAWindowEachTimeNamingTheWorkingFolder) {
    Open();
    Action(app::command::kManual)->trigger();
    EXPECT_EQ(openedFolders, (std::vector<std::filesystem::path>{folder / "Docs"}));
    // Three triggers in a row work because the About window does not block: each call returns with
    // its window still open, and the next adds another.
    for (int i = 0; i < 3; ++i) Action(app::command::kAbout)->trigger();
    int abouts = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() != "DialogAbout" || !widget->isVisible()) continue;
        ++abouts;
        const auto* shown = widget->findChild<QLabel*>("WorkingFolder");
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->text().contains(QString::fromStdString(folder.string())));
    }
    EXPECT_EQ(abouts, 3);
}

TEST_F(MainWindow, FileCommandsWaitUntilEverySectionIsRead) {
    // A port that does not answer keeps the window from synchronising, so there are no values that
    // could be saved or compared with a file.
    bus.AddSilentPort("/dev/ttyS0");
    listedPorts = {"/dev/ttyS0"};
    Open();
    chosenFile = folder / "early";
    Action(app::command::kSave)->trigger();
    Action(app::command::kOpen)->trigger();
    // The chosen name has no extension and Save appends ".r8d", so that is the name to look for.
    EXPECT_FALSE(std::filesystem::exists(folder / "early.r8d"));
    EXPECT_FALSE(window->session().flags().Test(LinkFlag::ConfigDownload));
}

// The ECU of k42ctl's end-to-end test with out-of-range values: the window saves the same file and the link
// writes the same replacements back.
TEST_F(MainWindow, OutOfRangeValuesAreSavedReplacedAndWrittenBack) {
    sim::EcuOptions options;
    options.initialSections.recordA[5] = 200;   // switchRpm
    // The value takes two bytes with the low one first: 0xF5 + 0x01 * 256 = 245 + 256 = 501.
    options.initialSections.recordA[9] = 0xF5;  // correctionOffset 501
    options.initialSections.recordA[10] = 0x01;
    options.initialSections.recordD[1] = 80;   // minGasRpm
    options.initialSections.recordD[17] = 30;  // idleDriveCorrection
    otherEcu = std::make_unique<sim::EcuSimulator>(options);
    bus.AddDevice("/dev/ttyUSB0", *otherEcu);
    listedPorts = {"/dev/ttyUSB0"};
    Open();
    ASSERT_TRUE(Synchronised());
    chosenFile = folder / "odd";
    Action(app::command::kSave)->trigger();
    const auto file = *ReadFileBytes(folder / "odd.r8d");
    // Record A begins at byte 7 of the file, right behind the header, and record D at byte 241.
    // Speeds are stored in steps of 20 rpm, so the replacement 75 stands for 1500 rpm.
    EXPECT_EQ(file[7 + 5], 75);
    // The two-byte offset is at bytes 9 and 10 in the ECU's record but at 10 and 11 of the file's
    // block, which has one byte of padding in front of it.
    EXPECT_EQ(file[7 + 10], 0);
    EXPECT_EQ(file[7 + 11], 0);
    EXPECT_EQ(file[241 + 1], 75);
    EXPECT_EQ(file[241 + 17], 100);
    // Code 0xF9 is left out, because the ECU receives it also when no parameter is written.
    const auto writes = [&] {
        std::vector<sim::ReceivedCommand> out;
        for (const auto& c : otherEcu->Received())
            if (c.code != 0xF9) out.push_back(c);
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return writes().size() >= 3; }, 10'000));
    // Three writes have arrived; the extra time lets a surplus fourth one show itself before the
    // exact comparison.
    Wait(500);
    // Four values are replaced in the file but three are written back: idleDriveCorrection, saved
    // as 100 instead of 30, has no write here. The order of the writes is part of the check.
    EXPECT_EQ(writes(), (std::vector<sim::ReceivedCommand>{{0x86, {75}}, {0x8A, {0, 0}}, {0xB1, {75}}}));
}

// Starts each test connected and synchronised, with the ECU's configuration saved as golf.r8d. The
// tests copy those bytes and change single ones, so a difference they find afterwards comes from
// that change.
class MainWindowFiles : public MainWindow {
  protected:
    void SetUp() override {
        bus.AddDevice("/dev/ttyUSB0", ecu);
        listedPorts = {"/dev/ttyUSB0"};
        Open();
        ASSERT_TRUE(Synchronised());
        chosenFile = folder / "golf";
        Action(app::command::kSave)->trigger();
        saved = *ReadFileBytes(folder / "golf.r8d");
    }
    // Returns as soon as the command has run. An accepted file is then still being written to the
    // ECU, so callers wait for the success box, whereas a refusal or a question is already in
    // boxes.texts.
    void OpenFile(const std::vector<std::uint8_t>& bytes) {
        WriteFileBytes(folder / "load.r8d", bytes);
        chosenFile = folder / "load.r8d";
        Action(app::command::kOpen)->trigger();
    }
    std::vector<std::uint8_t> saved;
};

TEST_F(MainWindowFiles, SaveWritesTheWorkingValuesWithTheExtension) {
    ASSERT_EQ(saved.size(), kConfigFileSize);
    // The header is the firmware version, 3, 1 and 'A', followed by a four-byte separator of
    // carriage return and line feed, each with a zero byte after it.
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.begin() + 7),
              (std::vector<std::uint8_t>{3, 1, 'A', 0x0D, 0, 0x0A, 0}));
    // Decoding the file must give back the session's working values exactly, which covers the
    // blocks behind the header.
    EXPECT_EQ(*DecodeConfigFileBlocks(saved), window->session().workImage());
}

TEST_F(MainWindowFiles, OpenRefusesBadFilesWithTheirMessages) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        QString message;
    };
    std::vector<std::uint8_t> otherMajor = saved;
    otherMajor[0] = 2;
    std::vector<std::uint8_t> badSeparator = saved;
    badSeparator[3] = 0x0A;
    // In turn: a file shorter than its header, one of another major version, one with a wrong
    // separator, and one with a good header whose contents break off after three bytes. The
    // version case alone has a message of its own.
    const std::vector<Case> cases = {
        {{3, 1}, "文件读取出错，该配置文件可能已损坏!"},
        {otherMajor, "需要使用 2.xx 版本的软件打开该配置文件!"},
        {badSeparator, "文件读取出错，该配置文件可能已损坏!"},
        {std::vector<std::uint8_t>(saved.begin(), saved.begin() + 10), "文件读取出错，该配置文件可能已损坏!"},
    };
    const EcuSections before = window->session().workImage();
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one below belongs to this file and not to an
        // earlier one.
        boxes.texts.clear();
        OpenFile(c.bytes);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], c.message);
        EXPECT_FALSE(window->session().flags().Test(LinkFlag::ConfigDownload));
        EXPECT_EQ(window->session().workImage(), before);
    }
}

TEST_F(MainWindowFiles, OtherMinorVersionAsksAndNoLeavesEverything) {
    std::vector<std::uint8_t> file = saved;
    // Version 3.0A against the ECU's 3.1A: the major version fits, so the file is not refused but
    // asked about. The 45 in the next line serves as a mark that shows whether the file was taken.
    file[1] = 0;
    file[7 + 4] = 45;
    boxes.answer = QMessageBox::No;
    OpenFile(file);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith("与当前控制器版本不符"));
    EXPECT_FALSE(window->session().flags().Test(LinkFlag::ConfigDownload));
    EXPECT_NE(window->session().workImage().recordA.Get(RecordA::switchTemperature), 45);
}

TEST_F(MainWindowFiles, OtherMinorVersionAnsweredYesIsLoaded) {
    std::vector<std::uint8_t> file = saved;
    file[1] = 0;
    file[7 + 4] = 45;
    boxes.answer = QMessageBox::Yes;
    OpenFile(file);
    // The first box is the question, the second the success message. The long limit covers writing
    // the changes over the simulated line.
    ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() == 2; }, 20'000));
    EXPECT_EQ(boxes.texts.back(), "配置文件载入成功!");
    EXPECT_EQ(ecu.SectionBytes(0x11)[4], 45);
}

TEST_F(MainWindowFiles, OpenedFileIsWrittenIntoTheEcuAndTheSuccessShown) {
    std::vector<std::uint8_t> file = saved;
    file[7 + 4] = 45;                  // change-over temperature
    // The MAP cells begin 36 bytes into the block at 61, with 12 bytes to a column: two full
    // columns and five cells make 61 + 36 + 24 + 5 = 126. The ECU holds this cell as byte 5 of
    // section 0x24.
    file[61 + 36 + 12 * 2 + 5] = 171;  // a MAP cell of column 3
    file[241 + 3] = 140;               // working pressure
    OpenFile(file);
    // The download has only begun here; the flag and the progress dialog are both set up before
    // the command returns.
    EXPECT_TRUE(window->session().flags().Test(LinkFlag::ConfigDownload));
    EXPECT_NE(window->findChild<QWidget*>("DialogLoad"), nullptr);
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }, 20'000));
    EXPECT_EQ(boxes.texts.back(), "配置文件载入成功!");
    // The progress dialog may go a little after the success box, hence the wait. A null result
    // means that it has left the window, not merely that it is hidden.
    EXPECT_TRUE(WaitFor([&] { return window->findChild<QWidget*>("DialogLoad") == nullptr; }, 2000));
    EXPECT_EQ(ecu.SectionBytes(0x11)[4], 45);
    EXPECT_EQ(ecu.SectionBytes(0x24)[5], 171);
    EXPECT_EQ(ecu.SectionBytes(0x13)[3], 140);
}

TEST_F(MainWindowFiles, FileIdenticalToTheEcuEndsAtTheNextComparatorPass) {
    OpenFile(saved);
    // A tenth of the time the other downloads get: with nothing to write, the first comparison
    // with the ECU already ends the load.
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }, 2000));
    EXPECT_EQ(boxes.texts.back(), "配置文件载入成功!");
}

// Fifty backups copied from another PC, all named a year ahead, stand in the folder: the backup kept before
// the download is still there afterwards, and a restore takes it, naming when it was written and its
// firmware.
TEST_F(MainWindowFiles, OpenKeepsWhatTheEcuHeldAsABackupAndRestoreBringsItBack) {
    const std::filesystem::path backupFolder = BackupFolder(folder);
    std::filesystem::create_directories(backupFolder);
    std::vector<std::uint8_t> copied = saved;
    // The mark 77 makes the copies differ from what the ECU holds, so a restore that picked one of
    // them would be noticed.
    copied[7 + 4] = 77;
    // The index becomes a day and an hour, so the names differ and stay valid dates: 0 is 1
    // January at 00:00, 49 is 3 January at 01:00.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(WriteFileBytes(
            backupFolder / BackupFileName({2099, 1, 1 + i / 24, i % 24, 0, 0}, {3, 1, 'A'}), copied));
    std::vector<std::uint8_t> file = saved;
    file[7 + 4] = 45;  // change-over temperature
    boxes.answer = QMessageBox::Yes;
    OpenFile(file);
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }, 20'000));
    EXPECT_EQ(boxes.texts.back(), "配置文件载入成功!");
    ASSERT_EQ(ecu.SectionBytes(0x11)[4], 45);
    const auto backups = ListBackups(folder);
    // The folder was filled beforehand and a new backup was added, yet the number stays at the
    // limit, and the next check shows that the new one was not what was dropped.
    ASSERT_EQ(backups.size(), kBackupsKept);
    EXPECT_EQ(*ReadFileBytes(backups.back()), saved) << "the backup is what the ECU held, and the latest";

    boxes.texts.clear();
    Action(app::command::kRestoreBackup)->trigger();
    // Two boxes again, the question and the success message. The Yes set before the download still
    // stands and answers the question.
    ASSERT_TRUE(WaitFor([&] { return boxes.texts.size() == 2; }, 20'000));
    const BackupSummary summary = SummarizeBackup(backups.back());
    EXPECT_EQ(summary.firmware, "3.1A");
    EXPECT_EQ(boxes.texts[0], QString::fromStdString("要把 " + summary.written +
                                                     " 写入的备份（控制器固件 3.1A）载入控制器吗？"));
    EXPECT_EQ(boxes.texts[1], "配置文件载入成功!");
    EXPECT_EQ(ecu.SectionBytes(0x11)[4], saved[7 + 4]);
    EXPECT_EQ(ListBackups(folder).size(), kBackupsKept);
}

TEST_F(MainWindowFiles, SaveThatCannotBeWrittenSaysWhy) {
    // The folder has something in it, so it can neither be opened as a file nor be replaced by
    // one, and the save must fail.
    std::filesystem::create_directories(folder / "taken.r8d" / "inside");  // a folder holds the name
    chosenFile = folder / "taken";
    Action(app::command::kSave)->trigger();
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }));
    EXPECT_TRUE(boxes.texts[0].startsWith("配置文件没有写入，原有的文件保持不变："))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[0].contains("taken.r8d")) << boxes.texts[0].toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.r8d" / "inside"));
}

TEST_F(MainWindowFiles, DownloadIsRefusedWhenTheBackupCannotBeWritten) {
    std::filesystem::create_directories(folder / "ConfigData");
    // A plain file with the folder's name makes creating the backup folder fail, which is the
    // failure this test needs.
    std::ofstream(folder / "ConfigData" / "Backup") << "a file where the backup folder belongs";
    // Remembers how many commands came before, so that only those after the refused download are
    // judged. Among these 0xF9 is allowed, as it also comes without a download.
    const std::size_t received = ecu.Received().size();
    std::vector<std::uint8_t> file = saved;
    file[7 + 4] = 45;
    OpenFile(file);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith("无法备份控制器的配置，因此没有载入任何内容："))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[0].contains("ConfigData/Backup")) << boxes.texts[0].toStdString();
    EXPECT_FALSE(window->session().flags().Test(LinkFlag::ConfigDownload));
    Wait(300);
    for (std::size_t i = received; i < ecu.Received().size(); ++i) EXPECT_EQ(ecu.Received()[i].code, 0xF9);
    EXPECT_NE(ecu.SectionBytes(0x11)[4], 45);
}

// File > Job report: the last two checks of the car are offered, the workshop typed in is kept, and the PDF
// holds the car, the ECU's configuration as the configurator holds it, and the codes before and after.
TEST_F(MainWindowFiles, JobReportWritesAPdfOfTheChosenChecksAndKeepsTheWorkshop) {
    const std::filesystem::path checks = folder / "ConfigData" / "Checks";
    VehicleCheck check;
    check.vin = {ObdOutcome::Read, "VK42SMLTD00004242"};
    check.storedCodes = {ObdOutcome::Read, {0x0171}};
    check.time = {2026, 12, 18, 9, 30};
    const auto before = SaveVehicleCheck(checks, check).path;
    // The same check is saved a second time with another code and a later time. The VIN stays, so
    // both belong to one car, and the times decide which is offered as before and which as after.
    check.storedCodes.value = {0x0420};
    check.time = {2026, 12, 18, 11, 0};
    const auto after = SaveVehicleCheck(checks, check).path;
    VehicleData vehicle;
    vehicle.date = "2026-12-18 09:30";
    vehicle.firmware = "3.1A";
    vehicle.model = "Octavia";
    vehicle.vin = check.vin.value;
    // The model name is in neither check. It can reach the report only through this library entry,
    // which carries the same VIN.
    ASSERT_TRUE(AddToLibrary(folder.path(), saved, vehicle).entry);

    QString offeredBefore;
    QString offeredAfter;
    // The report dialog keeps trigger() from returning until it is closed, so a timer started
    // beforehand has to fill it in and accept it. The offered choices are read first, while they
    // are still untouched.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<app::DialogJobReport*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            offeredBefore = dialog->beforeChoice().currentText();
            offeredAfter = dialog->afterChoice().currentText();
            dialog->workshopName().setText("Gasworks Leeds");
            dialog->accept();
        }
    });
    answer.start(20);
    chosenFile = folder / "job.pdf";
    Action(app::command::kReport)->trigger();
    EXPECT_EQ(offeredBefore.toStdString(), before.filename().string());
    EXPECT_EQ(offeredAfter.toStdString(), after.filename().string());
    // The path proposed for the report, as opposed to chosenFile, which is the one the test then
    // saves to.
    EXPECT_EQ(suggestedReport.parent_path(), folder.path());
    EXPECT_EQ(suggestedReport.extension(), ".pdf");
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_TRUE(boxes.texts.back().contains("job.pdf")) << boxes.texts.back().toStdString();
    // Read back from the file and not from the dialog, which shows that the name was stored for
    // later reports.
    EXPECT_EQ(WorkshopDetails::Read(folder / kWorkshopFile).name, "Gasworks Leeds");

    const PdfText pdf = ReadPdfText(QString::fromStdString((folder / "job.pdf").string()));
    ASSERT_TRUE(pdf.error.isEmpty()) << pdf.error.toStdString();
    // The codes 0x0171 and 0x0420 must appear in their usual written form, one from each check, so
    // both chosen checks are in the report.
    for (const char* text : {"VK42SMLTD00004242", "Octavia", "Gasworks Leeds", "P0171", "P0420", "MAP table"})
        EXPECT_TRUE(pdf.text.contains(text)) << text << " in\n" << pdf.text.toStdString();
}

TEST_F(MainWindowFiles, CompareListsTheEcuAgainstAFileByPageLabelsInDisplayUnits) {
    std::vector<std::uint8_t> file = saved;
    // The file holds the speed in steps of 20 rpm and the dialog shows it multiplied out: 90 * 20
    // = 1800.
    file[7 + 5] = 90;  // change-over speed: 1800 rpm
    const int cell = file[61 + 36 + 12 * 4 + 2];
    // Four full columns and two cells: 61 + 36 + 48 + 2 = 147. Counted from one that is row 3,
    // column 5, which is also the grid's item (3, 5) below.
    file[61 + 36 + 12 * 4 + 2] = static_cast<std::uint8_t>(cell + 10);  // MAP row 3, column 5
    WriteFileBytes(folder / "other.r8d", file);
    chosenFile = folder / "other.r8d";
    Action(app::command::kCompare)->trigger();
    app::DialogCompare* dialog = window->compareDialog();
    ASSERT_NE(dialog, nullptr);
    // Two values differ but the list has one row, because the MAP cell is reported in the grid and
    // counted in that tab's title.
    ASSERT_EQ(dialog->parameterList().rowCount(), 1);
    EXPECT_EQ(dialog->parameterList().item(0, 0)->text(), "切换设定 · 转换转速");
    EXPECT_EQ(dialog->parameterList().item(0, 1)->text(), QString::number(saved[7 + 5] * 20));
    EXPECT_EQ(dialog->parameterList().item(0, 2)->text(), "1800");
    EXPECT_EQ(dialog->mapGrid().item(3, 5)->text(), QString("%1 (+10)").arg(cell + 10));
    // The user data marks a cell that differs. The neighbour in the next line is checked too, so
    // that marking the whole row would not pass.
    EXPECT_TRUE(dialog->mapGrid().item(3, 5)->data(Qt::UserRole).toBool());
    EXPECT_FALSE(dialog->mapGrid().item(3, 4)->data(Qt::UserRole).toBool());
    EXPECT_EQ(dialog->tabs().tabText(1), "MAP图表 (1)");

    // This is the file SetUp saved from the same ECU, so no difference may be left. The dialog is
    // asked for anew, as the second comparison need not use the earlier one.
    chosenFile = folder / "golf.r8d";
    Action(app::command::kCompare)->trigger();
    ASSERT_NE(window->compareDialog(), nullptr);
    EXPECT_TRUE(window->compareDialog()->differences().empty());
}

TEST_F(MainWindow, AdvancedCommandsOpenTheParameterPagesDialogs) {
    // Needed for the fuel-assist command; the other one is in the menu without it.
    Write("Config.ini", "INJ_ADD=1\n");
    Open();
    for (const auto& [id, name] : {std::pair{app::command::kAdditionalParameters, "DialogInject"},
                                   std::pair{app::command::kFuelAssist, "DialogInjadd"}}) {
        QString opened;
        // Set before trigger(), which does not return while the dialog is open: the timer fires
        // inside the dialog's own event loop, notes the name and closes it.
        QTimer::singleShot(300, [&opened] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                if (!dialog || !dialog->isVisible()) continue;
                // Other dialogs may be visible at the same time, such as the search's wait dialog,
                // and must not be rejected here.
                if (dialog->objectName() == "DialogInject" || dialog->objectName() == "DialogInjadd") {
                    opened = dialog->objectName();
                    dialog->reject();
                }
            }
        });
        Action(id)->trigger();
        EXPECT_EQ(opened, name);
    }
}

TEST_F(MainWindow, PortMenuFollowsThePortList) {
    listedPorts = {"/dev/ttyS0"};
    Open();
    EXPECT_EQ(window->portMenu().portActions().size(), 1);
    // The list changes behind the running window's back. The menu has to pick up the new port by
    // itself within two seconds, without a command or a restart.
    listedPorts = {"/dev/ttyS0", "/dev/ttyUSB0"};
    EXPECT_TRUE(WaitFor([&] { return window->portMenu().portActions().size() == 2; }, 2000));
}

}  // namespace
}  // namespace k42::test
