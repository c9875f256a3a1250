// The calibration page over a link to the simulated ECU: automatic calibration and the injector test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "pages/dialog_calib.hpp"
#include "table_pages_fixture.hpp"

namespace k42::test {
namespace {

using sim::ReceivedCommand;

// The main window's part for the calibration page; every status shown is kept with the page's text.
class CalibView : public RecordingView {
  public:
    // One status call together with what the page displayed right after it, so a test can compare
    // the key that was sent with the text that appeared.
    struct Shown {
        std::string key;
        int progress;
        std::string pageText;
        int pageProgress;
    };
    // Not owned. It stays null until the fixture has built the page, which is why the overrides
    // check it before passing a call on.
    pages::DialogCalib* page = nullptr;
    std::vector<Shown> shown;

    void ShowCalibrationStatus(const std::string& key, int progress) override {
        RecordingView::ShowCalibrationStatus(key, progress);
        if (!page) return;
        page->ShowCalibrationStatus(key, progress);
        // Taken after the page has handled the call; read earlier, it would hold the text and
        // progress of the status before.
        shown.push_back({key, progress,
                         page->findChild<QLabel*>(QStringLiteral("1085"))->text().toStdString(),
                         page->findChild<QProgressBar*>(QStringLiteral("1086"))->value()});
    }
    void EnableCalibrationStart() override {
        RecordingView::EnableCalibrationStart();
        if (page) page->EnableCalibrationStart();
    }
    void ResetInjectorButtons() override {
        RecordingView::ResetInjectorButtons();
        if (page) page->ResetInjectorButtons();
    }
};

// Gives each key from 1100 to 1113 a text that contains the key itself, so a label's text tells
// which key was looked up.
std::map<std::string, std::string> LanguageTexts() {
    std::map<std::string, std::string> texts;
    for (int key = 1100; key <= 1113; ++key) texts[std::to_string(key)] = "text " + std::to_string(key);
    return texts;
}

class CalibPage : public LinkFixture<CalibView> {
  protected:
    // The page has to exist, have its texts and be known to the view before the link opens, so
    // that it receives the calls made while connecting. Returns only once the sections are
    // synchronised.
    void Connect(sim::EcuOptions options = {}) {
        Build(options);
        page = std::make_unique<pages::DialogCalib>(*session, messages, nullptr);
        page->SetCalibTexts(LanguageTexts());
        view.page = page.get();
        Open();
        ASSERT_TRUE(RunUntilSynchronised());
    }
    // Finds a control by its number, which is its object name. The result is null when no child
    // has that name and type, so W must match for labels, check boxes and progress bars.
    template <class W = QAbstractButton>
    W* Control(int id) const {
        return page->findChild<W*>(QString::number(id));
    }
    // Picks the commands with one code, in the order the ECU received them.
    std::vector<ReceivedCommand> Commands(std::uint8_t code) const {
        std::vector<ReceivedCommand> out;
        for (const auto& c : ecu->Received())
            if (c.code == code) out.push_back(c);
        return out;
    }
    QString Status() const { return Control<QLabel>(1085)->text(); }
    int Progress() const { return Control<QProgressBar>(1086)->value(); }

    // Belongs to the derived fixture and is therefore destroyed before the base's members, among
    // them the session it was built with.
    std::unique_ptr<pages::DialogCalib> page;
};

TEST_F(CalibPage, StartTwiceSendsOneStartAndStopWhileIdleSendsNothing) {
    Connect();
    EXPECT_EQ(Status(), "text 1100");
    // Button 2 stops and button 1 starts. This first stop comes while nothing runs and must leave
    // no command, which the single 0xF3 entry below confirms.
    Control(2)->click();
    Control(1)->click();
    EXPECT_FALSE(Control(1)->isEnabled());
    Control(1)->setEnabled(true);  // even a start that could be pressed again is refused while one runs
    Control(1)->click();
    timers->RunFor(500);
    EXPECT_EQ(Commands(0xF3), (std::vector<ReceivedCommand>{{0xF3, {1}}}));
    EXPECT_TRUE(session->calibRunning());

    // With a calibration running the same button does send: payload 0 stops, where 1 started.
    Control(2)->click();
    timers->RunFor(300);
    EXPECT_EQ(Commands(0xF3), (std::vector<ReceivedCommand>{{0xF3, {1}}, {0xF3, {0}}}));
    EXPECT_FALSE(session->calibRunning());
    EXPECT_TRUE(Control(1)->isEnabled());
    EXPECT_EQ(Status(), "text 1100");
    EXPECT_EQ(Progress(), 0);
}

TEST_F(CalibPage, AllInjectorsTogetherStartsMode2) {
    Connect();
    Control<QCheckBox>(1087)->click();
    Control(1)->click();
    timers->RunFor(300);
    EXPECT_EQ(Commands(0xF3), (std::vector<ReceivedCommand>{{0xF3, {2}}}));
}

TEST_F(CalibPage, SuccessfulCalibrationShowsEveryStageThenTheGradeAndReadsEverySectionAgain) {
    sim::EcuOptions options;
    options.calibrationStageMs = 500;
    options.calibrationGrade = 5;
    Connect(options);
    // Connecting has already read the sections once, so the later reads can only be recognised
    // against these counts.
    const int recordReadsBefore = ecu->RequestCount(0x11);
    const int mapReadsBefore = ecu->RequestCount(0x2D);
    Control(1)->click();
    ASSERT_TRUE(timers->RunUntil([&] { return !session->calibRunning(); }, 10'000));

    std::vector<std::pair<std::string, int>> stages;
    for (const auto& s : view.shown) {
        EXPECT_EQ(s.pageText, "text " + s.key);
        EXPECT_EQ(s.pageProgress, s.progress);
        // A status may be reported repeatedly while a stage lasts; equal neighbours are merged so
        // that only the changes count. Key 1104 still appears three times, as its progress goes 7,
        // 8, 9.
        if (stages.empty() || stages.back() != std::pair{s.key, s.progress})
            stages.emplace_back(s.key, s.progress);
    }
    EXPECT_EQ(
        stages,
        (std::vector<std::pair<std::string, int>>{
            {"1101", 1}, {"1102", 2}, {"1103", 5}, {"1104", 7}, {"1104", 8}, {"1104", 9}, {"1110", 10}}));
    EXPECT_TRUE(Control(1)->isEnabled());
    EXPECT_EQ(Status(), "text 1110");

    // After a success the session has to synchronise afresh. The grown request counts show that
    // the records and the map were really read again.
    ASSERT_TRUE(RunUntilSynchronised());
    EXPECT_GT(ecu->RequestCount(0x11), recordReadsBefore);
    EXPECT_GT(ecu->RequestCount(0x2D), mapReadsBefore);
}

// CalibPage already derives from the test base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring that base in a second time.
class CalibFailure : public CalibPage, public testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(CalibFailure, FailedCalibrationShowsItsTextWithFullProgressAndKeepsTheSections) {
    sim::EcuOptions options;
    options.calibrationStageMs = 200;
    options.calibrationResult = static_cast<std::uint8_t>(GetParam().first);
    Connect(options);
    Control(1)->click();
    ASSERT_TRUE(timers->RunUntil([&] { return !session->calibRunning(); }, 10'000));
    EXPECT_EQ(Status().toStdString(), std::string("text ") + GetParam().second);
    // Result 9 goes back to the idle text 1100 with progress 0; the other results keep their own
    // text with the bar full at 10.
    EXPECT_EQ(Progress(), GetParam().first == 9 ? 0 : 10);
    EXPECT_TRUE(Control(1)->isEnabled());
    // Checked without waiting: after a failure the sections already read stay valid.
    EXPECT_TRUE(session->synchronised());
}

INSTANTIATE_TEST_SUITE_P(Results, CalibFailure,
                         testing::Values(std::pair{2, "1105"}, std::pair{3, "1106"}, std::pair{4, "1107"},
                                         std::pair{5, "1108"}, std::pair{9, "1100"}));

TEST_F(CalibPage, InjectorButtonsSendTheOffMaskAndAllOffShowsAllOnAgain) {
    Connect();
    // Each off button adds its injector's bit to the mask: injector 1 gives 1, injector 3 makes it
    // 1 + 4 = 5, injector 2 makes it 7 and injector 4 makes it 15.
    Control(1093)->click();  // injector 1 off
    Control(1097)->click();  // injector 3 off
    Control(1095)->click();
    Control(1099)->click();  // the last one off
    timers->RunFor(300);
    EXPECT_EQ(Commands(0xF4),
              (std::vector<ReceivedCommand>{{0xF4, {1}}, {0xF4, {5}}, {0xF4, {7}}, {0xF4, {15}}}));
    EXPECT_EQ(ecu->InjectorOffMask(), 15);
    // Even numbers are the on buttons and the next odd number is the matching off button. After
    // the mask 15 the page shows all injectors on, although the ECU still holds 15.
    for (int id = 1092; id <= 1098; id += 2) {
        EXPECT_TRUE(Control(id)->isChecked()) << id;
        EXPECT_FALSE(Control(id + 1)->isChecked()) << id + 1;
    }
    Control(1096)->click();  // an on button sends the mask it sees, now nothing off
    timers->RunFor(300);
    EXPECT_EQ(Commands(0xF4).back(), (ReceivedCommand{0xF4, {0}}));
}

TEST_F(CalibPage, IdleGasInjectorsResetTheButtonsWithoutACommand) {
    Connect();
    Control(1095)->click();
    timers->RunFor(300);
    const std::size_t sent = Commands(0xF4).size();
    ASSERT_EQ(sent, 1u);
    // Called as the view would call it. The buttons change, but that must not count as a click, so
    // the number of 0xF4 commands stays at one.
    page->ResetInjectorButtons();
    EXPECT_TRUE(Control(1094)->isChecked());
    EXPECT_FALSE(Control(1095)->isChecked());
    timers->RunFor(300);
    EXPECT_EQ(Commands(0xF4).size(), sent);
}

TEST_F(CalibPage, SmartModeButtonExistsHidden) {
    Connect();
    ASSERT_NE(Control(1120), nullptr);
    EXPECT_TRUE(Control(1120)->isHidden());
}

}  // namespace
}  // namespace k42::test
