/*
 * Drives LivePanel the way a user and the program would: it clicks controls, feeds in live
 * replies, status bits and link states, then reads back texts, colours, visibility and enabled
 * states. Controls are found by their numeric object names, which the two tables kRows and kLeds
 * tie to expected values. SampleReply supplies a decoded reply whose texts are listed in the row
 * order of kRows. The fixture gives each of its tests a fresh panel that is already shown, while
 * the last test puts a panel into a dialog to check the keyboard.
 */
#include "app/live_panel.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/caption_contrast.hpp"
#include "model/live_data.hpp"

namespace k42::app {
namespace {

// Ties one live value to its three controls and its expected look. The caption appears on both the
// check box and a label that stays hidden, and offText is what the field shows before any reply
// and while the box is unticked.
struct ValueRow {
    int checkBox;
    int label;
    int field;
    const char* caption;
    QColor colour;
    const char* offText;
};

// The order matters: the row index also selects the text in kSampleTexts and the colour from
// LivePanel::ValueColour.
const std::array<ValueRow, 14> kRows{{
    {1082, 1002, 1010, "喷油时间1[ms]：", QColor(0, 0, 255), "0.00"},
    {1087, 1003, 1011, "喷油时间2[ms]：", QColor(60, 60, 255), "0.00"},
    {1088, 1004, 1012, "喷油时间3[ms]：", QColor(110, 110, 255), "0.00"},
    {1090, 1005, 1013, "喷油时间4[ms]：", QColor(160, 160, 255), "0.00"},
    {1093, 1006, 1014, "喷气时间1[ms]：", QColor(0, 110, 0), "0.00"},
    {1094, 1007, 1015, "喷气时间2[ms]：", QColor(0, 160, 0), "0.00"},
    {1095, 1008, 1016, "喷气时间3[ms]：", QColor(0, 200, 0), "0.00"},
    {1096, 1009, 1017, "喷气时间4[ms]：", QColor(0, 230, 0), "0.00"},
    {1097, 1024, 1025, "燃气压力[Bar]：", QColor(70, 160, 160), "0"},
    {1098, 1026, 1027, "真空压力[Bar]：", QColor(190, 80, 160), "0"},
    {1099, 1018, 1019, "减压器温度[℃]：", QColor(255, 128, 64), "0"},
    {1100, 1028, 1029, "燃气温度[℃]：", QColor(160, 50, 50), "0"},
    {1101, 1020, 1021, "液位传感器[V]：", QColor(128, 128, 0), "0.0"},
    {1102, 1022, 1023, "发动机转速：", QColor(255, 0, 0), "0"},
}};

// One status bit with the ids of its two picture labels, of which exactly one is visible at a
// time.
struct LedPair {
    std::uint8_t bit;
    int on;
    int off;
};

// The link test picks the gas lamp, bit 0x20, as kLeds[5], so reordering these entries would make
// it check another lamp.
const std::array<LedPair, 7> kLeds{{
    {0x01, 1051, 1050},
    {0x02, 1056, 1052},
    {0x04, 1057, 1053},
    {0x08, 1058, 1054},
    {0x10, 1062, 1055},
    {0x20, 1049, 1048},
    {0x40, 1047, 1046},
}};

// The reply every value test sends: a distinct value in every field, gas sensor fitted.
LiveData SampleReply() {
    // Two-byte values come low byte first: 0x7A, 0x0D is 0x0D7A, or 3450. On the wire vacuum comes
    // before gas pressure, the reverse of kRows, so the distinct values 50 and 125 reveal a swap.
    const std::array<std::uint8_t, LiveData::kWireSize> wire{
        0x7A, 0x0D, 0xE7, 0x03, 0x00, 0x00, 0xD0, 0x07,  // petrol: 3450, 999, 0, 2000 us
        0xB8, 0x0B, 0x10, 0x27, 0x05, 0x00, 0xE8, 0x03,  // gas: 3000, 10000, 5, 1000 us
        0xC4, 0x09,                                      // 2500 rpm
        0xF6, 0x2D,                                      // reducer -10, gas 45 degrees
        0x32, 0x7D,                                      // vacuum 0,50 bar, gas 1,25 bar
        0x80, 0x00,                                      // level 2.5 V, no status bits
    };
    return LiveData::FromWire(wire);
}

// The texts SampleReply gives with every check box ticked, in the order of kRows.
const std::array<const char*, 14> kSampleTexts{"3,45", "0,99", "0,00", "2,00", "3,00", "10,00", "0,00",
                                               "1,00", "1,25", "0,50", "-10",  "45",   "2.5",   "2500"};

class LivePanelTest : public testing::Test {
  protected:
    // The panel has to be shown first, because isVisible() is false for every child of a hidden
    // parent.
    LivePanelTest() { panel_.show(); }

    // Looks a control up by object name and type. A missing or wrongly typed one throws with its
    // id, which fails the test instead of dereferencing null; the default QWidget suits checks
    // that need no particular type.
    template <typename Widget = QWidget>
    Widget& Control(int id) {
        auto* widget = panel_.findChild<Widget*>(QString::number(id));
        if (widget == nullptr) throw std::runtime_error("no control " + std::to_string(id));
        return *widget;
    }
    QString FieldText(int id) { return Control<QLabel>(id).text(); }
    void Untick(int checkBoxId) {
        QCheckBox& box = Control<QCheckBox>(checkBoxId);
        QTest::mouseClick(&box, Qt::LeftButton);
        // A failed ASSERT leaves only this helper, so the calling test would still run on.
        ASSERT_FALSE(box.isChecked());
    }
    // True when the on picture alone is visible; false when the off picture alone is; fails otherwise.
    bool Lit(const LedPair& led) {
        const bool on = Control<QLabel>(led.on).isVisible();
        const bool off = Control<QLabel>(led.off).isVisible();
        EXPECT_NE(on, off) << "pair " << led.on << "/" << led.off;
        return on;
    }

    LivePanel panel_;
};

TEST_F(LivePanelTest, StartsWithEveryValueTickedInItsColourAndShowingTheTemplateText) {
    for (const ValueRow& row : kRows) {
        SCOPED_TRACE(row.checkBox);
        QCheckBox& box = Control<QCheckBox>(row.checkBox);
        EXPECT_TRUE(box.isChecked());
        EXPECT_EQ(box.text(), QString::fromUtf8(row.caption));
        // The value's colour, darkened where it would not read on the panel.
        const Rgb readable = ReadableCaptionColour({row.colour.red(), row.colour.green(), row.colour.blue()});
        const QColor caption(readable.red, readable.green, readable.blue);
        EXPECT_EQ(box.palette().color(QPalette::Active, QPalette::WindowText), caption);
        // The row's index comes from its address, so the loop must bind row by reference; a copy
        // would lie outside the array. The curves get the original colour, not the darkened one.
        EXPECT_EQ(LivePanel::ValueColour(std::size_t(&row - kRows.data())), row.colour) << "the curves' colour";

        QLabel& label = Control<QLabel>(row.label);
        // isHidden() tells that the label itself was hidden, whereas isVisible() would also be
        // false because of a hidden parent.
        EXPECT_TRUE(label.isHidden());
        EXPECT_EQ(label.text(), QString::fromUtf8(row.caption));
        EXPECT_EQ(label.palette().color(QPalette::Active, QPalette::WindowText), caption);

        QLabel& field = Control<QLabel>(row.field);
        EXPECT_TRUE(field.isVisible());
        EXPECT_EQ(field.text(), row.offText);
        EXPECT_EQ(field.palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 128));
    }
}

TEST_F(LivePanelTest, ShowLiveDataWritesEveryValueInItsFormat) {
    panel_.ShowLiveData(SampleReply());
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        EXPECT_EQ(FieldText(kRows[i].field), kSampleTexts[i]) << kRows[i].field;
        EXPECT_TRUE(Control(kRows[i].field).isEnabled()) << kRows[i].field;
    }
}

// Counts the events of one kind that reach the widgets it watches.
class EventCounter final : public QObject {
  public:
    explicit EventCounter(QEvent::Type type) : type_(type) {}
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == type_;
        // Returning false passes the event on, so the watched widgets still paint and lay out as
        // usual.
        return false;
    }
    int count = 0;

  private:
    QEvent::Type type_;
};

// Values change with every live reply: a new value repaints its field and nothing behind it, and no layout
// is redone for it.
TEST_F(LivePanelTest, ANewValueRepaintsItsFieldAloneAndRedoesNoLayout) {
    // A window that is not yet exposed gets no paint events, and the counts below would mean
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));
    panel_.ShowLiveData(SampleReply());
    // Delivers the repaints and layout requests still pending from showing the panel and from the
    // first reply, before the counters are attached.
    QApplication::processEvents();
    EventCounter groupPaints(QEvent::Paint);
    EventCounter fieldPaints(QEvent::Paint);
    EventCounter layoutRequests(QEvent::LayoutRequest);
    panel_.installEventFilter(&layoutRequests);
    for (QGroupBox* group : panel_.findChildren<QGroupBox*>()) {
        group->installEventFilter(&groupPaints);
        group->installEventFilter(&layoutRequests);
    }
    for (const ValueRow& row : kRows) Control(row.field).installEventFilter(&fieldPaints);

    LiveData next = SampleReply();
    // Five digits replace the four of 2500, so a field that sized itself to its text would ask for
    // a new layout here.
    next.engineSpeed = 65535;
    next.reducerTemp = 120;
    panel_.ShowLiveData(next);
    QApplication::processEvents();

    // Only engine speed and reducer temperature differ between the two replies; the twelve fields
    // with unchanged text must not repaint.
    EXPECT_EQ(fieldPaints.count, 2);
    EXPECT_EQ(groupPaints.count, 0);
    EXPECT_EQ(layoutRequests.count, 0);
}

TEST_F(LivePanelTest, UntickedValueShowsItsOffTextAndTheOthersStayLive) {
    // Each pass builds its own panel, so exactly one box is unticked and no earlier pass leaves
    // traces.
    for (std::size_t off = 0; off < kRows.size(); ++off) {
        SCOPED_TRACE(kRows[off].checkBox);
        LivePanel panel;
        panel.show();
        QCheckBox* box = panel.findChild<QCheckBox*>(QString::number(kRows[off].checkBox));
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_FALSE(box->isChecked());

        panel.ShowLiveData(SampleReply());
        for (std::size_t i = 0; i < kRows.size(); ++i) {
            const QString text = panel.findChild<QLabel*>(QString::number(kRows[i].field))->text();
            EXPECT_EQ(text, i == off ? kRows[i].offText : kSampleTexts[i]) << kRows[i].field;
        }
    }
}

TEST_F(LivePanelTest, TickingAgainShowsTheValueFromTheNextReply) {
    Untick(1082);
    panel_.ShowLiveData(SampleReply());
    // The off text has a point where live values have a comma, so "0.00" cannot be mistaken for a
    // written time.
    EXPECT_EQ(FieldText(1010), "0.00");
    QTest::mouseClick(&Control<QCheckBox>(1082), Qt::LeftButton);
    panel_.ShowLiveData(SampleReply());
    EXPECT_EQ(FieldText(1010), "3,45");
}

TEST_F(LivePanelTest, WithoutGasSensorTheGasValuesShowDashesDisabledWhateverTheirCheckBoxes) {
    Untick(1098);  // vacuum off, gas pressure and gas temperature on
    LiveData reply = SampleReply();
    reply.gasTemp = LiveData::kNoGasSensor;
    panel_.ShowLiveData(reply);

    // Field 1027 belongs to the unticked vacuum box, yet it shows dashes and not its off text "0":
    // the missing sensor takes precedence over the check box.
    for (int field : {1025, 1027, 1029}) EXPECT_EQ(FieldText(field), "--") << field;
    // The range covers the caption label and the field of all three gas values: 1024/1025,
    // 1026/1027 and 1028/1029.
    for (int id = 1024; id <= 1029; ++id) EXPECT_FALSE(Control(id).isEnabled()) << id;
    // The check boxes themselves stay usable, and the other values are written as usual.
    for (int box : {1097, 1098, 1100}) EXPECT_TRUE(Control(box).isEnabled()) << box;
    EXPECT_EQ(FieldText(1010), "3,45");
    EXPECT_EQ(FieldText(1019), "-10");
    EXPECT_EQ(FieldText(1021), "2.5");
    EXPECT_EQ(FieldText(1023), "2500");

    // The sensor comes back: enabled again and written as their check boxes say.
    panel_.ShowLiveData(SampleReply());
    for (int id = 1024; id <= 1029; ++id) EXPECT_TRUE(Control(id).isEnabled()) << id;
    EXPECT_EQ(FieldText(1025), "1,25");
    // The vacuum box is still unticked, so its off text replaces the dashes.
    EXPECT_EQ(FieldText(1027), "0");
    EXPECT_EQ(FieldText(1029), "45");
    EXPECT_TRUE(Control<QLabel>(1024).isHidden());
}

TEST_F(LivePanelTest, LedsStartOffAndEachBitLightsOnlyItsOwnLed) {
    for (const LedPair& led : kLeds) EXPECT_FALSE(Lit(led)) << led.on;

    for (const LedPair& lit : kLeds) {
        // Each call carries the whole lamp state: the lamp lit in the previous pass must go out
        // because its bit is now clear.
        panel_.UpdateLeds(lit.bit);
        for (const LedPair& led : kLeds) EXPECT_EQ(Lit(led), led.bit == lit.bit) << "bit " << int(lit.bit);
    }
    // 0x7F is the seven bits of kLeds combined.
    panel_.UpdateLeds(0x7F);
    for (const LedPair& led : kLeds) EXPECT_TRUE(Lit(led)) << led.on;
    // Bit 0x80 has no LED.
    panel_.UpdateLeds(0x80);
    for (const LedPair& led : kLeds) EXPECT_FALSE(Lit(led)) << led.on;
}

TEST_F(LivePanelTest, LedPicturesAreFifteenPixelsSquareAndPairsShareTheirSpot) {
    for (const LedPair& led : kLeds) {
        const QLabel& on = Control<QLabel>(led.on);
        const QLabel& off = Control<QLabel>(led.off);
        EXPECT_EQ(on.pixmap().size(), QSize(15, 15));
        EXPECT_EQ(off.pixmap().size(), QSize(15, 15));
        // Positions are compared in panel coordinates, which holds whatever parent each label has.
        // Sharing a spot keeps the lamp from jumping when its pictures change over.
        EXPECT_EQ(on.mapTo(&panel_, QPoint()), off.mapTo(&panel_, QPoint())) << led.on;
    }
}

TEST_F(LivePanelTest, SwitchEmitsSwitchClickedOncePerClickAndChangesNothingElse) {
    panel_.ShowLiveData(SampleReply());
    // 0x21 combines 0x20 and 0x01, so two lamps are lit and five are dark before the clicks.
    panel_.UpdateLeds(0x21);
    QSignalSpy clicks(&panel_, &LivePanel::switchClicked);
    auto& button = Control<QPushButton>(LivePanel::kSwitchButtonId);
    EXPECT_FALSE(button.icon().isNull());

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 2);

    // A click only reports itself through the signal; fields and lamps must still show what the
    // last reply and bits gave them.
    for (std::size_t i = 0; i < kRows.size(); ++i) EXPECT_EQ(FieldText(kRows[i].field), kSampleTexts[i]);
    for (const LedPair& led : kLeds) EXPECT_EQ(Lit(led), led.bit == 0x01 || led.bit == 0x20) << led.on;
}

TEST_F(LivePanelTest, WhileTheLinkIsAwayTheLastValuesAreGreyedWithTheTimeSinceItWentAway) {
    panel_.TrackLink(false, 1000);
    EXPECT_FALSE(panel_.showsLinkAway()) << "no values received yet: nothing to take for current";
    LiveData reply = SampleReply();
    reply.statusBits = 0x20;
    panel_.ShowLiveData(reply);
    panel_.UpdateLeds(reply.statusBits);
    panel_.TrackLink(true, 2000);
    EXPECT_FALSE(panel_.showsLinkAway());

    struct Step {
        bool current;
        std::uint64_t nowMs;
        const char* shown;  // the time in the away text; nullptr: the values are current
    };
    // The steps run on one panel, so their order counts. The time starts at the first call without
    // a link, at 5000: 17900 is 12.9 s later and shows the cut "0:12", and 127000 is 122 s later
    // and shows "2:02". The return at 130000 ends that absence, so 140000 starts again from zero,
    // and 999 ms later still shows "0:00".
    const Step steps[] = {{false, 5000, "0:00"}, {false, 17900, "0:12"}, {false, 5000 + 61000 * 2, "2:02"},
                          {true, 130000, nullptr}, {false, 140000, "0:00"}, {false, 140999, "0:00"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.nowMs);
        panel_.TrackLink(step.current, step.nowMs);
        const bool away = step.shown != nullptr;
        EXPECT_EQ(panel_.showsLinkAway(), away);
        if (away) EXPECT_TRUE(panel_.linkAwayText().contains(QString::fromLatin1(step.shown)))
            << panel_.linkAwayText().toStdString();
        else EXPECT_TRUE(panel_.linkAwayText().isEmpty());
        for (const ValueRow& row : kRows) EXPECT_EQ(Control<QLabel>(row.field).isEnabled(), !away) << row.field;
        EXPECT_TRUE(Lit(kLeds[5])) << "the gas lamp keeps its last state";
        EXPECT_EQ(Control<QLabel>(kLeds[5].on).isEnabled(), !away) << "greyed while away";
        EXPECT_EQ(FieldText(1023), "2500") << "the last values stay readable";
    }
    // A live reply is current by itself.
    panel_.ShowLiveData(reply);
    // The last step left the link away, so the reply alone has cleared that state, without a
    // TrackLink call.
    EXPECT_FALSE(panel_.showsLinkAway());
}

TEST_F(LivePanelTest, GasValuesWithoutTheirSensorStayDisabledWhenTheLinkComesBack) {
    LiveData reply = SampleReply();
    reply.gasTemp = -128;
    panel_.ShowLiveData(reply);
    panel_.TrackLink(false, 0);
    panel_.TrackLink(true, 3000);
    // These fields were disabled for two reasons, and the returning link may lift only its own.
    for (int field : {1025, 1027, 1029}) EXPECT_FALSE(Control<QLabel>(field).isEnabled()) << field;
    EXPECT_TRUE(Control<QLabel>(1023).isEnabled());
}

TEST_F(LivePanelTest, EveryLampSaysWhatItShowsAndTheGasLampSaysGas) {
    LivePanel::Texts texts;
    // The panel puts the lamp's bit in place of %s as 0x and two hex digits, so bit 0x01 reads
    // "Status bit 0x01".
    texts.lampTip = QStringLiteral("Status bit %s");
    texts.gasLampTip = QStringLiteral("Gas");
    panel_.SetTexts(texts);
    for (const LedPair& led : kLeds) {
        const QString expected =
            led.bit == 0x20 ? QStringLiteral("Gas") : QStringLiteral("Status bit 0x%1").arg(led.bit, 2, 16, QLatin1Char('0'));
        EXPECT_EQ(Control<QLabel>(led.on).toolTip(), expected) << led.on;
        EXPECT_EQ(Control<QLabel>(led.off).toolTip(), expected) << led.off;
    }
}

// In a QDialog, push buttons are auto-default unless told otherwise, and Enter then clicks one of
// them. The switch button must stay out of this, or confirming something elsewhere in the window
// would emit switchClicked.
TEST(LivePanelInWindow, EnterInTheWindowNeverSwitchesTheFuel) {
    QDialog window;
    // The window owns the panel as its parent and deletes it at the end of the test.
    auto* panel = new LivePanel(&window);
    (new QVBoxLayout(&window))->addWidget(panel);
    QSignalSpy clicks(panel, &LivePanel::switchClicked);
    window.show();

    QTest::keyClick(&window, Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Enter);
    EXPECT_EQ(clicks.count(), 0);
    // Enter even with the focus on the button: only a click or the space bar switches.
    auto* button = panel->findChild<QPushButton*>(QString::number(LivePanel::kSwitchButtonId));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 0);
    // The space bar clicks a focused button, which also proves that the zero counts above do not
    // come from a dead button or spy.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
}  // namespace k42::app
