/*
 * Steps the smart calibration stage machine by hand, one tick at a time, and checks what each step
 * leaves behind. A test fills the inputs, may jump straight to a stage with the setters, and calls
 * Tick, which reads the inputs and the ECU's table and changes the working sections. Results are
 * then read from three places: the stage machine's own getters, the working table and records, and
 * the recording view. State carries over between ticks, so countdowns, sample counts and the
 * filtered trim depend on the order of calls within a test. The last two tests check the pure
 * helpers for range progress and engine state text.
 */
#include "calib/smart_calibration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/manual_clock.hpp"

namespace k42 {
namespace {

namespace msg = smart_message;

class RecordingSmartView final : public SmartView {
  public:
    // Keeps the whole sequence, not just the latest key, so a test can also show that a tick sent
    // no message by comparing the size before and after.
    void ShowSmartMessage(int key, int value) override { messages.push_back({key, value}); }
    void ShowObdValues(int, const std::string& state, int, int, bool isStale) override {
        engineState = state;
        stale = isStale;
    }
    void ShowLearning(int, int, int, int) override { ++learningShown; }
    void ShowRangeProgress(int low, int middle, int high) override { progress = {low, middle, high}; }

    // Gives 0 before the first message, so a check against a real key fails instead of reading an
    // empty vector.
    int LastMessage() const { return messages.empty() ? 0 : messages.back().first; }

    std::vector<std::pair<int, int>> messages;
    std::string engineState;
    bool stale = false;
    int learningShown = 0;
    std::array<int, 3> progress{};
};

class SmartTick : public ::testing::Test {
  protected:
    // The starting point lets learning run: both tables are equal, 0x02 is the closed loop status
    // and 0x80 marks running on gas. Tests take one of these away to show that the stage machine
    // then waits.
    SmartTick() {
        ecuMap = DefaultMapTable();
        work.map = DefaultMapTable();
        in.obd.fuelStatus = 0x02;
        in.statusBits = 0x80;
    }

    SmartCalibration::TickResult Tick() { return smart.Tick(in, ecuMap, work); }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Tick();
    }
    // Enters cell learning directly with every trim marked as not visited. The filtered trim, last
    // cell, countdown and table keep their values, so a test that loops over cases must set those
    // it depends on.
    void InLearning(int speed, int time) {
        smart.SetStage(0x40);
        for (auto& column : smart.cellTrim()) column.fill(SmartCalibration::kNotVisited);
        in.speed = speed;
        in.time = time;
    }
    // Takes indexes from 0, as the stage machine's column and row do, while the table's own cell
    // and setCell count from 1. Cell(3, 3) is therefore map.cell(4, 4).
    int Cell(int column, int row) const { return work.map.cell(column + 1, row + 1); }

    RecordingSmartView view;
    // Nothing is published here; the OBD values a test wants go in through in.obd and in.obdStale.
    ObdData obd;
    sim::ManualClock clock;
    // Must stay below view, obd and clock: members are constructed in order of declaration, and
    // this one is handed references to those three.
    SmartCalibration smart{view, obd, clock};
    SmartInputs in;
    MapTable ecuMap;
    EcuSections work;
};

TEST_F(SmartTick, EngineOffKeepsWaitingUntilItHasRunThreeSeconds) {
    smart.Start();
    Tick();
    EXPECT_EQ(smart.stage(), 0x10);
    Ticks(10);
    EXPECT_EQ(smart.stage(), 0x10);
    EXPECT_EQ(view.LastMessage(), msg::kEngineOff);
    EXPECT_EQ(work.recordA.Get(RecordA::mapTableEnabled), 0);
    // The ten ticks with the engine off earn no credit; the count of fifteen starts only here.
    in.speed = 800;
    Ticks(14);
    EXPECT_EQ(smart.stage(), 0x10);
    Tick();  // the fifteenth tick with the engine running
    EXPECT_EQ(smart.stage(), 0x20);
}

TEST_F(SmartTick, RunningEngineLoadsTheStandardTableAndLooksAtTheSpeedSignal) {
    in.speed = 800;
    in.time = 2500;
    in.gasModeRecent = true;
    // Spoils one cell so that the comparison with the standard table below proves that the table
    // was really loaded, not merely left as the fixture set it.
    work.map.setCell(1, 1, 10);
    smart.Start();
    Tick();
    EXPECT_EQ(smart.stage(), 0x20);
    EXPECT_TRUE(Tick().switchFuel);
    EXPECT_EQ(smart.stage(), 0x21);
    EXPECT_EQ(work.map, DefaultMapTable());
    EXPECT_EQ(work.recordA.Get(RecordA::mapTableEnabled), 1);
    EXPECT_EQ(work.recordA.Get(RecordA::correctionOffset), 100);
    EXPECT_EQ(work.recordD.Get(RecordD::rpmFromSensor), 1);
    EXPECT_EQ(view.LastMessage(), msg::kSpeedSignal);
    Ticks(17);
    EXPECT_EQ(smart.stage(), 0x21);
    Tick();
    EXPECT_EQ(smart.stage(), 0x23);
    EXPECT_EQ(work.recordD.Get(RecordD::rpmSignalType), 2);
}

TEST_F(SmartTick, NoSpeedSignalWithInjectionChoosesTheInjectorSignal) {
    smart.SetStage(0x21);
    in.speed = 50;
    in.time = 3000;
    // A value other than 0, so the 0 expected after the tick must have been written by it.
    work.recordA.Set(RecordA::petrolInjectionMode, 2);
    Tick();
    EXPECT_EQ(smart.stage(), 0x22);
    EXPECT_EQ(work.recordD.Get(RecordD::rpmFromSensor), 0);
    EXPECT_EQ(work.recordA.Get(RecordA::petrolInjectionMode), 0);
    EXPECT_EQ(smart.countdown(), 5);
}

TEST_F(SmartTick, SpeedRatioSetsTheSignalSettings) {
    struct Case {
        std::uint8_t stage;
        int speed, obdRpm;
        int expected;  // petrolInjectionMode at 0x22, rpmSignalType at 0x23
    };
    // The same ratio of measured speed to OBD speed gives different codes in the two stages. A
    // ratio of 2 gives 1 in both, but a ratio of 1 gives 0 at stage 0x22 and 2 at 0x23, and a
    // ratio of 5 gives 2 and 0.
    for (const Case c : {Case{0x22, 1600, 800, 1}, Case{0x22, 800, 800, 0}, Case{0x22, 2500, 500, 2},
                         Case{0x23, 1600, 800, 1}, Case{0x23, 800, 800, 2}, Case{0x23, 2500, 500, 0}}) {
        smart.SetStage(c.stage);
        // With one count left, the next tick makes the decision.
        smart.SetCountdown(1);
        in.speed = c.speed;
        in.obd.engineRpm = c.obdRpm;
        Tick();
        EXPECT_EQ(smart.stage(), 0x30) << c.speed << " / " << c.obdRpm;
        const auto value = c.stage == 0x22 ? work.recordA.Get(RecordA::petrolInjectionMode)
                                           : work.recordD.Get(RecordD::rpmSignalType);
        EXPECT_EQ(value, c.expected) << c.speed << " / " << c.obdRpm;
        EXPECT_EQ(smart.countdown(), 3);
    }
}

// The speed signal is looked at only at idle; meanwhile the fitter is told to let the engine idle.
TEST_F(SmartTick, ObdSpeedOutsideItsWindowOrStaleOnlyRestartsTheCountdown) {
    struct Case {
        int rpm;
        int message;
    };
    for (const Case c : {Case{1000, msg::kBackToIdle}, Case{3000, msg::kBackToIdle}, Case{300, msg::kEngineOff},
                         Case{0, msg::kEngineOff}}) {
        smart.SetStage(0x22);
        // One count before the decision: with an OBD speed of 800 this tick would go on to 0x30,
        // so staying at 0x22 with the countdown back at 5 is due to the OBD speed alone.
        smart.SetCountdown(1);
        in.speed = 1600;
        in.obd.engineRpm = c.rpm;
        Tick();
        EXPECT_EQ(smart.stage(), 0x22) << c.rpm;
        EXPECT_EQ(smart.countdown(), 5) << c.rpm;
        EXPECT_EQ(view.LastMessage(), c.message) << c.rpm;
    }
    in.obd.engineRpm = 800;
    Tick();
    EXPECT_EQ(view.LastMessage(), msg::kSpeedSignal) << "back at idle: the preparation goes on";
    smart.SetCountdown(1);
    in.obdStale = true;
    // The last message would look the same if it were sent again, so the number of messages is
    // compared instead.
    const std::size_t shown = view.messages.size();
    Tick();
    EXPECT_EQ(smart.stage(), 0x22);
    EXPECT_TRUE(view.stale);
    EXPECT_EQ(view.messages.size(), shown) << "stale values say nothing about the engine";
}

TEST_F(SmartTick, ReducerWarmUpThenIdleAndPetrolAverages) {
    smart.SetStage(0x30);
    in.obd.coolantTemp = 80;
    in.reducerTemp = 30;
    Tick();
    EXPECT_EQ(view.LastMessage(), msg::kReducerWarming);
    EXPECT_EQ(smart.warmupTicks(), 1);
    in.reducerTemp = 55;
    Tick();
    EXPECT_EQ(smart.stage(), 0x31);

    in.speed = 800;
    // Sixteen samples make an average. The sum is 16 * 2000 + (0 + 1 + ... + 15) = 32120, and
    // 32120 / 16 = 2007.5 is cut to 2007.
    for (int i = 0; i < 16; ++i) {
        in.time = 2000 + i;  // sum 32120, average 2007
        Tick();
    }
    EXPECT_EQ(smart.stage(), 0x32);
    EXPECT_EQ(smart.idleAvg(), 2007);
    EXPECT_EQ(smart.countdown(), 5);

    // Below the speed window the countdown is held at 5 and the fitter is asked to speed up, so no
    // petrol samples are taken yet.
    in.speed = 2000;
    Ticks(5);
    EXPECT_EQ(view.LastMessage(), msg::kSpeedUp);
    EXPECT_EQ(smart.countdown(), 5);
    Ticks(1);
    in.speed = 3000;
    in.time = 4000;
    int ticks = 0;
    SmartCalibration::TickResult result;
    // The limit of 40 ends the loop if the stage never changes. The result kept is that of the
    // tick that left 0x32, which is the one that must ask for the change of fuel.
    while (smart.stage() == 0x32 && ticks < 40) {
        result = Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 3 + 16);  // the countdown runs out, then 16 samples
    EXPECT_TRUE(result.switchFuel);
    EXPECT_EQ(smart.petrolAvg(), 4000);
    EXPECT_EQ(smart.stage(), 0x33);
}

TEST_F(SmartTick, GasAverageFarBelowPetrolShiftsTheTableDownBy18) {
    smart.SetStage(0x33);
    smart.SetAverages(2000, 4000);
    work.recordA.Set(RecordA::correctionOffset, 100);
    // Low enough to meet the floor: 40 - 18 = 22, which is held at 30, while the cells checked
    // after it take the full 18.
    work.map.setCell(1, 1, 40);
    in.speed = 3000;
    in.time = 2900;  // d = 1100
    Ticks(16);
    EXPECT_EQ(smart.stage(), 0x33);
    EXPECT_EQ(Cell(0, 0), 30);
    EXPECT_EQ(Cell(0, 1), 134 - 18);
    EXPECT_EQ(Cell(11, 11), 126 - 18);
    EXPECT_EQ(work.recordA.Get(RecordA::correctionOffset), 70);
    EXPECT_EQ(smart.shiftRemainder(), 0);
    EXPECT_EQ(smart.countdown(), 15);

    in.time = 3800;  // d = 200: within the last threshold
    // After a shift, 15 ticks pass before sampling starts again, then 16 fresh samples are
    // averaged. Now 4000 - 3800 = 200 is close enough to go on to idle on gas.
    Ticks(15 + 16);
    EXPECT_EQ(smart.stage(), 0x34);
    EXPECT_EQ(view.LastMessage(), msg::kGasIdleSampling);
}

TEST_F(SmartTick, WithoutGasTheGasStagesWait) {
    smart.SetStage(0x33);
    // Speed stays inside the sampling window, so the missing gas status is the only thing that
    // holds the stage back.
    in.statusBits = 0;
    in.speed = 3000;
    Ticks(20);
    EXPECT_EQ(smart.sampleCount(), 0);
    EXPECT_EQ(view.LastMessage(), msg::kNotOnGas);
}

// A table shift moves the correction offset the same way, but in coarser steps: 5 down takes 10
// off and leaves a remainder of 1, and 5 up brings both back to where they were. Without the
// remainder, repeated small shifts would let the offset drift away from the table.
TEST_F(SmartTick, ShiftRemainderCarriesIntoTheCorrectionOffset) {
    work.recordA.Set(RecordA::correctionOffset, 100);
    smart.ShiftMapDown(5, work);
    EXPECT_EQ(smart.shiftRemainder(), 1);
    EXPECT_EQ(work.recordA.Get(RecordA::correctionOffset), 90);
    smart.ShiftMapUp(5, work);
    EXPECT_EQ(smart.shiftRemainder(), 0);
    EXPECT_EQ(work.recordA.Get(RecordA::correctionOffset), 100);

    // Starts 5 short of each limit, so a shift of 30 would pass it; the offset is held within -500
    // to 500. Cells have their own ceiling: 250 + 10 is held at 255.
    work.recordA.Set(RecordA::correctionOffset, -495);
    smart.ShiftMapDown(30, work);
    EXPECT_EQ(work.recordA.Get(RecordA::correctionOffset), -500);
    work.recordA.Set(RecordA::correctionOffset, 495);
    smart.ShiftMapUp(30, work);
    EXPECT_EQ(work.recordA.Get(RecordA::correctionOffset), 500);
    work.map.setCell(3, 3, 250);
    smart.ShiftMapUp(10, work);
    EXPECT_EQ(work.map.cell(3, 3), 255);
}

TEST_F(SmartTick, IdleAgreementStartsCellLearning) {
    smart.SetStage(0x34);
    smart.SetAverages(2000, 4000);
    in.speed = 800;
    in.time = 2100;  // g >= idleAvg and d = -100
    Ticks(16);
    EXPECT_EQ(smart.stage(), 0x40);
    EXPECT_EQ(smart.messageHold(), 20);
    EXPECT_EQ(smart.cellTrim()[5][7], SmartCalibration::kNotVisited);
    EXPECT_EQ(view.LastMessage(), msg::kCellLearning);

    smart.SetStage(0x34);
    in.time = 2600;  // d = -600: up by 5
    // Clears any wait left from the first half, so that sixteen ticks are again exactly one
    // average.
    smart.SetCountdown(0);
    const int before = Cell(4, 4);
    Ticks(16);
    EXPECT_EQ(smart.stage(), 0x34);
    EXPECT_EQ(Cell(4, 4), before + 5);
}

TEST_F(SmartTick, SteadySmallTrimsSettleAtMinus796AndLowerTwoCellsByOne) {
    InLearning(2000, 4000);  // column 3 (1750 .. 2249 rpm), time index 4: rows 3 and 4
    in.obd.shortTrim = -5;
    in.obd.longTrim = -3;
    const int row3 = Cell(3, 3), row4 = Cell(3, 4), other = Cell(3, 5);
    // The trims add up to -8 %, or -800 in hundredths, and the filter comes to rest 4 short of
    // that, at -796. The bound of 60 ticks keeps a filter that settles elsewhere from looping for
    // ever.
    for (int i = 0; i < 60 && smart.filteredTrim() != -796; ++i) Tick();
    EXPECT_EQ(smart.filteredTrim(), -796);
    Ticks(10);
    EXPECT_EQ(smart.curCol(), 3);
    EXPECT_EQ(smart.curRow(), 4);
    EXPECT_LT(Cell(3, 3), row3);
    // A petrol time lies between two rows of the table, so both get the same correction. Only the
    // trim of the time index itself, 4, is recorded below.
    EXPECT_EQ(row3 - Cell(3, 3), row4 - Cell(3, 4));
    EXPECT_EQ(Cell(3, 5), other);
    EXPECT_EQ(smart.cellTrim()[3][4], -796);
}

// A sum of 10 + 6 = 16 % is taken over by the filter in a single tick instead of being approached
// slowly. The first correction follows seven ticks later, and the next one waits for a countdown
// of 15.
TEST_F(SmartTick, LargeTrimJumpsTheFilterAndRaisesCellsBy8) {
    InLearning(2000, 4000);
    in.obd.shortTrim = 10;
    in.obd.longTrim = 6;
    Tick();
    EXPECT_EQ(smart.filteredTrim(), 1600);
    EXPECT_EQ(smart.countdown(), 7);
    const int before = Cell(3, 4);
    Ticks(7);
    EXPECT_EQ(Cell(3, 4), before + 8);
    EXPECT_EQ(smart.countdown(), 15);
}

TEST_F(SmartTick, CellLimits30And255) {
    struct Case {
        int trim;
        int cell;
        int expected;
    };
    // The step grows with the trim: 16 % moves a cell by 8, so 39 becomes 31, while 36 - 8 = 28 is
    // held at 30 and 250 + 8 = 258 at 255. Cells already at a limit stay there.
    for (const Case c : {Case{-16, 36, 30}, Case{-16, 39, 31}, Case{-10, 34, 30}, Case{-4, 30, 30},
                         Case{-4, 31, 30}, Case{16, 250, 255}, Case{10, 253, 255}, Case{4, 255, 255}}) {
        InLearning(2000, 4000);
        work.map.setCell(4, 4, static_cast<std::uint8_t>(c.cell));
        // The filter already holds the value that the OBD trims give, and the last cell is the one
        // being driven, so with a countdown of 1 a single tick makes the correction.
        smart.SetFilteredTrim(c.trim * 100);
        smart.SetLastCell(3, 4);
        in.obd.shortTrim = static_cast<std::int8_t>(c.trim);
        in.obd.longTrim = 0;
        smart.SetCountdown(1);
        Tick();
        EXPECT_EQ(Cell(3, 3), c.expected) << c.trim << " on " << c.cell;
    }
}

// Twelve rows make thirteen time indexes, 0 to 12, and index n corrects rows n - 1 and n. At the
// ends one of the two does not exist: index 12 corrects row 11 alone and index 0 corrects row 0
// alone.
TEST_F(SmartTick, RowsAtTheAxisEnds) {
    struct Case {
        int time;
        int row;         // time index
        int changedRow;  // the one row corrected
        int untouchedRow;
    };
    for (const Case c : {Case{18000, 12, 11, 10}, Case{30000, 12, 11, 10}, Case{1500, 0, 0, 1}}) {
        work.map = DefaultMapTable();
        InLearning(2000, c.time);
        smart.SetFilteredTrim(1600);
        smart.SetLastCell(3, c.row);
        in.obd.shortTrim = 16;
        smart.SetCountdown(1);
        Tick();
        EXPECT_EQ(smart.curRow(), c.row);
        EXPECT_EQ(Cell(3, c.changedRow), DefaultMapTable().cell(4, c.changedRow + 1) + 8) << c.time;
        EXPECT_EQ(Cell(3, c.untouchedRow), DefaultMapTable().cell(4, c.untouchedRow + 1)) << c.time;
    }
}

// Axes read from an ECU may be flat or full of extreme values, so the search for a column and row
// must end inside the table even when no axis point fits. Columns run from 0 to 11, but time
// indexes run to 12.
TEST_F(SmartTick, IndexesStayInsideTheTablesWhateverTheAxes) {
    struct Case {
        const char* what;
        std::uint8_t rpmFill;
        std::uint16_t timeFill;
        int speed, time;
    };
    for (const Case c : {Case{"axes all zero", 0, 0, 65535, 65535}, Case{"axes all 255", 255, 65535, 1000, 0},
                         Case{"speed beyond the last point", 60, 18000, 65535, 65535}}) {
        for (std::size_t i = 0; i < 12; ++i) {
            ecuMap.setRpmAxis(i, c.rpmFill);
            ecuMap.setTimeAxis(i, c.timeFill);
        }
        InLearning(c.speed, c.time);
        smart.SetFilteredTrim(1600);
        in.obd.shortTrim = 16;
        // Long enough for several corrections, so cells are also written with the indexes found on
        // these axes.
        for (int i = 0; i < 40; ++i) Tick();
        EXPECT_GE(smart.curCol(), 0) << c.what;
        EXPECT_LE(smart.curCol(), 11) << c.what;
        EXPECT_GE(smart.curRow(), 0) << c.what;
        EXPECT_LE(smart.curRow(), 12) << c.what;
    }
    EXPECT_EQ(SmartCalibration::SpeedColumn(DefaultMapTable(), 0), 0);
    // The border falls at the column's lower edge: with column 3 starting at 1750 and columns 500
    // rpm wide, column 11 starts at 1750 + 8 * 500 = 5750.
    EXPECT_EQ(SmartCalibration::SpeedColumn(DefaultMapTable(), 5749), 10);
    EXPECT_EQ(SmartCalibration::SpeedColumn(DefaultMapTable(), 5750), 11);
}

TEST_F(SmartTick, StaleObdValuesPauseLearning) {
    InLearning(2000, 4000);
    in.obd.shortTrim = 16;
    smart.SetFilteredTrim(1600);
    smart.SetLastCell(3, 4);
    in.obdStale = true;
    const auto before = work.map;
    // Twice the longest countdown between corrections, so an unchanged table means that learning
    // paused and not that a correction was still due.
    Ticks(30);
    EXPECT_EQ(work.map, before);
    EXPECT_EQ(smart.filteredTrim(), 1600);
    EXPECT_EQ(smart.cellTrim()[3][4], SmartCalibration::kNotVisited);
    EXPECT_TRUE(view.stale);
    in.obdStale = false;
    Ticks(8);
    EXPECT_NE(work.map, before);
}

TEST_F(SmartTick, LearningWaitsOutsideClosedLoopAndBelow1000) {
    InLearning(900, 5000);
    in.obd.shortTrim = 16;
    Ticks(30);
    EXPECT_EQ(work.map, DefaultMapTable());
    // Lifts the speed condition and breaks the closed loop one instead, so each is shown to stop
    // learning on its own.
    in.speed = 2000;
    in.obd.fuelStatus = 0x04;
    Ticks(30);
    EXPECT_EQ(work.map, DefaultMapTable());
    in.obd.fuelStatus = 0x10;  // closed loop with a fault still learns
    Ticks(10);
    EXPECT_NE(work.map, DefaultMapTable());
}

// A range is two speed columns of 12 rows, 24 cells. Up to 13 visited cells the good ones are
// counted against all 24, so 12 good give 50; from 14 on they are counted against the visited
// ones, so 12 of 14 give 85, cut from 85.7. This keeps a few good cells from showing a high
// percentage early.
TEST(RangeProgress, PercentOfVisitedOrOfAll) {
    struct Case {
        int visited, good, percent;
    };
    for (const Case c :
         {Case{13, 12, 50}, Case{14, 12, 85}, Case{20, 12, 60}, Case{0, 0, 0}, Case{24, 24, 100}}) {
        SmartCalibration::CellTrims trims;
        for (auto& column : trims) column.fill(SmartCalibration::kNotVisited);
        int placed = 0;
        for (int column = 2; column <= 3; ++column)
            for (int row = 0; row < 12; ++row, ++placed)
                if (placed < c.visited) trims[column][row] = placed < c.good ? 299 : -300;
        // Were this cell counted, the first case would become 13 good of 14 visited and give 92
        // instead of 50.
        trims[2][12] = 0;  // the thirteenth time index is not part of a range
        EXPECT_EQ(SmartCalibration::RangeProgress(trims, 2), c.percent) << c.visited << " visited";
    }
}

// Of these states, learning accepts the two closed loop ones, 0x02 and 0x10. A status with no bit
// set gives dashes rather than an empty text.
TEST(EngineState, TextOfTheFuelStatus) {
    EXPECT_EQ(EngineStateText(0x01), "OL");
    EXPECT_EQ(EngineStateText(0x02), "CL");
    EXPECT_EQ(EngineStateText(0x04), "OL-Drive");
    EXPECT_EQ(EngineStateText(0x08), "OL-Fault");
    EXPECT_EQ(EngineStateText(0x10), "CL-Fault");
    EXPECT_EQ(EngineStateText(0x00), "--");
}

}  // namespace
}  // namespace k42
