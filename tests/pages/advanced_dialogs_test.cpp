// The rail and fuel-assist dialogs: what their spins show and what they put into the working values, which
// the comparator then writes while the dialog is still open.
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "page_fixture.hpp"
#include "pages/dialog_injadd.hpp"
#include "pages/dialog_inject.hpp"

namespace k42::test {
namespace {

class AdvancedDialogs : public PageFixture {
  protected:
    pages::AdvancedTexts texts;
};

TEST_F(AdvancedDialogs, FuelAssistRpmShowsThousandsAndOneStepUpIsWritten) {
    sim::EcuOptions options;
    // The stored units differ per field: 25 is 2,500 rpm in hundreds, 40 is 4.0 in tenths. The
    // amount of 200 lies beyond its spin's end at 150, so display and record disagree from the
    // start.
    options.initialSections.recordD[21] = 25;
    options.initialSections.recordD[20] = 40;
    options.initialSections.recordD[19] = 200;
    Connect(options);
    pages::DialogInjadd dialog(*session, texts, nullptr);
    EXPECT_TRUE(dialog.editorActive());
    EXPECT_EQ(dialog.rpmSpin()->text(), QStringLiteral("2,500"));
    EXPECT_EQ(dialog.timeSpin()->text(), QStringLiteral("4.0"));
    EXPECT_EQ(dialog.amountSpin()->value(), 150) << "shown at the end of its range";
    EXPECT_EQ(dialog.amountSpin()->text(), QStringLiteral("15.0"));
    EXPECT_EQ(workD().Get(RecordD::fuelAssistAmount), 200) << "nothing is taken back while setting up";

    dialog.rpmSpin()->stepBy(1);
    EXPECT_EQ(workD().Get(RecordD::fuelAssistRpm), 26);
    ASSERT_TRUE(timers->RunUntil([&] { return !WriteCodes().empty(); }, 2000));
    // The write code is 0xB0 plus the field's offset: 0xB0 + 21 = 0xC5. The dialog is still open
    // at this point.
    EXPECT_EQ(ecu->Received().back(), (sim::ReceivedCommand{0xC5, {26}}));

    dialog.timeSpin()->stepBy(-1);
    // The step starts from the shown 150 and not from the stored 200, so the record gets 149.
    dialog.amountSpin()->stepBy(-1);
    EXPECT_EQ(workD().Get(RecordD::fuelAssistTime), 39);
    EXPECT_EQ(dialog.timeSpin()->text(), QStringLiteral("3.9"));
    EXPECT_EQ(workD().Get(RecordD::fuelAssistAmount), 149);
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
    // The time was stepped before the amount, yet 0xC3 (amount, offset 19) is sent before 0xC4
    // (time, offset 20): the order of writes follows the record, not the user's steps.
    EXPECT_EQ(WriteCodes(), (std::vector<std::uint8_t>{0xC5, 0xC3, 0xC4}));
}

TEST_F(AdvancedDialogs, RailTimeAboveTheSpinStaysUntilTheUserMovesIt) {
    sim::EcuOptions options;
    options.initialSections.recordD[14] = 150;
    Connect(options);
    pages::DialogInject dialog(*session, texts, nullptr);
    EXPECT_EQ(dialog.minOpenSpin()->value(), 100);
    EXPECT_EQ(dialog.minOpenSpin()->text(), QStringLiteral("10.0"));
    EXPECT_EQ(dialog.maxOpenSpin()->text(), QStringLiteral("6.0"));
    EXPECT_EQ(workD().Get(RecordD::railMinOpenTime), 150);
    // Gives the comparator time to write. Nothing may go out, because the spin showing 100 for a
    // stored 150 must not have stored that 100.
    timers->RunFor(1000);
    EXPECT_TRUE(WriteCodes().empty());

    // Moving the spin is what brings the value into range: one step down from the shown 100 stores
    // 99. The other spin goes from 60 to 65, shown as 6.5.
    dialog.minOpenSpin()->stepBy(-1);
    dialog.maxOpenSpin()->stepBy(5);
    EXPECT_EQ(dialog.minOpenSpin()->text(), QStringLiteral("9.9"));
    EXPECT_EQ(dialog.maxOpenSpin()->text(), QStringLiteral("6.5"));
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
    EXPECT_EQ(ecu->Sections().recordD[14], 99);
    EXPECT_EQ(ecu->Sections().recordD[15], 65);
    EXPECT_EQ(WriteCodes(), (std::vector<std::uint8_t>{0xBE, 0xBF}));
}

TEST_F(AdvancedDialogs, ChangesBeforeRecordDChangeNothingEvenAfterItArrives) {
    // The link is built but not opened, so record D has not arrived and the dialogs have nothing
    // to change.
    Build();
    auto inject = std::make_unique<pages::DialogInject>(*session, texts, nullptr);
    auto injadd = std::make_unique<pages::DialogInjadd>(*session, texts, nullptr);
    EXPECT_EQ(inject->minOpenSpin()->text(), QStringLiteral("0"));
    inject->minOpenSpin()->stepBy(3);
    injadd->rpmSpin()->stepBy(1);
    injadd->amountSpin()->stepBy(2);
    EXPECT_EQ(session->workImage(), EcuSections{});
    EXPECT_EQ(inject->minOpenSpin()->text(), QStringLiteral("0"))
        << "the display follows only a taken change";
    // Both dialogs stay alive while the records arrive. The refused steps must not be applied
    // late, which would show up as a write after synchronising.
    Open();
    ASSERT_TRUE(timers->RunUntil([&] { return session->synchronised(); }, 10'000));
    timers->RunFor(1000);
    EXPECT_TRUE(WriteCodes().empty());
}

TEST_F(AdvancedDialogs, EnterAndEscapeCloseKeepingTheChanges) {
    Connect();
    // Each key gets its own dialog on the same session, so the second pass steps on from the value
    // the first one left behind.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        pages::DialogInject dialog(*session, texts, nullptr);
        dialog.show();
        dialog.maxOpenSpin()->stepBy(1);
        // Read after the step and before the key press, so the comparison at the end shows that
        // closing did not take the change back.
        const std::uint8_t changed = workD().Get(RecordD::railMaxOpenTime);
        QTest::keyClick(&dialog, static_cast<Qt::Key>(key));
        EXPECT_FALSE(dialog.isVisible()) << key;
        EXPECT_EQ(workD().Get(RecordD::railMaxOpenTime), changed);
    }
}

TEST_F(AdvancedDialogs, TitlesAndLabelsComeFromTheAdvancedTexts) {
    Build();
    // The texts are filled in before the dialog is built from them. Entry 4 becomes the window
    // title and entry 6 the label named "1112".
    texts.entries[4] = QStringLiteral("Petrol assist");
    texts.entries[6] = QStringLiteral("Assist time");
    pages::DialogInjadd dialog(*session, texts, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Petrol assist"));
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("1112"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Assist time"));
}

}  // namespace
}  // namespace k42::test
