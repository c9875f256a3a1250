// The oscilloscope window on the offscreen platform, fed live replies on a clock the test moves.
#include "scope/dialog_scope.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fstream>

#include "look/window_fit.hpp"
#include "scope/scope_legend.hpp"
#include "scope/scope_view.hpp"
#include "support/qt_application.hpp"
#include "support/temp_folder.hpp"

namespace k42::scope {
namespace {

// Holds one oscilloscope window together with everything it asks of its surroundings: clock,
// messages, configuration and OBD values are plain members which a test changes between replies.
// The callbacks read those members when called, so a change takes effect without telling the
// window.
class ScopeWindow : public testing::Test {
  protected:
    ScopeWindow() {
        // Qt needs the application object before the first widget is created.
        test::TestApplication();
        ScopePlatform platform;
        platform.workingDirectory = folder;
        platform.now = [this] { return clock; };
        platform.showMessage = [this](const QString& text, const QString&) { messages.push_back(text); };
        platform.showInformation = [this](const QString& text, const QString&) {
            confirmations.push_back(text);
        };
        // Both choosers answer as if the user had cancelled, so no file dialog can block a test.
        // Tests pass their paths straight to OpenRecording and ExportPicture instead.
        platform.chooseRecording = [](const std::filesystem::path&, const QStringList&) {
            return std::nullopt;
        };
        platform.choosePicture = [](const std::filesystem::path&, const QStringList&) {
            return std::nullopt;
        };
        platform.configurationInEffect = [this] { return configuration; };
        platform.obdValues = [this] { return obd; };
        dialog = std::make_unique<DialogScope>(platform);
        ScopeTexts english;
        // The %s is where the window puts the file's name; the replay test expects "bank.csv"
        // there without its folder.
        english.notARecording = QStringLiteral("%s is not a recording of live values.");
        english.writeFailed = QStringLiteral("%s cannot be written any more");
        dialog->SetTexts(english);
    }
    // The window goes first, while the folder, clock and message lists its callbacks use still
    // exist.
    ~ScopeWindow() override { dialog.reset(); }

    // One live reply every 200 ms: engine speed counting up, on gas from the given reply on.
    void Feed(int count, int gasFrom = 1 << 30) {
        // The count in fed runs on across calls, so gasFrom counts replies since the start of the
        // test and not within this call. After Feed(5), Feed(10, 12) sends two replies on petrol
        // and eight on gas. The default is too high to be reached.
        for (int i = 0; i < count; ++i, ++fed) {
            // The clock moves before the reply is sent, so the first reply comes at 1000.2 and not
            // at 1000.
            clock += 0.2;
            LiveData live;
            live.engineSpeed = static_cast<std::uint16_t>(800 + fed);
            live.gasTemp = 30;
            live.statusBits = fed >= gasFrom ? kGasModeBit : 0;
            dialog->AddLiveData(live);
        }
    }
    // The folder must exist, or the iterator throws, so call this after a recording has been
    // started. The order of the files is unspecified; tests with more than one file rely on the
    // count alone.
    std::vector<std::filesystem::path> Recordings() {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "ConfigData/Recordings"))
            files.push_back(entry.path());
        return files;
    }

    test::TempFolder folder{"k42-scope"};
    double clock = 1000;
    int fed = 0;
    std::vector<QString> messages;
    std::vector<QString> confirmations;
    std::optional<RecordedConfiguration> configuration;
    std::optional<RecordedObd> obd;
    // Declared last, because its callbacks point at the members above.
    std::unique_ptr<DialogScope> dialog;
};

TEST_F(ScopeWindow, ARecordingHoldsTheConfigurationInEffectItsChangesAndTheObdValues) {
    // A separate copy of the starting configuration, so the later change to cell 100 does not
    // alter what the recording is compared with.
    RecordedConfiguration held{};
    held.fill(7);
    configuration = held;
    Feed(2);
    dialog->StartRecording();
    Feed(3);
    (*configuration)[100] = 9;  // the fitter changed a MAP cell
    // The OBD values appear after three recorded replies, so rows 0 to 2 have none and rows 3 and
    // 4 carry them.
    obd = RecordedObd{};
    obd->engineRpm = 2000;
    obd->shortTrim[0] = 4.5;
    Feed(2);
    dialog->StopRecording();

    const auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    const RecordingRead read = ReadRecording(files[0]);
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read.configuration);
    EXPECT_EQ(*read.configuration, held);
    ASSERT_EQ(read.changes.size(), 1u);
    EXPECT_EQ(read.changes[0].offset, 100u);
    EXPECT_EQ(read.changes[0].value, 9u);
    // Replies 0, 1 and 2 were recorded before the cell changed, so the change belongs to sample 3.
    // The two replies fed before the recording started do not count.
    EXPECT_EQ(read.changes[0].sample, 3u);
    ASSERT_EQ(read.obd.size(), 5u);
    EXPECT_FALSE(read.obd[2].any());
    EXPECT_EQ(read.obd[3], *obd);
}

TEST_F(ScopeWindow, RecordingGoesOnWhilePausedAndHoldsTheMarkOfTheKeyAndTheFuelChanges) {
    Feed(5);
    dialog->StartRecording();
    ASSERT_TRUE(dialog->recording());
    Feed(5);
    dialog->SetPaused(true);
    EXPECT_FALSE(dialog->view().following());
    // Kept to show that replies arriving during the pause leave the view where it is.
    const double frozenEnd = dialog->view().viewTo();
    dialog->findChild<QLineEdit*>(QStringLiteral("note"))->setText(QStringLiteral("lean, under load"));
    dialog->view().setFocus();
    QTest::keyClick(dialog.get(), Qt::Key_M);
    Feed(10, 12);
    EXPECT_EQ(dialog->view().viewTo(), frozenEnd) << "a paused view stays where it was";
    dialog->SetPaused(false);
    // With gasFrom at 0 these replies stay on gas. The default would put them back on petrol and
    // add a second fuel change.
    Feed(2, 0);
    dialog->StopRecording();

    const auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    const RecordingRead read = ReadRecording(files[0]);
    ASSERT_TRUE(read.ok());
    // 5 replies before the pause, 10 during it and 2 after it. The 5 fed before the start are left
    // out.
    ASSERT_EQ(read.trace.samples().size(), 17u);
    // Recorded times count from the start of the recording: it starts at clock 1001.0 and the
    // first reply follows at 1001.2. That reply is the sixth overall, hence engine speed 805.
    EXPECT_NEAR(read.trace.samples()[0].seconds, 0.2, 1e-9);
    EXPECT_EQ(read.trace.samples()[0].live.engineSpeed, 805);
    std::vector<std::pair<MarkKind, std::string>> marks;
    for (const TraceMark& mark : read.trace.marks()) marks.emplace_back(mark.kind, mark.note);
    const std::vector<std::pair<MarkKind, std::string>> expected{{MarkKind::User, "lean, under load"},
                                                                 {MarkKind::FuelChange, "gas"}};
    EXPECT_EQ(marks, expected);
    // The key was pressed after five recorded replies, at 1.0 s, and the sixth arrives at 1.2 s.
    // The switch to gas follows two replies later, so the user's mark comes first.
    EXPECT_NEAR(read.trace.marks()[0].seconds, 1.2, 1e-9) << "the mark lands on the next live reply";
    // The live trace holds the same marks at the same replies.
    EXPECT_EQ(dialog->liveTrace().marks().size(), 2u);
}

TEST_F(ScopeWindow, LiveValuesOlderThanEightHoursAreForgottenWhileTheRecordingKeepsThem) {
    dialog->StartRecording();
    Feed(5, 2);  // a fuel change early on, then gas throughout
    clock += DialogScope::kLiveHistorySeconds;
    Feed(5, 0);
    // The oldest reply is now 1.8 s older than the history allows, yet it is still held: old
    // values are dropped with some slack and not at every reply.
    EXPECT_EQ(dialog->liveTrace().samples().size(), 10u)
        << "nothing is dropped within the history and its slack";
    // Carries the early replies about ten minutes past the history, beyond the slack, so the next
    // replies make the trace drop them.
    clock += 601;
    Feed(3, 0);
    const LiveTrace& trace = dialog->liveTrace();
    EXPECT_GE(trace.firstSeconds(), trace.lastSeconds() - DialogScope::kLiveHistorySeconds);
    // 5 replies from after the first jump and 3 from after the second remain. The recording has
    // all 13.
    EXPECT_EQ(trace.samples().size(), 8u) << "the five early samples are gone, the later ones kept";
    EXPECT_TRUE(trace.marks().empty()) << "with the early fuel change";
    dialog->StopRecording();
    const RecordingRead read = ReadRecording(Recordings().at(0));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.trace.samples().size(), 13u);
}

TEST_F(ScopeWindow, ReplayShowsARecordingWithItsCursorValuesAndRefusesAForeignFile) {
    dialog->StartRecording();
    Feed(30, 10);
    dialog->StopRecording();
    const auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);

    // A well-formed CSV file whose columns are not live values, so it must be refused for its
    // content and not for its name.
    std::ofstream(folder / "bank.csv") << "date,amount\n2026-01-01,12.50\n";
    EXPECT_FALSE(dialog->OpenRecording(folder / "bank.csv"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("bank.csv is not a recording of live values."));
    EXPECT_FALSE(dialog->replaying());

    ASSERT_TRUE(dialog->OpenRecording(files[0]));
    EXPECT_TRUE(dialog->replaying());
    EXPECT_FALSE(dialog->view().following());
    dialog->resize(1100, 600);
    // Shown at a fixed size so that the view has a real width and height for the picture compared
    // below.
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ScopeView& view = dialog->view();
    // The cursor on the time of the fifth row shows that row's values.
    const RecordingRead recorded = ReadRecording(files[0]);
    // Samples count from 0, so index 4 is the fifth row.
    const LiveSample row = recorded.trace.samples()[4];
    view.SetCursor(row.seconds);
    EXPECT_EQ(dialog->channelValueText(LiveChannel::EngineSpeed),
              QStringLiteral("%1 rpm").arg(row.live.engineSpeed));
    // Zoom and scroll work on a replay; the live replies that go on arriving do not move it.
    const double span = view.span();
    view.ZoomAround(row.seconds, 0.5);
    EXPECT_LT(view.span(), span);
    const double end = view.viewTo();
    // These replies go to the live trace while the replay is on screen, so the end of the view
    // must not move.
    Feed(5);
    EXPECT_EQ(view.viewTo(), end);
    view.ShowUntil(end + 1);
    EXPECT_GT(view.viewTo(), end);

    // Pure red is easy to find again in the exported picture, pixel by pixel.
    dialog->SetChannel(LiveChannel::EngineSpeed, QStringLiteral("Engine speed:"), QColor(255, 0, 0));
    // The name is given without an extension; the export adds .png.
    ASSERT_TRUE(dialog->ExportPicture(folder / "shot"));
    const QString saved = QString::fromStdString((folder / "shot.png").string());
    ASSERT_EQ(confirmations.size(), 1u) << "the export says where it saved the picture";
    EXPECT_TRUE(confirmations[0].contains(saved)) << confirmations[0].toStdString();
    const QImage picture(saved);
    EXPECT_EQ(picture.width(), view.width());
    ASSERT_GT(picture.height(), view.height()) << "with its legend under the curves";
    // The legend carries the engine speed's colour (its line) under the plot.
    bool red = false;
    // The search starts below the plot, because the engine speed curve up there is drawn in the
    // same red and would prove nothing about the legend.
    for (int y = view.height(); y < picture.height() && !red; ++y)
        for (int x = 0; x < picture.width() && !red; ++x) red = picture.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(red);

    dialog->BackToLive();
    EXPECT_FALSE(dialog->replaying());
    EXPECT_TRUE(view.following());
}

// The file size limit stands in for a full disk.
TEST_F(ScopeWindow, AFullDiskEndsTheRecordingWithAMessageAndTheWindowGoesOn) {
    dialog->StartRecording();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit fails
    // with an error instead, as it does on a full disk.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit alone. The hard limit stays, so the old value can be set again without
    // special rights.
    small.rlim_cur = 3000;
    setrlimit(RLIMIT_FSIZE, &small);
    Feed(60);
    // The limit holds for the whole process, so it is lifted before the checks and before any
    // other test writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(dialog->recording());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("cannot be written any more")));
    EXPECT_EQ(dialog->liveTrace().samples().size(), 60u) << "the live values go on";
    // What was written before the limit still reads as a recording.
    EXPECT_TRUE(ReadRecording(Recordings().at(0)).ok());
}

TEST_F(ScopeWindow, ChannelsSwitchOffAndTheWindowChoices) {
    // The number in the name is the channel's index; engine speed is 13.
    auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("channel13"));
    ASSERT_NE(box, nullptr);
    // The click toggles the box, so this also relies on the channel being shown at first.
    box->click();
    EXPECT_FALSE(dialog->view().ChannelShown(LiveChannel::EngineSpeed));
    for (int seconds : DialogScope::kTimeWindows) {
        dialog->SetTimeWindow(seconds);
        EXPECT_EQ(dialog->view().span(), seconds);
    }
    Feed(3);
    // The loop leaves the last entry of kTimeWindows in effect, which must be 300 s. The three
    // replies cover less than a second, and the view still spans the full window.
    EXPECT_EQ(dialog->view().viewTo(), dialog->view().viewFrom() + 300);
}

}  // namespace
}  // namespace k42::scope

namespace k42::scope {
namespace {

TEST_F(ScopeWindow, ClosingOrEscapeEndsTheRecording) {
    dialog->show();
    dialog->StartRecording();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->recording());
    // Escape has hidden the window, so it is shown again for the second way of ending a recording.
    dialog->show();
    dialog->StartRecording();
    ASSERT_TRUE(dialog->recording());
    dialog->close();
    EXPECT_FALSE(dialog->recording());
    // No reply is fed between the two starts, so the test clock has not moved. A reused file name
    // would leave one file here.
    EXPECT_EQ(Recordings().size(), 2u) << "the second recording of the same second gets a name of its own";
}

}  // namespace
}  // namespace k42::scope

namespace k42::scope {
namespace {

TEST(ScopeLegend, NamesEveryCurveWithItsUnitAndTheTimeSpanAndTakesRowsAsNeeded) {
    // A QPixmap cannot be created without the GUI application.
    test::TestApplication();
    QPixmap plot(300, 100);
    plot.fill(Qt::black);
    const std::vector<LegendEntry> few{
        {QStringLiteral("Engine speed"), QColor(255, 0, 0), QStringLiteral("rpm")}};
    std::vector<LegendEntry> many;
    for (int i = 0; i < 14; ++i)
        many.push_back({QStringLiteral("Gas time %1").arg(i), QColor(0, 110, 0), QStringLiteral("ms")});
    // Both pictures get the same plot and time text, so a difference in height can come from the
    // number of names alone.
    const QImage one = WithLegend(plot, few, QStringLiteral("Time: 1.0 s - 31.0 s (30.0 s)"));
    const QImage rows = WithLegend(plot, many, QStringLiteral("Time: 1.0 s - 31.0 s (30.0 s)"));
    EXPECT_EQ(one.width(), 300);
    EXPECT_GT(one.height(), 100);
    EXPECT_GT(rows.height(), one.height()) << "fourteen names do not fit one row of 300 pixels";
    EXPECT_EQ(one.pixelColor(150, 50), QColor(Qt::black)) << "the plot itself is unchanged";
}

TEST_F(ScopeWindow, ResumeReplayAndLiveShowTheChosenTimeWindowAfterAZoomWhilePaused) {
    auto* windowBox = dialog->findChild<QComboBox*>(QStringLiteral("timeWindow"));
    dialog->StartRecording();
    Feed(20);
    dialog->StopRecording();
    dialog->SetTimeWindow(60);
    dialog->SetPaused(true);
    dialog->view().ZoomAround(dialog->view().viewTo() - 1, 0.5);
    // The zoom halves the 60 s to 30 s. That is a temporary view: the choice in the box stays at
    // 60 and resuming returns to it.
    EXPECT_EQ(dialog->view().span(), 30);
    dialog->SetPaused(false);
    EXPECT_EQ(dialog->view().span(), 60);
    EXPECT_EQ(windowBox->currentData().toInt(), 60);

    // The same zoom again, this time left by opening a recording and not by resuming.
    dialog->SetPaused(true);
    dialog->view().ZoomAround(dialog->view().viewTo() - 1, 0.5);
    ASSERT_TRUE(dialog->OpenRecording(Recordings().at(0)));
    EXPECT_EQ(dialog->view().span(), 60) << "a replay opens in the time window shown";
    dialog->view().ZoomAround(dialog->view().viewTo() - 1, 0.5);
    dialog->BackToLive();
    EXPECT_EQ(dialog->view().span(), 60);
    EXPECT_EQ(windowBox->currentData().toInt(), 60);
}

TEST_F(ScopeWindow, AfterEnterInTheNoteTheMarkKeySetsTheNextMark) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->activateWindow();
    // Keyboard focus counts in the active window alone, so the focus checks below need the window
    // active and not merely visible.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    auto* note = dialog->findChild<QLineEdit*>(QStringLiteral("note"));
    note->setFocus();
    QTest::keyClicks(note, QStringLiteral("lean"));
    QTest::keyClick(note, Qt::Key_Return);
    // A mark waits for the next live reply, so each key press is followed by one.
    Feed(1);
    EXPECT_FALSE(note->hasFocus()) << "the focus went back to the curves";
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // The key goes to whichever widget has the focus. Had the note kept it, the letter would be
    // typed there and the next check would fail.
    QTest::keyClick(focus, Qt::Key_M);
    Feed(1);
    EXPECT_TRUE(note->text().isEmpty()) << "no m typed into the note";
    ASSERT_EQ(dialog->liveTrace().marks().size(), 2u);
    EXPECT_EQ(dialog->liveTrace().marks()[0].note, "lean");
    EXPECT_EQ(dialog->liveTrace().marks()[1].note, "");
}

// The desktop's file dialogs open over the oscilloscope, so it stays in front of the main window after them.
TEST(ScopeFileDialogs, OpenRecordingAndExportPictureAskOverTheOscilloscope) {
    test::TestApplication();
    const test::TempFolder folder("k42-scope-dialogs");
    QWidget main;
    DialogScope* scope = nullptr;
    // The platform needs the window as owner for its dialogs before the window exists. The
    // callback therefore captures the pointer by reference and finds it filled in by the time a
    // button is clicked.
    scope = new DialogScope(DesktopScopePlatform(folder, [&scope] { return static_cast<QWidget*>(scope); }),
                            &main);
    scope->show();
    for (const char* button : {"open", "export"}) {
        QWidget* owner = nullptr;
        QTimer watch;
        // The click below does not return while a file dialog is open. The timer fires inside that
        // dialog's event loop, notes the dialog's parent and closes it, so the click can end.
        // Ticks before the dialog appears find no modal widget and do nothing.
        QObject::connect(&watch, &QTimer::timeout, [&owner] {
            if (QWidget* asked = QApplication::activeModalWidget()) {
                owner = asked->parentWidget();
                asked->close();
            }
        });
        watch.start(20);
        scope->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        watch.stop();
        EXPECT_EQ(owner, scope) << button;
    }
    // Deleted by hand while the pointer its callback refers to still exists. Left to its parent,
    // the window would outlive that variable.
    delete scope;
}

TEST_F(ScopeWindow, FirstSizeFitsTheScreensFreeArea) {
    // The available area leaves out panels and docks. The allowance is taken off as well, because
    // width() and height() do not include the window's frame.
    const QSize room = dialog->screen()->availableGeometry().size() - look::kFrameAllowance;
    EXPECT_LE(dialog->width(), room.width());
    EXPECT_LE(dialog->height(), room.height());
}

}  // namespace
}  // namespace k42::scope
