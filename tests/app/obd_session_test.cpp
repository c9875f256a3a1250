// The OBD adapter link from K42's calibration page on the offscreen platform, in real time: the simulated ECU
// and the simulated adapter on ports of a simulated bus, the adapter thread on a thread of its own.
#include "app/obd_session.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cr8_dlg.hpp"
#include "pages/dialog_calib.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/obd_adapter_simulator.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/qt_application.hpp"

namespace k42::test {
namespace {

const std::filesystem::path kShippedWorkdir = std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir";

class ObdFromCalibrationPage : public testing::Test {
  protected:
    ObdFromCalibrationPage() {
        TestApplication();
        folder = std::filesystem::temp_directory_path() /
                 ("k42-obd-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder / "Lang");
        for (const char* name : {"English.lng", "Chinese.lng"})
            std::filesystem::copy_file(kShippedWorkdir / "Lang" / name, folder / "Lang" / name);
        std::filesystem::copy_file(kShippedWorkdir / "Ecod.dat", folder / "Ecod.dat");
        Write("language.ini", "English.lng\r\n3.1");
        // Every message box is answered at once; its text is kept.
        QObject::connect(&boxTimer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible()) continue;
                boxTexts.push_back(box->text());
                box->button(QMessageBox::Ok)->click();
            }
        });
        boxTimer.start(20);
    }
    ~ObdFromCalibrationPage() override {
        window.reset();
        std::filesystem::remove_all(folder);
    }

    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) {
        std::ostringstream text;
        text << std::ifstream(folder / name, std::ios::binary).rdbuf();
        return text.str();
    }
    void Open() {
        app::MainWindowPlatform platform{
            bus,   clock, [] { return std::vector<std::string>{}; }, [](const std::string&, const std::string&) {},
            [](const std::filesystem::path&) {}, [](const std::filesystem::path&) { return std::nullopt; },
            [](const std::filesystem::path&) { return std::nullopt; }, folder,
        };
        window = std::make_unique<app::CR8Dlg>(platform);
        window->show();
    }
    QPushButton* SmartButton() {
        return window->findChild<QPushButton*>(QString::number(pages::DialogCalib::kSmartModeId));
    }
    template <typename Widget>
    Widget* Child(QWidget& dialog, int id) {
        return dialog.findChild<Widget*>(QString::number(id));
    }

    std::filesystem::path folder;
    SystemClock clock;
    sim::SimulatedPortBus bus{clock};
    sim::EcuSimulator ecu;
    QTimer boxTimer;
    std::vector<QString> boxTexts;
    std::unique_ptr<app::CR8Dlg> window;
};

TEST_F(ObdFromCalibrationPage, SmartModeButtonIsShownOnlyWithSmartCalInConfigIni) {
    Open();
    EXPECT_TRUE(SmartButton()->isHidden());
    window.reset();
    Write("Config.ini", "SMART_CAL=1\r\n");
    Open();
    EXPECT_FALSE(SmartButton()->isHidden());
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->session().synchronised(); }, 15'000));

    app::ObdSession& obd = window->obdSession();
    SmartButton()->click();
    EXPECT_TRUE(obd.searchWaitDialogShown());
    EXPECT_TRUE(obd.data().obdBusy.load());
    SmartButton()->click();  // a second link never starts while one runs

    app::DialogErrCod& codes = obd.faultCodeDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return codes.isVisible(); }, 20'000));
    EXPECT_FALSE(obd.searchWaitDialogShown());
    EXPECT_EQ(Read("Dev.dat"), "/dev/ttyUSB0\r\n/dev/ttyUSB1");
    ASSERT_EQ(boxTexts.size(), 1u);
    EXPECT_EQ(boxTexts[0], "The vehicle has stored trouble codes. They are listed in the next window.");
    EXPECT_EQ(codes.windowTitle(), "OBD trouble codes");
    EXPECT_EQ(codes.codeList(),
              "03 Mode\nP0133 Oxygen sensor bank 1 sensor 1: responds too slowly\n07 Mode\nC0123\n");

    Child<QPushButton>(codes, app::DialogErrCod::kClearId)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return codes.codeList() == "No Error"; }, 10'000));
    EXPECT_EQ(adapter.clears(), 1);
    EXPECT_TRUE(codes.isVisible());  // clearing does not close the list

    app::DialogSmart& smart = obd.smartDialog();
    Child<QPushButton>(codes, app::DialogErrCod::kExitId)->click();
    EXPECT_FALSE(codes.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return smart.isVisible(); }, 10'000));
    EXPECT_EQ(smart.windowTitle(), "Smart calibration");
    // The stage machine runs on the supervisor tick: the engine idles, so the speed signal is detected
    // and the OBD values are shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return obd.smartCalibration().stage() >= 0x21; }, 10'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !smart.obdValuesStale(); }, 10'000));
    EXPECT_GT(Child<QLineEdit>(smart, app::DialogSmart::kFirstObdValueId)->text().toInt(), 300);
    EXPECT_FALSE(smart.messageText().isEmpty());

    Child<QPushButton>(smart, app::DialogSmart::kExitId)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !obd.data().obdBusy.load(); }, 10'000));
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
    SmartButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return smart.isVisible() && !smart.obdValuesStale(); }, 20'000));

    adapter.SetUnplugged(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return smart.obdValuesStale(); }, 15'000));
    EXPECT_TRUE(smart.findChild<QLabel*>(QStringLiteral("obdStale"))->isVisible());
    Child<QPushButton>(smart, app::DialogSmart::kExitId)->click();
    EXPECT_FALSE(obd.smartCalibration().active());
    EXPECT_TRUE(obd.data().obdBusy.load());  // still waiting for the silent adapter
    window.reset();
}

TEST_F(ObdFromCalibrationPage, NoAdapterClosesTheWaitDialogAndSaysSo) {
    bus.AddSilentPort("/dev/ttyUSB1");
    Write("Config.ini", "SMART_CAL=1\r\n");
    Write("Dev.dat", "\r\n/dev/ttyUSB1");
    Open();
    app::ObdSession& obd = window->obdSession();
    SmartButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !obd.data().obdBusy.load() && !boxTexts.empty(); }, 20'000));
    EXPECT_FALSE(obd.searchWaitDialogShown());
    EXPECT_EQ(boxTexts.back().toStdString(), window->messageTexts()[31]);
    EXPECT_FALSE(obd.smartDialog().isVisible());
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
    smart.ShowObdValues(812, "CL", -3, 5, false);
    EXPECT_TRUE(speed->isEnabled());
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(speed->text(), "812");
}

}  // namespace
}  // namespace k42::test
