// The oscilloscope window on the offscreen platform, fed live replies on a clock the test moves.
#include "scope/dialog_scope.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <fstream>

#include "scope/scope_view.hpp"
#include "support/qt_application.hpp"

namespace k42::scope {
namespace {

class ScopeWindow : public testing::Test {
  protected:
    ScopeWindow() {
        test::TestApplication();
        folder = std::filesystem::temp_directory_path() / ("k42-scope-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        ScopePlatform platform;
        platform.workingDirectory = folder;
        platform.now = [this] { return clock; };
        platform.showMessage = [this](const QString& text, const QString&) { messages.push_back(text); };
        platform.chooseRecording = [](const std::filesystem::path&) { return std::nullopt; };
        platform.choosePicture = [](const std::filesystem::path&) { return std::nullopt; };
        dialog = std::make_unique<DialogScope>(platform);
        ScopeTexts english;
        english.notARecording = QStringLiteral("%s is not a recording of live values.");
        english.writeFailed = QStringLiteral("%s cannot be written any more");
        dialog->SetTexts(english);
    }
    ~ScopeWindow() override {
        dialog.reset();
        std::filesystem::remove_all(folder);
    }

    // One live reply every 200 ms: engine speed counting up, on gas from the given reply on.
    void Feed(int count, int gasFrom = 1 << 30) {
        for (int i = 0; i < count; ++i, ++fed) {
            clock += 0.2;
            LiveData live;
            live.engineSpeed = static_cast<std::uint16_t>(800 + fed);
            live.gasTemp = 30;
            live.statusBits = fed >= gasFrom ? kGasModeBit : 0;
            dialog->AddLiveData(live);
        }
    }
    std::vector<std::filesystem::path> Recordings() {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "ConfigData/Recordings"))
            files.push_back(entry.path());
        return files;
    }

    std::filesystem::path folder;
    double clock = 1000;
    int fed = 0;
    std::vector<QString> messages;
    std::unique_ptr<DialogScope> dialog;
};

TEST_F(ScopeWindow, RecordingGoesOnWhilePausedAndHoldsTheMarkOfTheKeyAndTheFuelChanges) {
    Feed(5);
    dialog->StartRecording();
    ASSERT_TRUE(dialog->recording());
    Feed(5);
    dialog->SetPaused(true);
    EXPECT_FALSE(dialog->view().following());
    const double frozenEnd = dialog->view().viewTo();
    dialog->findChild<QLineEdit*>(QStringLiteral("note"))->setText(QStringLiteral("lean, under load"));
    dialog->view().setFocus();
    QTest::keyClick(dialog.get(), Qt::Key_M);
    Feed(10, 12);
    EXPECT_EQ(dialog->view().viewTo(), frozenEnd) << "a paused view stays where it was";
    dialog->SetPaused(false);
    Feed(2, 0);
    dialog->StopRecording();

    const auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    const RecordingRead read = ReadRecording(files[0]);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.trace.samples().size(), 17u);
    EXPECT_NEAR(read.trace.samples()[0].seconds, 0.2, 1e-9);
    EXPECT_EQ(read.trace.samples()[0].live.engineSpeed, 805);
    std::vector<std::pair<MarkKind, std::string>> marks;
    for (const TraceMark& mark : read.trace.marks()) marks.emplace_back(mark.kind, mark.note);
    const std::vector<std::pair<MarkKind, std::string>> expected{{MarkKind::User, "lean, under load"},
                                                                 {MarkKind::FuelChange, "gas"}};
    EXPECT_EQ(marks, expected);
    EXPECT_NEAR(read.trace.marks()[0].seconds, 1.2, 1e-9) << "the mark lands on the next live reply";
    // The live trace holds the same marks at the same replies.
    EXPECT_EQ(dialog->liveTrace().marks().size(), 2u);
}

TEST_F(ScopeWindow, LiveValuesOlderThanEightHoursAreForgottenWhileTheRecordingKeepsThem) {
    dialog->StartRecording();
    Feed(5, 2);  // a fuel change early on, then gas throughout
    clock += DialogScope::kLiveHistorySeconds;
    Feed(5, 0);
    EXPECT_EQ(dialog->liveTrace().samples().size(), 10u) << "nothing is dropped within the history and its slack";
    clock += 601;
    Feed(3, 0);
    const LiveTrace& trace = dialog->liveTrace();
    EXPECT_GE(trace.firstSeconds(), trace.lastSeconds() - DialogScope::kLiveHistorySeconds);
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

    std::ofstream(folder / "bank.csv") << "date,amount\n2026-01-01,12.50\n";
    EXPECT_FALSE(dialog->OpenRecording(folder / "bank.csv"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QStringLiteral("bank.csv is not a recording of live values."));
    EXPECT_FALSE(dialog->replaying());

    ASSERT_TRUE(dialog->OpenRecording(files[0]));
    EXPECT_TRUE(dialog->replaying());
    EXPECT_FALSE(dialog->view().following());
    dialog->resize(1100, 600);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ScopeView& view = dialog->view();
    // The cursor on the time of the fifth row shows that row's values.
    const RecordingRead recorded = ReadRecording(files[0]);
    const LiveSample row = recorded.trace.samples()[4];
    view.SetCursor(row.seconds);
    EXPECT_EQ(dialog->channelValueText(LiveChannel::EngineSpeed), QStringLiteral("%1 rpm").arg(row.live.engineSpeed));
    // Zoom and scroll work on a replay; the live replies that go on arriving do not move it.
    const double span = view.span();
    view.ZoomAround(row.seconds, 0.5);
    EXPECT_LT(view.span(), span);
    const double end = view.viewTo();
    Feed(5);
    EXPECT_EQ(view.viewTo(), end);
    view.ShowUntil(end + 1);
    EXPECT_GT(view.viewTo(), end);

    ASSERT_TRUE(dialog->ExportPicture(folder / "shot"));
    const QImage picture(QString::fromStdString((folder / "shot.png").string()));
    EXPECT_EQ(picture.size(), view.size());

    dialog->BackToLive();
    EXPECT_FALSE(dialog->replaying());
    EXPECT_TRUE(view.following());
}

// The file size limit stands in for a full disk.
TEST_F(ScopeWindow, AFullDiskEndsTheRecordingWithAMessageAndTheWindowGoesOn) {
    dialog->StartRecording();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 3000;
    setrlimit(RLIMIT_FSIZE, &small);
    Feed(60);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(dialog->recording());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("cannot be written any more")));
    EXPECT_EQ(dialog->liveTrace().samples().size(), 60u) << "the live values go on";
    EXPECT_TRUE(ReadRecording(Recordings().at(0)).ok());
}

TEST_F(ScopeWindow, ChannelsSwitchOffAndTheWindowChoices) {
    auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("channel13"));
    ASSERT_NE(box, nullptr);
    box->click();
    EXPECT_FALSE(dialog->view().ChannelShown(LiveChannel::EngineSpeed));
    for (int seconds : DialogScope::kTimeWindows) {
        dialog->SetTimeWindow(seconds);
        EXPECT_EQ(dialog->view().span(), seconds);
    }
    Feed(3);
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
    dialog->show();
    dialog->StartRecording();
    ASSERT_TRUE(dialog->recording());
    dialog->close();
    EXPECT_FALSE(dialog->recording());
    EXPECT_EQ(Recordings().size(), 2u) << "the second recording of the same second gets a name of its own";
}

}  // namespace
}  // namespace k42::scope
