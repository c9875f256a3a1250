// The parameter page over a link to the simulated ECU: what each control stores, its gate, how the records
// are shown and written back, and which controls the ECU's replies and the feature flags leave usable.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "files/settings_files.hpp"
#include "page_fixture.hpp"
#include "model/display_units.hpp"

namespace k42::test {
namespace {

using pages::ParameterSpin;
using Field = std::function<int(const EcuSections&)>;

// These overloads turn a field of any width into a function returning int, so that one table can
// mix fields of both records. The field descriptor is captured by value, and the sections are read
// only when the function is called.
Field A(U8Field f) {
    return [f](const EcuSections& s) { return int{s.recordA.Get(f)}; };
}
Field A(I8Field f) {
    return [f](const EcuSections& s) { return int{s.recordA.Get(f)}; };
}
Field A(I16Field f) {
    return [f](const EcuSections& s) { return int{s.recordA.Get(f)}; };
}
Field D(U8Field f) {
    return [f](const EcuSections& s) { return int{s.recordD.Get(f)}; };
}
Field D(I8Field f) {
    return [f](const EcuSections& s) { return int{s.recordD.Get(f)}; };
}
Field Voltage(std::size_t i) {
    return [i](const EcuSections& s) { return int{s.recordA.levelVoltage(i)}; };
}

// The record or records that must have arrived before a spin may store: A, D, or both.
enum class Gate { A, D, AD };

// Here position is the spin's own value and stored is what the record then holds; the two often
// use different units.
struct SpinCase {
    const char* name;
    int spin;
    Gate gate;
    int position;
    Field field;
    int stored;
    const char* shown;  // the spin's text afterwards
};

// Some conversions: a delay of 2300 ms is stored in units of 100 ms as 23, 1000 rpm in units of 20
// as 50, and a pulse position of 17 as 106 (17 * 6.25, cut). Level voltages are stored as the
// position itself, with 125 shown as 2.5. Pressures use a decimal comma, whereas in rpm and times
// the comma separates thousands.
const SpinCase kSpinCases[] = {
    {"switch delay", 1020, Gate::A, 2300, A(RecordA::switchDelay), 23, "2.3"},
    {"correction ratio", 1021, Gate::A, 150, A(RecordA::correctionRatio), 150, "150"},
    {"negative correction offset", 1023, Gate::A, -25, A(RecordA::correctionOffset), -250, "-2.5"},
    {"correction offset", 1023, Gate::A, 37, A(RecordA::correctionOffset), 370, "3.7"},
    {"minimum pulse", 1025, Gate::A, 17, A(RecordA::minPulse), 106, "1.7"},
    {"level voltage 1", 1031, Gate::A, 125, Voltage(0), 125, "2.5"},
    {"level voltage 4", 1037, Gate::A, 245, Voltage(3), 245, "4.9"},
    {"minimum gas rpm", 1039, Gate::AD, 1000, D(RecordD::minGasRpm), 50, "1,000"},
    {"working pressure", 1044, Gate::D, 130, D(RecordD::workPressure), 130, "1,30"},
    {"minimum pressure", 1053, Gate::D, 45, D(RecordD::minPressure), 45, "0,45"},
    {"short pressure fault time", 1089, Gate::D, 600, D(RecordD::pressureFaultTime), 30, "600"},
    {"long pressure fault time", 1089, Gate::D, 2040, D(RecordD::pressureFaultTime), 102, "2,040"},
    {"minimum gas temperature", 1091, Gate::D, -7, D(RecordD::minGasTemperature), -7, "-7"},
    {"MAP pressure correction", 1085, Gate::D, 120, D(RecordD::mapPressureCorrection), 120, "120"},
    {"asynchronous injection", 1109, Gate::D, 17, D(RecordD::asyncInjectionTime), 106, "1.7"},
    {"sequential delay", 1093, Gate::D, 1000, D(RecordD::sequentialDelay), 50, "1,000"},
    {"acceleration enrichment", 1096, Gate::D, 7, D(RecordD::accelEnrichment), 7, "7"},
    {"idle and driving correction", 1104, Gate::D, 150, D(RecordD::idleDriveCorrection), 150, "150"},
};

// An ECU that uses its own idle and driving correction, so that the hidden spin stores what it shows.
sim::EcuOptions WithIdleDriveCorrection() {
    sim::EcuOptions options;
    options.initialSections.recordD[17] = 120;
    return options;
}

class ParameterPage : public PageFixture {};

TEST_F(ParameterPage, EverySpinStoresItsFieldOnceItsRecordIsIn) {
    Connect(WithIdleDriveCorrection());
    for (const SpinCase& c : kSpinCases) {
        SCOPED_TRACE(c.name);
        Spin(c.spin)->setValue(c.position);
        EXPECT_EQ(c.field(session->workImage()), c.stored);
        EXPECT_EQ(Spin(c.spin)->text().toStdString(), c.shown);
    }
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
    // The working value has moved to 150 by now, but the ECU still holds the 120 it started with.
    EXPECT_EQ(session->ecuImage().recordD.Get(RecordD::idleDriveCorrection), 120)
        << "the idle and driving correction is never written";
}

TEST_F(ParameterPage, SpinsChangeNothingBeforeTheirRecordHasArrived) {
    Build(WithIdleDriveCorrection());
    for (const SpinCase& c : kSpinCases) {
        SCOPED_TRACE(c.name);
        const QString before = Spin(c.spin)->text();
        Spin(c.spin)->setValue(c.position);
        // Compared with empty sections after each spin, so a store into any field would be
        // noticed, not just one into the spin's own.
        EXPECT_EQ(session->workImage(), EcuSections{});
        // A spin of this kind shows its text separately from its position, and that text changes
        // only when a change has been taken.
        if (Spin(c.spin)->kind() == pages::ParameterSpin::Kind::Display) {
            EXPECT_EQ(Spin(c.spin)->text(), before);
        }
    }

    // Record A is in, record D not yet: only the record A spins store.
    Build(WithIdleDriveCorrection());
    Open();
    // Bit 0x1 of the mask stands for record A and 0x20000 for record D. The run stops in between
    // the two; the check that follows makes sure that record D has not slipped in as well.
    ASSERT_TRUE(timers->RunUntil([&] { return (session->sectionMask() & 0x1) != 0; }, 5000));
    ASSERT_EQ(session->sectionMask() & 0x20000, 0u);
    for (const SpinCase& c : kSpinCases) {
        SCOPED_TRACE(c.name);
        const int before = c.field(session->workImage());
        Spin(c.spin)->setValue(c.position);
        // The minimum gas rpm needs both records, so with only record A in it must stay unchanged
        // just like the record D spins.
        EXPECT_EQ(c.field(session->workImage()), c.gate == Gate::A ? c.stored : before);
    }
}

TEST_F(ParameterPage, SpinAtItsPositionAgainStoresNothing) {
    Connect();
    Spin(1044)->setValue(130);
    // Planted behind the page's back: if setting the same position again stored anything, the 99
    // would be overwritten by 130.
    workD().Set(RecordD::workPressure, 99);
    Spin(1044)->setValue(130);
    EXPECT_EQ(workD().Get(RecordD::workPressure), 99);
    // The step counts from the spin's position 130, not from the planted 99, and so stores 131.
    Spin(1044)->stepBy(1);
    EXPECT_EQ(workD().Get(RecordD::workPressure), 131);
    EXPECT_EQ(Spin(1044)->text(), QStringLiteral("1,31"));
}

TEST_F(ParameterPage, UserStepsWithTheArrowKeysButCannotTypeANumber) {
    Connect();
    ParameterSpin* delay = Spin(1020);
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_Up);
    EXPECT_EQ(delay->value(), 2100) << "the factory's 2.0 s plus one step of 100 ms";
    EXPECT_EQ(workA().Get(RecordA::switchDelay), 21);
    EXPECT_EQ(delay->text(), QStringLiteral("2.1"));
    // A typed digit, the Enter key and the loss of focus are the ways in which an editable spin
    // would take over a number; none of them may have an effect here.
    QTest::keyClicks(delay, QStringLiteral("9"));
    QTest::keyClick(delay, Qt::Key_Enter);
    delay->clearFocus();
    EXPECT_EQ(delay->value(), 2100);
    EXPECT_EQ(delay->text(), QStringLiteral("2.1"));
    EXPECT_EQ(workA().Get(RecordA::switchDelay), 21);
}

struct ListCase {
    const char* name;
    int list;
    int position;
    Field field;
    int stored;
};

// The position is an index into the list. Temperatures start at 15, so entry 75 is 90. Change-over
// rpm starts at 30 units of 20 rpm and goes up by 5, so entry 14 is 30 + 70 = 100, or 2000 rpm.
// The cylinder mask has one bit per cylinder: 7 for three, 15 for four. Delays count in 5 s, with
// entry 10 at 300 s and entry 11 at 360 s, and 255 means off. The level sensor codes follow no
// formula, as entry 4 is 128.
const ListCase kListCases[] = {
    {"3 cylinders", 1011, 0, A(RecordA::cylinderMask), 7},
    {"4 cylinders", 1011, 1, A(RecordA::cylinderMask), 15},
    {"simultaneous injection", 1012, 2, A(RecordA::petrolInjectionMode), 2},
    {"lowest change-over temperature", 1015, 0, A(RecordA::switchTemperature), 15},
    {"highest change-over temperature", 1015, 75, A(RecordA::switchTemperature), 90},
    {"change-over rpm 2000", 1016, 14, A(RecordA::switchRpm), 100},
    {"change over when decelerating", 1017, 1, A(RecordA::switchMode), 1},
    {"reducer sensor 2K2", 1028, 2, A(RecordA::reducerSensorType), 2},
    {"level sensor at position 3", 1029, 3, A(RecordA::levelSensorType), 3},
    {"level sensor at position 4", 1029, 4, A(RecordA::levelSensorType), 128},
    {"level sensor CB03", 1029, 1, A(RecordA::levelSensorType), 2},
    {"dual ignition coil", 1040, 1, D(RecordD::rpmSignalType), 1},
    {"intake sensor 2K2", 1078, 2, D(RecordD::gasSensorType), 2},
    {"low-level delay off", 1100, 0, D(RecordD::lowLevelDelay), 255},
    {"low-level delay 300 s", 1100, 10, D(RecordD::lowLevelDelay), 60},
    {"low-level delay 360 s", 1100, 11, D(RecordD::lowLevelDelay), 72},
    {"low-level delay 1200 s", 1100, 25, D(RecordD::lowLevelDelay), 240},
};

TEST_F(ParameterPage, EveryListStoresTheChosenEntryAndShowsItAgain) {
    Connect();
    // The language file gives five level sensor types.
    List(1029)->addItems({QStringLiteral("T5"), QStringLiteral("T3"), QStringLiteral("T128")});
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.name);
        Choose(c.list, c.position);
        EXPECT_EQ(c.field(session->workImage()), c.stored);
        // Clears the selection so that the entry can only come back from the stored value. Both
        // records are shown again because the cases belong to either of them.
        List(c.list)->setCurrentIndex(-1);
        page->ShowRecordA();
        page->ShowRecordD();
        EXPECT_EQ(List(c.list)->currentIndex(), c.position);
    }
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
}

TEST_F(ParameterPage, ListsAndButtonsOfRecordAActBeforeTheRecordButTheEcuOverridesThem) {
    Build();
    // Nothing has arrived yet. Record A's lists and buttons store at once all the same, while the
    // record D list further down does not.
    Choose(1016, 14);
    Button(1013)->click();
    EXPECT_EQ(workA().Get(RecordA::switchRpm), 100);
    EXPECT_EQ(workA().Get(RecordA::fuelIsLpg), 1);
    Choose(1100, 3);
    EXPECT_EQ(workD().Get(RecordD::lowLevelDelay), 0) << "list 1100 is gated by record D";
    Open();
    ASSERT_TRUE(timers->RunUntil([&] { return session->synchronised(); }, 10'000));
    // The arriving record replaces the early choice: the ECU's 75 is 1500 rpm, entry 9 of the list
    // (30 + 9 * 5).
    EXPECT_EQ(workA().Get(RecordA::switchRpm), 75);
    EXPECT_EQ(List(1016)->currentIndex(), 9);
}

struct ButtonCase {
    const char* name;
    int button;
    Field field;
    int stored;
};

TEST_F(ParameterPage, RadioButtonsAndCheckBoxesStoreTheirField) {
    Connect();
    // The order matters. A click on a check box toggles it, so each off case relies on the on case
    // before it. Rail heating is bit 0x02 and the factory value has 0x01 set, hence 0x03 and then
    // 0x01.
    const ButtonCase cases[] = {
        {"LPG", 1013, A(RecordA::fuelIsLpg), 1},
        {"CNG", 1014, A(RecordA::fuelIsLpg), 0},
        {"table on", 1027, A(RecordA::mapTableEnabled), 1},
        {"table off", 1026, A(RecordA::mapTableEnabled), 0},
        {"rpm from sensor", 1041, D(RecordD::rpmFromSensor), 1},
        {"rpm from injector", 1042, D(RecordD::rpmFromSensor), 0},
        {"hot start on", 1101, D(RecordD::hotStart), 2},
        {"hot start off", 1101, D(RecordD::hotStart), 0},
        {"rail heating on", 1106, D(RecordD::optionBits), 0x03},
        {"rail heating off", 1106, D(RecordD::optionBits), 0x01},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        Button(c.button)->click();
        EXPECT_EQ(c.field(session->workImage()), c.stored);
    }
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
}

// Accepts the warning of check box 1050 whenever it opens, counting how often.
class WarningAnswerer {
  public:
    explicit WarningAnswerer(QMessageBox* box) {
        // The click that opens the box does not return until the box is closed, so the answer has
        // to come from a timer that fires while the box is waiting. The test creates the answerer
        // before it clicks.
        QObject::connect(&timer_, &QTimer::timeout, [this, box] {
            // The timer goes on ticking between messages; only a visible box is counted and
            // closed, so each opening counts once.
            if (!box->isVisible()) return;
            ++shown;
            text = box->text().toStdString();
            caption = box->windowTitle().toStdString();
            icon = box->icon();
            box->done(QMessageBox::Ok);
        });
        timer_.start(5);
    }
    int shown = 0;
    std::string text, caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

  private:
    QTimer timer_;
};

TEST_F(ParameterPage, CheckingStopWithoutRpmWarnsOnceAndKeepsTheOtherOptionBits) {
    sim::EcuOptions options;
    // Bits 0x80 and 0x02 are set and bit 0x01, the one behind the check box, is clear. Checking
    // must give 0x83 and unchecking must return to 0x82.
    options.initialSections.recordD[0] = 0x82;
    Connect(options);
    WarningAnswerer answerer(page->stopWithoutRpmWarning());
    ASSERT_FALSE(Button(1050)->isChecked());
    Button(1050)->click();
    EXPECT_EQ(answerer.shown, 1);
    EXPECT_EQ(answerer.text, "选中该选项有可能导致车辆在滑行过程中自动转油！！！");
    EXPECT_EQ(answerer.caption, "警告");
    EXPECT_EQ(answerer.icon, QMessageBox::Information);
    EXPECT_EQ(workD().Get(RecordD::optionBits), 0x83);
    Button(1050)->click();
    EXPECT_EQ(answerer.shown, 1) << "no message when unchecking";
    EXPECT_EQ(workD().Get(RecordD::optionBits), 0x82);
}

TEST_F(ParameterPage, LowerChangeOverRpmPullsTheMinimumGasRpmDown) {
    Connect();
    Choose(1016, 14);  // 2000 rpm
    Spin(1039)->setValue(1200);
    EXPECT_EQ(workD().Get(RecordD::minGasRpm), 60);
    // Entry 4 is 30 + 20 = 50 units, or 1000 rpm. The minimum gas rpm of 1200 (60 units) would now
    // lie above it, so both the spin and the record follow down to 50.
    Choose(1016, 4);  // 1000 rpm
    EXPECT_EQ(Spin(1039)->value(), 1000);
    EXPECT_EQ(workD().Get(RecordD::minGasRpm), 50);
    // One step would be 1020 rpm, above the change-over rpm, so the spin falls back to 1000 and
    // the record keeps 50.
    Spin(1039)->stepBy(1);
    EXPECT_EQ(Spin(1039)->value(), 1000) << "never above the change-over rpm";
    EXPECT_EQ(workD().Get(RecordD::minGasRpm), 50);
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
    EXPECT_EQ(ecu->Sections().recordD[1], 50);
}

TEST_F(ParameterPage, OutOfRangeValuesAreShownCorrectedAndWrittenBack) {
    sim::EcuOptions options;
    // The wire layout has no padding byte at 9, so the correction offset sits at 9 and 10 here and
    // not at 10 and 11 as in the record. 0x01, 0xFF is 0xFF01 = -255.
    auto& a = options.initialSections.recordA;  // wire layout
    a[3] = 5;                                   // minPulse: shows 0, stored back as 0
    a[4] = 100;                                 // switchTemperature
    a[5] = 200;                                 // switchRpm
    a[9] = 0x01;                                // correctionOffset -255
    a[10] = 0xFF;
    auto& d = options.initialSections.recordD;
    d[1] = 80;   // minGasRpm above switchRpm
    d[3] = 50;   // workPressure below its spin
    d[5] = 255;  // pressureFaultTime above its spin
    d[12] = 72;
    d[17] = 30;  // idleDriveCorrection: corrected, never written
    d[18] = 30;  // accelEnrichment
    Connect(options);
    EXPECT_EQ(Spin(1025)->text(), QStringLiteral("0"));
    // Entry 15 is 15 + 15 = 30, the replacement for the temperature of 100.
    EXPECT_EQ(List(1015)->currentIndex(), 15);
    EXPECT_EQ(List(1016)->currentIndex(), 9);
    EXPECT_EQ(Spin(1023)->value(), -25);
    EXPECT_EQ(Spin(1023)->text(), QStringLiteral("-2.5"));
    EXPECT_EQ(Spin(1044)->text(), QStringLiteral("0,60"));
    // The 255 is cut to 250 units of 20, shown as 5,000.
    EXPECT_EQ(Spin(1089)->text(), QStringLiteral("5,000"));
    EXPECT_EQ(List(1100)->currentIndex(), 11);
    EXPECT_EQ(Spin(1104)->value(), 100);

    ASSERT_TRUE(RunUntilEcuHoldsRecords());
    const auto held = ecu->Sections();
    EXPECT_EQ(held.recordA[3], 0);
    EXPECT_EQ(held.recordA[4], 30);
    EXPECT_EQ(held.recordA[5], 75);
    // -250 is 0xFF06, so only the low byte differs from the original -255.
    EXPECT_EQ(held.recordA[9], 0x06);  // -250
    EXPECT_EQ(held.recordA[10], 0xFF);
    EXPECT_EQ(held.recordD[1], 75);
    EXPECT_EQ(held.recordD[3], 60);
    EXPECT_EQ(held.recordD[5], 250);
    EXPECT_EQ(held.recordD[18], 20);
    // The two sides stay apart on purpose: the ECU keeps 30 while the working value becomes 100,
    // because this field is not written.
    EXPECT_EQ(held.recordD[17], 30);
    EXPECT_EQ(workD().Get(RecordD::idleDriveCorrection), 100);
    const auto codes = WriteCodes();
    // Compared as a set, so neither order nor repeats matter, only which fields were written. The
    // delay at offset 12 was valid and its code 0xBC is therefore absent.
    EXPECT_EQ(std::set<std::uint8_t>(codes.begin(), codes.end()),
              (std::set<std::uint8_t>{0x84, 0x85, 0x86, 0x8A, 0xB1, 0xB3, 0xB5, 0xC2}));
}

TEST_F(ParameterPage, MinimumPulseThatShowsTheSamePositionIsKept) {
    // Position 10 would be 62.5, so 62 is already the value that belongs to it. The spin does not
    // move when the record is shown, and nothing is stored or sent.
    Connect();  // the factory's minPulse 62 shows 1.0, the spin's initial position
    EXPECT_EQ(Spin(1025)->text(), QStringLiteral("1.0"));
    EXPECT_EQ(workA().Get(RecordA::minPulse), 62);
    timers->RunFor(1000);
    EXPECT_TRUE(WriteCodes().empty());
}

TEST_F(ParameterPage, LowLevelDelayListMapsBothWays) {
    for (int position = 0; position <= 25; ++position) {
        const std::uint8_t stored = units::LowLevelDelayFromPosition(position);
        // Each of the 26 entries must survive the way to its stored value and back.
        EXPECT_EQ(units::LowLevelDelayPosition(stored), position) << position;
    }
    EXPECT_EQ(units::LowLevelDelayPosition(3), 0) << "1 .. 5 show the off entry";
    // Entries run from 0 to 25, so 26 lies one past the end. The page then selects nothing and
    // leaves the stored 252 as it is.
    EXPECT_EQ(units::LowLevelDelayPosition(252), 26) << "no entry: no selection";
    Connect();
    workD().Set(RecordD::lowLevelDelay, 252);
    page->ShowRecordD();
    EXPECT_EQ(List(1100)->currentIndex(), -1);
    EXPECT_EQ(workD().Get(RecordD::lowLevelDelay), 252);
}

TEST_F(ParameterPage, NewLevelSensorTypeShowsTheEcusVoltages) {
    Connect();
    // Only the sensor type is changed by the user. The simulated ECU then sets its own voltages
    // for code 2, and the page has to pick those up.
    Choose(1029, 1);  // code 2
    ASSERT_TRUE(RunUntilEcuHoldsRecords());
    const auto voltages = sim::LevelVoltagesFor(2);
    ASSERT_TRUE(voltages.has_value());
    const int spins[] = {1031, 1033, 1035, 1037};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Spin(spins[i])->value(), (*voltages)[i]);
        EXPECT_EQ(Spin(spins[i])->text().toStdString(), units::LevelVoltage((*voltages)[i]));
    }
    // A single write, that of the sensor type: showing the new voltages must not send them back.
    EXPECT_EQ(WriteCodes(), (std::vector<std::uint8_t>{0x8D}));
}

TEST_F(ParameterPage, FeatureFlagsHideTheirRowsForGood) {
    Build();
    page->ApplyFeatureFlags(FeatureFlags{});
    for (int id : {1106, 1094, 1095, 1096, 1098, 1084, 1085})
        EXPECT_TRUE(page->control(id)->isHidden()) << id;
    EXPECT_FALSE(page->control(1109)->isHidden());

    // A new page is built because a hidden row stays hidden; applying the full flags to the old
    // page would not bring the rows back.
    Build();
    FeatureFlags all;
    all.injWarm = all.accEnrich = all.mapFix = true;
    page->ApplyFeatureFlags(all);
    for (int id : {1106, 1094, 1096, 1098, 1085}) EXPECT_FALSE(page->control(id)->isHidden()) << id;
    EXPECT_TRUE(page->control(1104)->isHidden()) << "the idle and driving correction is never shown";
}

// Expected state of the optional controls for one reply length of record D. The acceleration and
// asynchronous rows are disabled when unsupported, whereas rail heating is hidden.
struct RecordDLengthCase {
    std::size_t length;
    bool accelAndAsyncEnabled;
    bool railHeatingHidden;
};

class RecordDLength : public PageFixture, public testing::WithParamInterface<RecordDLengthCase> {};

TEST_P(RecordDLength, DecidesWhichOptionalControlsAreUsable) {
    sim::EcuOptions options;
    options.recordDLength = GetParam().length;
    Build(options);
    // All three flags are on, so whatever is hidden or disabled afterwards comes from the reply
    // length alone.
    FeatureFlags all;
    all.injWarm = all.accEnrich = all.mapFix = true;
    page->ApplyFeatureFlags(all);
    Open();
    ASSERT_TRUE(timers->RunUntil([&] { return session->synchronised(); }, 10'000));
    for (int id : {1094, 1095, 1096, 1108, 1110, 1111, 1109}) {
        EXPECT_EQ(page->control(id)->isEnabled(), GetParam().accelAndAsyncEnabled) << id;
        EXPECT_FALSE(page->control(id)->isHidden()) << id;
    }
    EXPECT_EQ(page->control(1106)->isHidden(), GetParam().railHeatingHidden);
}

// The limits lie next to each other: 19 bytes enable the acceleration and asynchronous rows, while
// rail heating needs 20. The cases 18, 19 and 20 stand on both sides of each limit.
INSTANTIATE_TEST_SUITE_P(Lengths, RecordDLength,
                         testing::Values(RecordDLengthCase{14, false, true},
                                         RecordDLengthCase{18, false, true},
                                         RecordDLengthCase{19, true, true},
                                         RecordDLengthCase{20, true, false},
                                         RecordDLengthCase{22, true, false}));

TEST_F(ParameterPage, GasSensorInTheLiveDataEnablesThePressureRows) {
    sim::EcuOptions options;
    options.gasSensorPresent = false;
    Connect(options);
    // The sensor's absence is known only from the live data, so at least one live reading has to
    // be shown before the rows are checked.
    ASSERT_TRUE(timers->RunUntil([&] { return view.liveDataShown > 0; }, 2000));
    const int sensorRows[] = {1075, 1080, 1044, 1076, 1081, 1053, 1087, 1079, 1089,
                              1077, 1078, 1090, 1083, 1091, 1098, 1084, 1085};
    for (int id : sensorRows) EXPECT_FALSE(page->control(id)->isEnabled()) << id;
    EXPECT_TRUE(page->control(1100)->isEnabled());
    // With a sensor present the states swap: the pressure rows become usable and the low-level
    // delay (1099, 1100) is disabled.
    page->ApplyGasSensorState(true);
    for (int id : sensorRows) EXPECT_TRUE(page->control(id)->isEnabled()) << id;
    EXPECT_FALSE(page->control(1099)->isEnabled());
    EXPECT_FALSE(page->control(1100)->isEnabled());
}

TEST_F(ParameterPage, CalibrationTableStateDecidesTheCorrectionRatioControls) {
    Build();
    // Three states are tried in turn: (true, false) disables the correction ratio and the idle and
    // driving correction, (false, false) enables both, and (false, true) disables only the latter.
    // The middle step leaves everything enabled, so the last one has to do the disabling itself.
    page->ApplyMapTableState(true, false);
    for (int id : {1066, 1019, 1021, 1102, 1105, 1103, 1104})
        EXPECT_FALSE(page->control(id)->isEnabled()) << id;
    page->ApplyMapTableState(false, false);
    for (int id : {1066, 1019, 1021, 1102, 1105, 1103, 1104})
        EXPECT_TRUE(page->control(id)->isEnabled()) << id;
    page->ApplyMapTableState(false, true);
    for (int id : {1066, 1021, 1102}) EXPECT_TRUE(page->control(id)->isEnabled()) << id;
    for (int id : {1105, 1104}) EXPECT_FALSE(page->control(id)->isEnabled()) << id;
}

TEST_F(ParameterPage, CorrectionRatioCarriesTheUnusedIdleDriveCorrectionAlongWithoutStoringIt) {
    Connect();  // the factory's idle and driving correction is 0
    Spin(1021)->setValue(130);
    // The spin moves along with the ratio, but the stored 0 means not used and must stay, so here
    // display and record differ.
    EXPECT_EQ(Spin(1104)->value(), 130);
    EXPECT_EQ(workD().Get(RecordD::idleDriveCorrection), 0);
    EXPECT_EQ(workA().Get(RecordA::correctionRatio), 130);
}

TEST_F(ParameterPage, InitialControlsAreThoseOfTheTemplate) {
    Build();
    EXPECT_EQ(List(1011)->currentIndex(), 1);
    EXPECT_EQ(List(1040)->currentIndex(), 2);
    EXPECT_EQ(List(1015)->currentText(), QStringLiteral("30"));
    EXPECT_EQ(List(1016)->currentText(), QStringLiteral("1500"));
    // Thirty entries of 5 units starting at 30 end at 175, which is 3500 rpm.
    EXPECT_EQ(List(1016)->count(), 30);
    EXPECT_EQ(List(1100)->count(), 26);
    EXPECT_EQ(List(1100)->itemText(25), QStringLiteral("1200"));
    EXPECT_TRUE(Button(1014)->isChecked());
    EXPECT_TRUE(Button(1026)->isChecked());
    EXPECT_TRUE(Button(1042)->isChecked());
    // Positions are in the spin's own units: the level voltages step by 5, which is 0.1 V as 50
    // shows 1.0, and pressures step by 1, which is 0.01 as 100 shows 1,00.
    const struct {
        int spin;
        int minimum, maximum, step, position;
        const char* shown;
    } spins[] = {
        {1020, 0, 5000, 100, 0, "0"},   {1093, 0, 5000, 20, 200, "200"}, {1044, 60, 255, 1, 100, "1,00"},
        {1053, 0, 255, 1, 60, "0,60"},  {1089, 0, 5000, 20, 300, "300"}, {1021, 50, 200, 1, 100, "100"},
        {1023, -50, 50, 1, 0, "0"},     {1025, 0, 40, 1, 10, "1.0"},     {1109, 0, 30, 1, 0, "0"},
        {1039, 0, 3000, 20, 0, "0"},    {1096, 0, 20, 1, 20, "20"},      {1031, 0, 250, 5, 50, "1.0"},
        {1037, 0, 250, 5, 200, "4.0"},  {1091, -20, 15, 1, 0, "0"},      {1085, 50, 200, 1, 100, "100"},
        {1104, 50, 200, 1, 100, "100"},
    };
    for (const auto& s : spins) {
        SCOPED_TRACE(s.spin);
        EXPECT_EQ(Spin(s.spin)->minimum(), s.minimum);
        EXPECT_EQ(Spin(s.spin)->maximum(), s.maximum);
        EXPECT_EQ(Spin(s.spin)->singleStep(), s.step);
        EXPECT_EQ(Spin(s.spin)->value(), s.position);
        EXPECT_EQ(Spin(s.spin)->text().toStdString(), s.shown);
    }
    // The comparison is between pointers: looking up the number of a display, or of the third part
    // 1018, returns the very same object as the spin.
    EXPECT_EQ(page->control(1082), page->control(1020)) << "a display and its spin are one control";
    EXPECT_EQ(page->control(1018), page->control(1020));
}

}  // namespace
}  // namespace k42::test
