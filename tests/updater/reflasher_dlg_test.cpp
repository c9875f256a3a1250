#include "updater/ui/reflasher_dlg.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "link/clock.hpp"
#include "sim/bootloader_simulator.hpp"
#include "sim/simulated_serial_line.hpp"
#include "support/scripted_line.hpp"
#include "updater/firmware_check.hpp"
#include "updater/ui/reflasher_app.hpp"
#include "updater/updater_test_support.hpp"

namespace k42 {
namespace {

using test::Bytes;

// One QApplication for the whole test program, on the offscreen platform.
class QtApplicationEnvironment final : public testing::Environment {
  public:
    void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

  private:
    int argc_ = 1;
    char name_[14] = "updater_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};
[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Processes events until the condition holds; false after the limit.
bool WaitFor(const std::function<bool()>& condition, int limitMs = 15'000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

// Answers every message box as the fitter would, and remembers what it said.
class MessageBoxCloser {
  public:
    struct Shown {
        QMessageBox::Icon icon;
        QString caption;
        QString text;
    };

    MessageBoxCloser() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) continue;
                shown.push_back({box->icon(), box->windowTitle(), box->text()});
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }

    std::vector<Shown> shown;

  private:
    QTimer timer_;
};

// The ECU behind a line paced at 19200 baud in real time; every line the worker opens reaches it.
class SimulatedLines final : public SerialLineFactory {
  public:
    explicit SimulatedLines(sim::SimulatedDevice& device) : device_(device) {}
    std::unique_ptr<SerialLine> CreateLine() override {
        return std::make_unique<sim::SimulatedSerialLine>(clock_, device_);
    }

  private:
    SystemClock clock_;
    sim::SimulatedDevice& device_;
};

class UnopenableLines final : public SerialLineFactory {
  public:
    std::unique_ptr<SerialLine> CreateLine() override {
        auto line = std::make_unique<test::ScriptedLine>();
        line->openSucceeds = false;
        return line;
    }
};

// A working directory with a Firmware folder and an English language file (its exit text in GB18030).
class ReflasherDialog : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("k42-reflasher-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ / "Firmware");
        std::filesystem::create_directories(dir_ / "Lang");
        Write("language.ini", "English.lng\r\n3.1");
        Write("Lang/English.lng",
              "Language=English\r\nFileVersion=3.1\r\n1000=Firmware update\r\n1001=Current:\r\n1002=New:\r\n"
              "1003=Progress:\r\n1004=Choose\r\n1005=Update\r\n1006=\xCD\xCB\xB3\xF6\r\n1007=Done\r\n"
              "1008=Updated.\r\n1009=Error\r\n1010=Update failed.\r\n");
        Write("Firmware/good.fwg", test::EncodeImage(image_, "V3.2B"));
        std::string damaged = test::EncodeImage(image_, "V3.2B");
        damaged[damaged.rfind('@') + 3] = damaged[damaged.rfind('@') + 3] == '1' ? '2' : '1';
        Write("Firmware/damaged.fwg", damaged);
        const std::string whole = test::EncodeImage(image_, "V3.2B");
        Write("Firmware/truncated.fwg", whole.substr(0, whole.size() / 2));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void Write(const std::string& relative, const std::string& content) {
        std::ofstream(dir_ / relative, std::ios::binary) << content;
    }

    std::unique_ptr<CReflasherDlg> Open(SerialLineFactory& lines,
                                        std::optional<std::string> firmware = std::nullopt) {
        auto dialog = std::make_unique<CReflasherDlg>(
            ReflasherLaunch{"/dev/ttyUSB0", std::move(firmware), dir_}, lines);
        dialog->show();
        return dialog;
    }

    template <typename T>
    static T* Control(const CReflasherDlg& dialog, int id) {
        return dialog.findChild<T*>(QString::number(id));
    }
    static QPushButton* Start(const CReflasherDlg& d) {
        return Control<QPushButton>(d, CReflasherDlg::kStartButtonId);
    }
    static QPushButton* Choose(const CReflasherDlg& d) {
        return Control<QPushButton>(d, CReflasherDlg::kChooseFileButtonId);
    }
    static QString Field(const CReflasherDlg& d, int id) { return Control<QLineEdit>(d, id)->text(); }

    std::filesystem::path dir_;
    const Bytes image_ = test::MakeImage(256);
    MessageBoxCloser boxes_;
};

TEST_F(ReflasherDialog, TextsComeFromTheLanguageFileAndEscapeClosesTheWindowWithoutCloseBox) {
    UnopenableLines lines;
    auto dialog = Open(lines);
    EXPECT_EQ(dialog->windowTitle(), "Firmware update");
    EXPECT_EQ(Control<QLabel>(*dialog, CReflasherDlg::kCurrentVersionLabelId)->text(), "Current:");
    EXPECT_EQ(Control<QLabel>(*dialog, CReflasherDlg::kProgressLabelId)->text(), "Progress:");
    EXPECT_EQ(Choose(*dialog)->text(), "Choose");
    EXPECT_EQ(Control<QPushButton>(*dialog, CReflasherDlg::kExitButtonId)->text(), QStringLiteral("退出"));
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowSystemMenuHint);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ReflasherDialog, CarriesTheProgramIconInEverySize) {
    UnopenableLines lines;
    auto dialog = Open(lines);
    const QList<QSize> sizes = dialog->windowIcon().availableSizes();
    for (int size : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST_F(ReflasherDialog, PortThatDoesNotOpenLeavesBothButtonsDisabled) {
    UnopenableLines lines;
    auto dialog = Open(lines, "good.fwg");
    QTest::qWait(1'000);
    EXPECT_FALSE(Start(*dialog)->isEnabled());
    EXPECT_FALSE(Choose(*dialog)->isEnabled());
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(ReflasherDialog, WithoutFileOnlyChooseFileIsEnabledOnceTheEcuAnswersAndAChosenFileEnablesStart) {
    sim::BootloaderSimulator device;
    SimulatedLines lines(device);
    auto dialog = Open(lines);
    EXPECT_FALSE(Choose(*dialog)->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return Choose(*dialog)->isEnabled(); }));
    EXPECT_EQ(Field(*dialog, CReflasherDlg::kCurrentVersionId), "3.1A");
    EXPECT_FALSE(Start(*dialog)->isEnabled());

    dialog->OpenChosenFirmware(QString::fromStdString((dir_ / "Firmware/missing.fwg").string()));
    EXPECT_FALSE(Start(*dialog)->isEnabled()) << "a file that does not open changes nothing";
    EXPECT_TRUE(boxes_.shown.empty());

    dialog->OpenChosenFirmware(QString::fromStdString((dir_ / "Firmware/good.fwg").string()));
    EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "V3.2B");
    EXPECT_TRUE(Start(*dialog)->isEnabled());
}

TEST_F(ReflasherDialog, ChosenFileThatFailsItsCheckIsRefusedWithTheFailureMessage) {
    sim::BootloaderSimulator device;
    SimulatedLines lines(device);
    auto dialog = Open(lines);
    ASSERT_TRUE(WaitFor([&] { return Choose(*dialog)->isEnabled(); }));
    dialog->OpenChosenFirmware(QString::fromStdString((dir_ / "Firmware/truncated.fwg").string()));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes_.shown[0].caption, "Error");
    EXPECT_EQ(boxes_.shown[0].text, "Update failed.");
    EXPECT_FALSE(Start(*dialog)->isEnabled());
    EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "");
}

TEST_F(ReflasherDialog, FileOnTheCommandLineEnablesOnlyStartThenFlashesAndClosesWithTheSuccessMessage) {
    sim::BootloaderSimulator device;
    SimulatedLines lines(device);
    auto dialog = Open(lines, "good.fwg");
    EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "V3.2B");
    ASSERT_TRUE(WaitFor([&] { return Start(*dialog)->isEnabled(); }));
    EXPECT_FALSE(Choose(*dialog)->isEnabled());

    QTest::mouseClick(Start(*dialog), Qt::LeftButton);
    EXPECT_FALSE(Start(*dialog)->isEnabled());
    EXPECT_FALSE(Choose(*dialog)->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes_.shown[0].caption, "Done");
    EXPECT_EQ(boxes_.shown[0].text, "Updated.");
    EXPECT_EQ(Control<QProgressBar>(*dialog, CReflasherDlg::kProgressBarId)->value(), 100);
    dialog.reset();
    EXPECT_EQ(device.ProgrammedImage(), image_);
}

TEST_F(ReflasherDialog, DamagedOrTruncatedFileOnTheCommandLineIsRefusedBeforeAnythingIsSent) {
    for (const char* name : {"damaged.fwg", "truncated.fwg"}) {
        boxes_.shown.clear();
        sim::BootloaderSimulator device;
        SimulatedLines lines(device);
        auto dialog = Open(lines, name);
        ASSERT_TRUE(WaitFor([&] { return boxes_.shown.size() == 1 && Choose(*dialog)->isEnabled(); }))
            << name;
        EXPECT_EQ(boxes_.shown[0].text, "Update failed.") << name;
        EXPECT_FALSE(Start(*dialog)->isEnabled()) << name;
        EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "") << name;
        dialog.reset();
        EXPECT_EQ(device.EnterBootFrames(), 0) << name;
        EXPECT_EQ(device.Erases(), 0) << name;
    }
}

TEST_F(ReflasherDialog, FailedUpdateShowsTheFailureMessageForgetsTheFileAndAsksForAnother) {
    sim::BootloaderSimulatorOptions options;
    options.recordFaults[3] = sim::RecordFault{sim::RecordFault::Kind::Reject, 4};
    sim::BootloaderSimulator device(options);
    SimulatedLines lines(device);
    auto dialog = Open(lines, "good.fwg");
    ASSERT_TRUE(WaitFor([&] { return Start(*dialog)->isEnabled(); }));
    QTest::mouseClick(Start(*dialog), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !boxes_.shown.empty(); }));
    EXPECT_EQ(boxes_.shown[0].caption, "Error");
    EXPECT_EQ(boxes_.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "");
    EXPECT_EQ(Control<QProgressBar>(*dialog, CReflasherDlg::kProgressBarId)->value(), 0);
    ASSERT_TRUE(WaitFor([&] { return Choose(*dialog)->isEnabled(); })) << "the probe found the ECU again";
    EXPECT_FALSE(Start(*dialog)->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ReflasherDialog, StartedWithoutArgumentsStartsTheConfiguratorFromTheWorkingDirectoryAndEnds) {
    const auto marker = dir_ / "configurator-started";
    Write("K42", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    std::filesystem::permissions(dir_ / "K42", std::filesystem::perms::owner_all);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.string())));
    UnopenableLines lines;
    CReflasherApp app(lines);
    EXPECT_EQ(app.Run({}), 0);
    QDir::setCurrent(previous);
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); }));

    const ReflasherLaunch launch = CReflasherApp::LaunchFromArguments({"/dev/ttyS3", "new.fwg"}, dir_);
    EXPECT_EQ(launch.portName, "/dev/ttyS3");
    EXPECT_EQ(launch.firmwareName, "new.fwg");
    EXPECT_FALSE(CReflasherApp::LaunchFromArguments({"/dev/ttyS3"}, dir_).firmwareName);
}

}  // namespace
}  // namespace k42
