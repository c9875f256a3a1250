/*
 * Runs the updater's dialog on Qt's event loop, over lines that lead to a simulated bootloader or
 * that refuse to open, and checks what the fitter sees: buttons, fields, message boxes and the
 * image left in the device. A test opens the dialog on a temporary folder and then waits with
 * WaitFor, which keeps events flowing while the worker's thread talks to the line. Message boxes
 * block their caller, so a timer in the fixture answers them and keeps their texts for the checks.
 * The simulator is shared with the worker, so the tests destroy the dialog before they compare the
 * programmed image.
 */
#include "updater/ui/reflasher_dlg.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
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
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "files/language_texts.hpp"
#include "link/clock.hpp"
#include "platform/toolkit_translations.hpp"
#include "sim/bootloader_simulator.hpp"
#include "sim/simulated_serial_line.hpp"
#include "support/file_dialog_probe.hpp"
#include "support/scripted_line.hpp"
#include "support/temp_folder.hpp"
#include "updater/firmware_check.hpp"
#include "updater/ui/close_on_stop_signals.hpp"
#include "updater/ui/reflasher_app.hpp"
#include "updater/updater_test_support.hpp"

namespace k42 {
namespace {

using test::Bytes;

// One QApplication for the whole test program, on the offscreen platform.
class QtApplicationEnvironment final : public testing::Environment {
  public:
    // Widgets need a living QApplication, and gtest calls this before the first test builds its
    // fixture, so the timer in MessageBoxCloser already has an event loop to run on.
    void SetUp() override { application_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { application_.reset(); }

  private:
    // QApplication keeps using argc and argv for as long as it lives. They are members declared
    // ahead of application_, so they are also destroyed after it.
    int argc_ = 1;
    // Fourteen bytes hold the 13 characters of the name and the terminating zero.
    char name_[14] = "updater_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};
// The pointer is only there so that the registration runs during static initialization, before
// main starts the tests. gtest takes ownership of the environment, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The reason's built-in text (the test's language file ends at key 1010).
QString ReasonText(FirmwareRefusal refusal) {
    return QString::fromUtf8(UpdaterTexts::Defaults()[RefusalText(refusal)]);
}

// Processes events until the condition holds; false after the limit.
bool WaitFor(const std::function<bool()>& condition, int limitMs = 15'000) {
    // The condition is tested ahead of the deadline. One that already holds returns without
    // processing events, and one that comes true during the last wait still counts although the
    // time is up.
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        // qWait runs the event loop, so timers and queued signals are served here. When a modal
        // box opens inside it, the call returns only after the box has been answered and its
        // nested loop has ended.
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
        // A modal box runs its own event loop, and the timer fires in that loop too. This lets a
        // box be answered even while the test is still inside the key press or close() that opened
        // it.
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                // An answered box is hidden but can remain a top-level widget for a while; without
                // the visibility test a later tick would record it a second time.
                if (box == nullptr || !box->isVisible()) continue;
                // A worker held up on a busy machine past an answer window sees an answer out of time: the
                // update cannot be confirmed, and the fitter takes the offer to update again.
                const UpdaterTexts texts = UpdaterTexts::Defaults();
                if (box->windowTitle() == QString::fromStdString(texts[UpdaterText::UnconfirmedCaption])) {
                    const QString again = QString::fromStdString(texts[UpdaterText::UpdateAgainButton]);
                    for (QAbstractButton* button : box->buttons())
                        if (button->text() == again) button->click();
                    // Counted apart from shown, so that tests expecting an exact number of boxes
                    // hold when an update had to be repeated. The number appears in a failure text
                    // of the command-line flash test.
                    ++updatesAgain;
                    continue;
                }
                // The texts are copied before the answer, because answering ends the box and lets
                // the code behind it go on.
                shown.push_back({box->icon(), box->windowTitle(), box->text()});
                QAbstractButton* chosen = nullptr;
                for (QAbstractButton* button : box->buttons()) {
                    // With an empty buttonToClick no button may match, not even one without a
                    // text.
                    if (!buttonToClick.isEmpty() && button->text() == buttonToClick) chosen = button;
                }
                if (chosen != nullptr) {
                    chosen->click();
                } else {
                    // done() closes the box with the OK code and without a click, so it also works
                    // on a box that has no OK button.
                    box->done(QMessageBox::Ok);
                }
            }
        });
        timer_.start();
    }

    std::vector<Shown> shown;
    int updatesAgain = 0;
    // The button pressed on a box that has one with this text; any other box is answered with OK (on the
    // question whether to stop a flash that is the same as its default, continue).
    QString buttonToClick;

  private:
    // Declared last and so destroyed first: the ticks stop before the fields that the lambda
    // reaches through this are gone.
    QTimer timer_;
};

// The ECU behind a line paced at 19200 baud in real time; every line the worker opens reaches it.
class SimulatedLines final : public SerialLineFactory {
  public:
    explicit SimulatedLines(sim::SimulatedDevice& device) : device_(device) {}
    // Each call builds a new line on the same clock and device, so the bootloader's state outlasts
    // a line that is closed and replaced. Tests declare the factory before the dialog, which makes
    // the dialog go first.
    std::unique_ptr<SerialLine> CreateLine() override {
        return std::make_unique<sim::SimulatedSerialLine>(clock_, device_);
    }

  private:
    SystemClock clock_;
    sim::SimulatedDevice& device_;
};

// The bootloader as the worker's thread drives it, with the count of programmed records published after every
// exchange: the test's thread watches the flash go on without reading the simulator while the worker runs it.
class WatchedBootloader final : public sim::SimulatedDevice {
  public:
    explicit WatchedBootloader(sim::BootloaderSimulator& device) : device_(device) {}
    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) override {
        std::vector<std::uint8_t> reply = device_.Receive(bytes, nowMs);
        // Read on the thread that has just driven the simulator, then stored in the atomic, which
        // is all that the test's thread looks at while the flash runs.
        programmed_ = device_.RecordsProgrammed();
        return reply;
    }
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs) override {
        std::vector<std::uint8_t> sent = device_.Poll(nowMs);
        // Published here as well, so that a count that moves while the device is only polled does
        // not go unseen until the next bytes arrive.
        programmed_ = device_.RecordsProgrammed();
        return sent;
    }
    std::string DumpJson() const override { return device_.DumpJson(); }
    int RecordsProgrammed() const { return programmed_; }

  private:
    sim::BootloaderSimulator& device_;
    std::atomic<int> programmed_{0};
};

// Hands out a fresh scripted line per call, each set to fail its open, for tests in which no ECU
// may be reached or none is needed.
class UnopenableLines final : public SerialLineFactory {
  public:
    std::unique_ptr<SerialLine> CreateLine() override {
        auto line = std::make_unique<test::ScriptedLine>();
        line->openSucceeds = false;
        return line;
    }
};

// A working directory with a Firmware folder and an English language file (its exit text in GB18030, the code
// page its Codepage line names).
class ReflasherDialog : public testing::Test {
  protected:
    // Lays out the files before a test opens the dialog, since the dialog gets this folder as its
    // working directory at construction.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "Firmware");
        std::filesystem::create_directories(dir_ / "Lang");
        // The first line names the file in Lang that is to be used; the second carries the same
        // 3.1 as that file's FileVersion line.
        Write("language.ini", "English.lng\r\n3.1");
        // The four escaped bytes under 1006 are not valid UTF-8. They come out as the two
        // characters the first test expects on the exit button only when the Codepage line decides
        // how they are decoded.
        Write("Lang/English.lng",
              "Language=English\r\nCodepage=936\r\nFileVersion=3.1\r\n1000=Firmware "
              "update\r\n1001=Current:\r\n1002=New:\r\n"
              "1003=Progress:\r\n1004=Choose\r\n1005=Update\r\n1006=\xCD\xCB\xB3\xF6\r\n1007=Done\r\n"
              "1008=Updated.\r\n1009=Error\r\n1010=Update failed.\r\n");
        Write("Firmware/good.fwg", test::EncodeImage(image_, "V3.2B"));
        const std::string whole = test::EncodeImage(image_, "V3.2B");
        // Cutting at half the length leaves the first lines whole and stops within the records;
        // the test that uses this file expects BadRecord.
        Write("Firmware/truncated.fwg", whole.substr(0, whole.size() / 2));
    }

    void Write(const std::string& relative, const std::string& content) {
        // Binary mode keeps the line ends and raw bytes exactly as given. The stream is a
        // temporary, so the file is closed and complete when the statement ends. The folder must
        // already exist.
        std::ofstream(dir_ / relative, std::ios::binary) << content;
    }

    std::unique_ptr<CReflasherDlg> Open(SerialLineFactory& lines,
                                        std::optional<std::string> firmware = std::nullopt) {
        // The firmware name is passed on bare, as from a command line: "good.fwg" is found
        // although it lies in the Firmware folder. Without a value the dialog starts with no file.
        auto dialog = std::make_unique<CReflasherDlg>(
            ReflasherLaunch{"/dev/ttyUSB0", std::move(firmware), dir_}, lines);
        dialog->show();
        return dialog;
    }

    template <typename T>
    static T* Control(const CReflasherDlg& dialog, int id) {
        // A control's object name is its id in decimal. findChild matches both name and class and
        // gives null otherwise, and the callers use the result at once, so T has to be the
        // control's real class.
        return dialog.findChild<T*>(QString::number(id));
    }
    static QPushButton* Start(const CReflasherDlg& d) {
        return Control<QPushButton>(d, CReflasherDlg::kStartButtonId);
    }
    static QPushButton* Choose(const CReflasherDlg& d) {
        return Control<QPushButton>(d, CReflasherDlg::kChooseFileButtonId);
    }
    static QString Field(const CReflasherDlg& d, int id) { return Control<QLineEdit>(d, id)->text(); }

    // Every test gets its own folder, so files written by one test are not seen by another.
    test::TempFolder dir_{"k42-reflasher"};
    // Made from a fixed seed, so the image encoded into good.fwg is the same one that the
    // programmed image is later compared with.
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
    // keyClick delivers the key before it returns, so the result can be checked without waiting.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ReflasherDialog, CarriesTheProgramIconInEverySize) {
    UnopenableLines lines;
    auto dialog = Open(lines);
    // availableSizes lists the sizes the icon really holds; one large picture that Qt scales down
    // would not pass for the small ones.
    const QList<QSize> sizes = dialog->windowIcon().availableSizes();
    for (int size : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST_F(ReflasherDialog, PortThatDoesNotOpenLeavesBothButtonsDisabled) {
    UnopenableLines lines;
    auto dialog = Open(lines, "good.fwg");
    // There is no event to wait for when nothing should happen, so the worker gets a full second
    // in which a button could wrongly be enabled or a box opened.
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

    // Called directly with a full path, in place of a choice made in the file dialog.
    dialog->OpenChosenFirmware(QString::fromStdString((dir_ / "Firmware/missing.fwg").string()));
    ASSERT_TRUE(WaitFor([&] { return Choose(*dialog)->isEnabled(); }));
    EXPECT_FALSE(Start(*dialog)->isEnabled()) << "a file that does not open changes nothing";
    EXPECT_TRUE(boxes_.shown.empty());

    dialog->OpenChosenFirmware(QString::fromStdString((dir_ / "Firmware/good.fwg").string()));
    ASSERT_TRUE(WaitFor([&] { return Start(*dialog)->isEnabled(); }));
    EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "V3.2B");
    EXPECT_TRUE(Choose(*dialog)->isEnabled());
}

// Enter starts the update once a file is chosen, also with the focus on Exit (where it lands while the
// choose button is disabled during the file's check).
TEST_F(ReflasherDialog, EnterAfterAChosenFileStartsTheUpdateWhereverTheFocusIs) {
    sim::BootloaderSimulator device;
    SimulatedLines lines(device);
    auto dialog = Open(lines);
    ASSERT_TRUE(WaitFor([&] { return Choose(*dialog)->isEnabled(); }));
    auto* exit = Control<QPushButton>(*dialog, CReflasherDlg::kExitButtonId);
    // The key goes to the Exit button itself. A push button in a QDialog normally takes Enter as
    // its own click, which here would close the window.
    QTest::keyClick(exit, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible()) << "Enter does nothing while the start button is disabled";
    dialog->OpenChosenFirmware(QString::fromStdString((dir_ / "Firmware/good.fwg").string()));
    ASSERT_TRUE(WaitFor([&] { return Start(*dialog)->isEnabled(); }));
    QTest::keyClick(exit, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible()) << "Enter is not Exit";
    // Checked with no wait in between: the button has to be off by the time the key press returns,
    // so that a second Enter cannot start another update.
    EXPECT_FALSE(Start(*dialog)->isEnabled()) << "the update has started";
    auto* progress = Control<QProgressBar>(*dialog, CReflasherDlg::kProgressBarId);
    // The test ends with the flash still running. The dialog was declared last, so it is destroyed
    // before the lines and the device that it works on.
    EXPECT_TRUE(WaitFor([&] { return progress->value() > 0; })) << "records are being written";
}

TEST_F(ReflasherDialog, ChosenFileThatFailsItsCheckIsRefusedWithTheFailureMessageAndItsReason) {
    sim::BootloaderSimulator device;
    SimulatedLines lines(device);
    auto dialog = Open(lines);
    ASSERT_TRUE(WaitFor([&] { return Choose(*dialog)->isEnabled(); }));
    dialog->OpenChosenFirmware(QString::fromStdString((dir_ / "Firmware/truncated.fwg").string()));
    ASSERT_TRUE(WaitFor([&] { return boxes_.shown.size() == 1; }));
    EXPECT_EQ(boxes_.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes_.shown[0].caption, "Error");
    // The first line is text 1010 of the language file. The reason has no entry there and so comes
    // from the built-in texts.
    EXPECT_EQ(boxes_.shown[0].text, "Update failed.\n" + ReasonText(FirmwareRefusal::BadRecord));
    EXPECT_FALSE(Start(*dialog)->isEnabled());
    EXPECT_TRUE(Choose(*dialog)->isEnabled());
    EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "");
}

TEST_F(ReflasherDialog, FileOnTheCommandLineEnablesOnlyStartThenFlashesAndClosesWithTheSuccessMessage) {
    sim::BootloaderSimulator device;
    SimulatedLines lines(device);
    auto dialog = Open(lines, "good.fwg");
    ASSERT_TRUE(WaitFor([&] { return Start(*dialog)->isEnabled(); }));
    EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "V3.2B");
    // A file from the command line leaves nothing to choose, unlike a file picked in the dialog,
    // after which both buttons are on.
    EXPECT_FALSE(Choose(*dialog)->isEnabled());

    QTest::mouseClick(Start(*dialog), Qt::LeftButton);
    EXPECT_FALSE(Start(*dialog)->isEnabled());
    EXPECT_FALSE(Choose(*dialog)->isEnabled());
    // The window closes by itself after the success box is answered. On a timeout the message adds
    // the counts of boxes and repeated updates and the start of the simulator's state.
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }))
        << boxes_.shown.size() << " boxes, " << boxes_.updatesAgain << " updates again; "
        << device.DumpJson().substr(0, 220);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes_.shown[0].caption, "Done");
    EXPECT_EQ(boxes_.shown[0].text, "Updated.");
    EXPECT_EQ(Control<QProgressBar>(*dialog, CReflasherDlg::kProgressBarId)->value(), 100);
    // Destroyed first, so that the test's thread reads the simulator when the worker no longer
    // drives it.
    dialog.reset();
    EXPECT_EQ(device.ProgrammedImage(), image_);
}

TEST_F(ReflasherDialog, EveryFileThatCannotBeVerifiedIsRefusedFromTheCommandLineBeforeTheEcuIsErased) {
    for (const test::BadFirmwareFile& bad : test::BadFirmwareFiles()) {
        // Each file has its own device and dialog, but the box list belongs to the fixture and
        // must start empty for the count of one to hold.
        boxes_.shown.clear();
        Write("Firmware/bad.fwg", bad.content);
        sim::BootloaderSimulator device;
        SimulatedLines lines(device);
        auto dialog = Open(lines, "bad.fwg");
        // The box and the button are awaited together, because the refusal may be shown before the
        // choice is open again.
        ASSERT_TRUE(WaitFor([&] { return boxes_.shown.size() == 1 && Choose(*dialog)->isEnabled(); }))
            << bad.name;
        EXPECT_EQ(boxes_.shown[0].text, "Update failed.\n" + ReasonText(bad.refusal)) << bad.name;
        EXPECT_FALSE(Start(*dialog)->isEnabled()) << bad.name;
        EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "") << bad.name;
        dialog.reset();
        // Neither a frame asking for the bootloader nor an erase may have reached the ECU, so its
        // old firmware is still intact after the refusal.
        EXPECT_EQ(device.EnterBootFrames(), 0) << bad.name;
        EXPECT_EQ(device.Erases(), 0) << bad.name;
    }
}

// A flash slow enough (a tenth of a second per record) to be caught in the middle.
class ReflasherClosing : public ReflasherDialog {
  protected:
    static sim::BootloaderSimulatorOptions SlowBootloader() {
        sim::BootloaderSimulatorOptions options;
        // With 100 ms per record, the three records that StartAndWaitForRecords waits for put a
        // test about 0.3 s into the flash.
        options.programMs = 100;
        return options;
    }
    // Starts the flash of the command line's file and waits until records are going out.
    void StartAndWaitForRecords(CReflasherDlg& dialog, const WatchedBootloader& device) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(WaitFor([&] { return Start(dialog)->isEnabled(); }));
        QTest::mouseClick(Start(dialog), Qt::LeftButton);
        // Reads the published count, not the simulator, which the worker's thread is using at this
        // moment.
        ASSERT_TRUE(WaitFor([&] { return device.RecordsProgrammed() >= 3; }));
    }
    static QString Default(UpdaterText text) { return QString::fromUtf8(UpdaterTexts::Defaults()[text]); }

    sim::BootloaderSimulator device_{SlowBootloader()};
    // Refers to device_ and so must stay declared after it.
    WatchedBootloader watched_{device_};
};

TEST_F(ReflasherClosing, EscapeDuringTheFlashAsksAndContinueGoesOnToSuccess) {
    SimulatedLines lines(watched_);
    auto dialog = Open(lines, "good.fwg");
    StartAndWaitForRecords(*dialog, watched_);
    // The question opens inside the key press and is answered there by the timer, so the call
    // returns with the box already recorded. No button text is set, so the answer is OK and the
    // flash goes on.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes_.shown[0].caption, Default(UpdaterText::StopCaption));
    EXPECT_EQ(boxes_.shown[0].text, Default(UpdaterText::StopQuestion));
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(boxes_.shown.back().text, "Updated.");
    dialog.reset();
    EXPECT_EQ(device_.ProgrammedImage(), image_);
}

TEST_F(ReflasherClosing, StopLeavesTheBootloaderWaitingAndASecondRunFlashesItFully) {
    {
        // The inner block ends the first dialog and its lines, so device_ can be read directly
        // below it.
        SimulatedLines lines(watched_);
        auto dialog = Open(lines, "good.fwg");
        StartAndWaitForRecords(*dialog, watched_);
        // Set before close(), because the question is both asked and answered within that call.
        boxes_.buttonToClick = Default(UpdaterText::StopButton);
        dialog->close();  // as the window manager asks
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // The first box is the question, answered with the stop button, and the second is the
        // notice that the flash was stopped.
        ASSERT_EQ(boxes_.shown.size(), 2u);
        EXPECT_EQ(boxes_.shown[1].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes_.shown[1].text, Default(UpdaterText::StoppedText));
    }
    // The ECU is left erased and partly written but still in its bootloader, which is the state
    // that a second run has to be able to start from.
    EXPECT_EQ(device_.Erases(), 1);
    EXPECT_FALSE(device_.Complete());
    EXPECT_TRUE(device_.InBootloader());
    const int programmed = device_.RecordsProgrammed();
    // Half a second is time for five records at 100 ms each, so a flash that went on would raise
    // the count.
    QTest::qWait(500);
    EXPECT_EQ(device_.RecordsProgrammed(), programmed) << "a stop sends nothing more";

    // Both are reset so that the second run cannot press the stop button and its boxes are counted
    // anew.
    boxes_.buttonToClick.clear();
    boxes_.shown.clear();
    // A new factory on the same watched_ device: the second dialog meets the bootloader as the
    // first one left it.
    SimulatedLines lines(watched_);
    auto again = Open(lines, "good.fwg");
    ASSERT_TRUE(WaitFor([&] { return Start(*again)->isEnabled(); }));
    EXPECT_EQ(Field(*again, CReflasherDlg::kCurrentVersionId), "0.0") << "the bootloader answered";
    QTest::mouseClick(Start(*again), Qt::LeftButton);
    // A complete flash of slow records gets a minute instead of the default 15 seconds.
    ASSERT_TRUE(WaitFor([&] { return !again->isVisible(); }, 60'000));
    EXPECT_EQ(again->result(), QDialog::Accepted);
    again.reset();
    EXPECT_TRUE(device_.Complete());
    EXPECT_EQ(device_.ProgrammedImage(), image_);
}

TEST_F(ReflasherClosing, AStopSignalDuringTheFlashIsACloseRequestThatAsksFirst) {
    SimulatedLines lines(watched_);
    auto dialog = Open(lines, "good.fwg");
    // Has to be in place before the signal is raised, since the default action of SIGINT would end
    // the whole test program.
    CloseOnStopSignals stopSignals(*dialog);
    StartAndWaitForRecords(*dialog, watched_);
    ASSERT_EQ(::raise(SIGINT), 0);  // as a Ctrl+C in the configurator's terminal reaches the updater too
    // Unlike a key press, the signal does not open the question within the call, so the test waits
    // for the event loop to take it up.
    ASSERT_TRUE(WaitFor([&] { return !boxes_.shown.empty(); }));
    EXPECT_EQ(boxes_.shown[0].text, Default(UpdaterText::StopQuestion));
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible(); }, 60'000)) << "continue: the flash goes on";
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    dialog.reset();
    EXPECT_EQ(device_.ProgrammedImage(), image_);
}

TEST_F(ReflasherClosing, ClosingWhileNoFlashRunsAsksNothing) {
    SimulatedLines lines(watched_);
    auto dialog = Open(lines, "good.fwg");
    ASSERT_TRUE(WaitFor([&] { return Start(*dialog)->isEnabled(); }));
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    // A question would have been asked and recorded inside close(), so the empty list can be
    // checked right away.
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(ReflasherDialog, FailedUpdateShowsTheFailureMessageForgetsTheFileAndAsksForAnother) {
    sim::BootloaderSimulatorOptions options;
    // The file itself is good and passes its check; the rejected record makes the update fail only
    // once the flash is under way.
    options.recordFaults[3] = sim::RecordFault{sim::RecordFault::Kind::Reject, 4};
    sim::BootloaderSimulator device(options);
    SimulatedLines lines(device);
    auto dialog = Open(lines, "good.fwg");
    ASSERT_TRUE(WaitFor([&] { return Start(*dialog)->isEnabled(); }));
    QTest::mouseClick(Start(*dialog), Qt::LeftButton);
    // WaitFor comes back only after the box has been answered and its nested loop has ended.
    ASSERT_TRUE(WaitFor([&] { return !boxes_.shown.empty(); }));
    EXPECT_EQ(boxes_.shown[0].caption, "Error");
    EXPECT_EQ(boxes_.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Field(*dialog, CReflasherDlg::kUpgradeVersionId), "");
    EXPECT_EQ(Control<QProgressBar>(*dialog, CReflasherDlg::kProgressBarId)->value(), 0);
    ASSERT_TRUE(WaitFor([&] { return Choose(*dialog)->isEnabled(); })) << "the probe found the ECU again";
    // The start button stays off although the ECU answers again, because the file was forgotten
    // and a new one must be chosen first.
    EXPECT_FALSE(Start(*dialog)->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
}

// The firmware file dialog with the shipped language files: its type list from the file, its list's dates in
// the file's locale, as Reflasher sets it up at its start.
TEST_F(ReflasherDialog, FileDialogOffersItsTypesInTheLanguageAndWritesDatesInItsLocale) {
    struct Case {
        const char* file;
        const char* locale;
        QStringList filters;
    };
    const Case cases[] = {
        {"English.lng", "en", {"K42 firmware files (*.fwg)", "All files (*)"}},
        {"Chinese.lng", "zh_CN", {QStringLiteral("K42固件文件 (*.fwg)"), QStringLiteral("所有文件 (*)")}},
    };
    const auto shipped = std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir" / "Lang";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Overwriting is needed because SetUp has already written its own English.lng to the same
        // place.
        std::filesystem::copy_file(shipped / c.file, dir_ / "Lang" / c.file,
                                   std::filesystem::copy_options::overwrite_existing);
        Write("language.ini", std::string(c.file) + "\r\n3.1");
        // Set up before the dialog opens and gone at the end of the round, so that the first
        // language's translations do not carry over to the second.
        platform::ToolkitTranslations translations;
        translations.Use(QString::fromStdString(ReadLanguageLocale(dir_)));
        sim::BootloaderSimulator device;
        SimulatedLines lines(device);
        auto dialog = Open(lines);
        ASSERT_TRUE(WaitFor([&] { return Choose(*dialog)->isEnabled(); }));
        const test::ShownFileDialog shown = test::WhileFileDialogOpen([&] { Choose(*dialog)->click(); });
        ASSERT_TRUE(shown.seen);
        // Only Qt's own dialog shows its type list and its locale to the test, so a native one
        // would leave nothing to compare.
        EXPECT_FALSE(shown.native);
        // Joined into one string, so that a mismatch prints both lists in readable form.
        EXPECT_EQ(shown.filters.join(";;").toStdString(), c.filters.join(";;").toStdString());
        // Both names go through QLocale, which fills in a territory: "en" alone becomes a full
        // name such as en_US.
        EXPECT_EQ(shown.locale.name(), QLocale(c.locale).name());
        // Two empty dates would compare equal below, so an empty one is ruled out first.
        EXPECT_FALSE(shown.shownDate.isEmpty());
        EXPECT_EQ(shown.shownDate.toStdString(), shown.localeDate.toStdString());
    }
}

TEST_F(ReflasherDialog, StartedWithoutArgumentsStartsTheConfiguratorFromTheWorkingDirectoryAndEnds) {
    const auto marker = dir_ / "configurator-started";
    // A small script in place of the configurator. It leaves a marker file, with the path quoted
    // for the shell, as proof that it ran.
    Write("K42", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    std::filesystem::permissions(dir_ / "K42", std::filesystem::perms::owner_all);
    // The current directory belongs to the whole process, so it is remembered here and put back
    // after Run for the tests that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir_.string())));
    UnopenableLines lines;
    CReflasherApp app(lines);
    EXPECT_EQ(app.Run({}), 0);
    QDir::setCurrent(previous);
    // Run does not wait for the program it starts, so the marker may appear only after it has
    // returned.
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); }));

    const ReflasherLaunch launch = CReflasherApp::LaunchFromArguments({"/dev/ttyS3", "new.fwg"}, dir_);
    EXPECT_EQ(launch.portName, "/dev/ttyS3");
    EXPECT_EQ(launch.firmwareName, "new.fwg");
    // The second argument is optional: without it the launch carries no firmware name, and the
    // dialog then lets the fitter choose a file.
    EXPECT_FALSE(CReflasherApp::LaunchFromArguments({"/dev/ttyS3"}, dir_).firmwareName);
}

}  // namespace
}  // namespace k42
