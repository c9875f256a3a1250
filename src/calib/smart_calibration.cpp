/*
 * Tunes the gas table as a state machine, one step per supervisor tick. The high digit of stage_
 * is the phase and the low digit its step: wait for the engine, find the speed signal, shift the
 * whole table until injection times on gas match those on petrol, then correct single cells from
 * the fuel trims. Live data and one adapter snapshot go in; changes go to the work image, and a
 * fuel switch is handed back and sent after the tick. The stages share countdown_, both for
 * settling and for pacing messages.
 */
#include "calib/smart_calibration.hpp"

#include <algorithm>

#include "link/clock.hpp"
#include "link/link_session.hpp"

namespace k42 {
namespace {

namespace msg = smart_message;

constexpr std::uint8_t kStatusOnGas = 0x80;
constexpr std::uint8_t kFuelSwitchCommand = 0xF2;
// Indexed by the phase digit of stage_: phase 3 goes up to step 4, so 0x34 is valid while Tick
// turns 0x35 back into 0x30.
constexpr int kLastStep[5] = {0, 0, 3, 4, 0};  // phases 0x00 .. 0x40
constexpr int kWarmupTickLimit = 1200;
constexpr int kOffsetStep = 10;
constexpr int kOffsetLimit = 500;
constexpr int kRemainderSpan = 6;
constexpr std::uint8_t kClosedLoopBits = 0x02 | 0x10;

// Both values must be low, so an engine that injects while its speed is not yet read does not
// count as stopped.
bool EngineStopped(const SmartInputs& in) {
    return in.speed <= 300 && in.time <= 1000;
}
bool InPetrolWindow(int speed) {
    return speed > 2500 && speed < 3500;
}

std::uint8_t ClampCell(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

std::string EngineStateText(std::uint8_t fuelStatus) {
    if (fuelStatus & 0x01) return "OL";
    if (fuelStatus & 0x02) return "CL";
    if (fuelStatus & 0x04) return "OL-Drive";
    if (fuelStatus & 0x08) return "OL-Fault";
    if (fuelStatus & 0x10) return "CL-Fault";
    return "--";
}

SmartCalibration::SmartCalibration(SmartView& view, const ObdData& obd, Clock& clock)
    : view_(view), obd_(obd), clock_(clock) {}

void SmartCalibration::Start() {
    stage_ = 0;
    active_ = true;
}

void SmartCalibration::OnSupervisorTick(LinkSession& session) {
    if (!active_) return;
    SmartInputs in;
    const LiveData& live = session.liveData();
    in.speed = live.engineSpeed;
    in.time = live.petrolTime[0];
    in.reducerTemp = live.reducerTemp;
    in.statusBits = live.statusBits;
    in.gasModeRecent = session.gasModeRecent();
    in.obd = obd_.Snapshot();
    in.obdStale = in.obd.Stale(clock_.TickMs());
    const TickResult result = Tick(in, session.ecuImage().map, session.workImage());
    if (result.switchFuel) session.SendCommand(std::array{kFuelSwitchCommand});
}

SmartCalibration::TickResult SmartCalibration::Tick(const SmartInputs& in, const MapTable& ecuMap,
                                                    EcuSections& work) {
    TickResult result;
    // Counted once per tick before the stage runs: a stage that sets 5 finds 0 five ticks later.
    if (countdown_ > 0) --countdown_;
    if (stage_ > 0x4F) stage_ = 0;
    if ((stage_ & 0x0F) > kLastStep[stage_ >> 4]) stage_ &= 0xF0;
    switch (stage_ & 0xF0) {
        case 0x00:
        case 0x10:
            WaitForEngine(in);
            break;
        case 0x20:
            DetectSpeedSignal(in, work, result);
            break;
        case 0x30:
            AdjustWholeTable(in, work, result);
            break;
        default:
            LearnCells(in, ecuMap, work);
            break;
    }
    view_.ShowObdValues(in.obd.engineRpm, EngineStateText(in.obd.fuelStatus), in.obd.shortTrim,
                        in.obd.longTrim, in.obdStale);
    view_.ShowRangeProgress(rangeProgress_[0], rangeProgress_[1], rangeProgress_[2]);
    return result;
}

void SmartCalibration::WaitForEngine(const SmartInputs& in) {
    if (stage_ == 0x00) {
        rangeProgress_ = {};
        stage_ = EngineStopped(in) ? 0x10 : 0x20;
        return;
    }
    view_.ShowSmartMessage(msg::kEngineOff, 0);
    // Each stopped tick restarts the 15, so the engine must run for 15 ticks in a row before
    // detection starts.
    if (EngineStopped(in))
        countdown_ = 15;
    else if (countdown_ == 0)
        stage_ = 0x20;
}

void SmartCalibration::DetectSpeedSignal(const SmartInputs& in, EcuSections& work, TickResult& result) {
    RecordA& a = work.recordA;
    RecordD& d = work.recordD;
    switch (stage_) {
        case 0x20:
            a.Set(RecordA::mapTableEnabled, 1);
            d.Set(RecordD::rpmFromSensor, 1);
            a.Set(RecordA::correctionOffset, 100);
            if (in.gasModeRecent) result.switchFuel = true;
            work.map = DefaultMapTable();
            shiftRemainder_ = 0;
            countdown_ = 18;
            stage_ = 0x21;
            view_.ShowSmartMessage(msg::kSpeedSignal, 0);
            break;
        case 0x21:
            if (countdown_ != 0) break;
            // Injection time above 1000 with a speed below 100 means the engine runs but the
            // sensor setting shows no speed, so the injection pulses are tried instead; otherwise
            // the signal type starts at 2.
            if (in.time > 1000 && in.speed < 100) {
                d.Set(RecordD::rpmFromSensor, 0);
                a.Set(RecordA::petrolInjectionMode, 0);
                stage_ = 0x22;
            } else {
                d.Set(RecordD::rpmSignalType, 2);
                stage_ = 0x23;
            }
            countdown_ = 5;
            break;
        default: {  // 0x22 injection-pulse speed signal, 0x23 ignition or sensor signal
            const std::int32_t obdRpm = in.obd.engineRpm;
            // Stale values are the adapter's silence, not the engine's speed.
            if (in.obdStale || obdRpm < 301 || obdRpm > 999) {
                // The speed signal is measured at idle only: the fitter is told what the wait is for.
                if (!in.obdStale) view_.ShowSmartMessage(obdRpm > 999 ? msg::kBackToIdle : msg::kEngineOff, 0);
                countdown_ = 5;
                break;
            }
            view_.ShowSmartMessage(msg::kSpeedSignal, 0);
            if (countdown_ != 0) break;
            // The range check above keeps the divisor between 301 and 999. Doubling keeps halves
            // in whole numbers: ECU speed 1600 against 800 gives x = 4, which selects 1 in either
            // branch. Below 3 the ratio is under 1.5 and the value set at 0x21 stays; above 4 it
            // is 2.5 or more. The two settings count in opposite directions, so the branches
            // mirror each other.
            const std::int32_t x = 2 * in.speed / obdRpm;
            if (stage_ == 0x22)
                a.Set(RecordA::petrolInjectionMode, static_cast<std::uint8_t>(x < 3 ? 0 : x <= 4 ? 1 : 2));
            else
                d.Set(RecordD::rpmSignalType, static_cast<std::uint8_t>(x < 3 ? 2 : x <= 4 ? 1 : 0));
            countdown_ = 3;
            warmupTicks_ = 0;
            stage_ = 0x30;
            break;
        }
    }
}

// Adds one reading per tick once countdown_ has run out, and returns true with the average on the
// last one, after which collecting starts anew. The shift by 4 divides by 16, so it is a mean only
// while kSampleCount is 16.
bool SmartCalibration::Sample(int time, std::int32_t& average) {
    if (countdown_ != 0) return false;
    if (sampleCount_ < 0 || sampleCount_ >= kSampleCount) sampleCount_ = 0;
    samples_[static_cast<std::size_t>(sampleCount_++)] = time;
    if (sampleCount_ < kSampleCount) return false;
    std::int32_t sum = 0;
    for (std::int32_t s : samples_) sum += s;
    average = sum >> 4;
    sampleCount_ = 0;
    return true;
}

// Thresholds must fall, as the first one exceeded decides: a difference of 700 against 2000, 1000,
// 600, 300 skips two and shifts by 10. A positive difference means the injection time fell on gas,
// so the cells are lowered. True means the table was shifted; the caller then keeps its stage and
// samples again after 15 ticks.
bool SmartCalibration::ApplyShiftRule(std::int32_t d, const std::array<int, 4>& thresholds,
                                      const std::array<int, 4>& shifts, std::size_t count,
                                      EcuSections& work) {
    const std::int32_t magnitude = d < 0 ? -d : d;
    for (std::size_t i = 0; i < count; ++i) {
        if (magnitude <= thresholds[i]) continue;
        if (d > 0)
            ShiftMapDown(shifts[i], work);
        else
            ShiftMapUp(shifts[i], work);
        countdown_ = 15;
        return true;
    }
    return false;
}

// Outside the speed window the samples start over, and the fitter is told which way to go once a second. The
// countdown restarts only when the message is shown: restarted on every tick it would never run out, and
// the message would never appear.
void SmartCalibration::ShowOutsideWindow(int speed) {
    if (countdown_ == 0) {
        view_.ShowSmartMessage(speed < 2500 ? msg::kSpeedUp : msg::kSlowDown, 0);
        countdown_ = 5;
    }
    sampleCount_ = 0;
}

// The petrol averages from 0x31 and 0x32 are the targets. 0x33 and 0x34 repeat on gas, shifting
// the table after a comparison, until the difference is within the smallest threshold in use.
void SmartCalibration::AdjustWholeTable(const SmartInputs& in, EcuSections& work, TickResult& result) {
    const bool onGas = in.statusBits & kStatusOnGas;
    std::int32_t average = 0;
    switch (stage_) {
        case 0x30:
            if (countdown_ != 0) break;
            // Nothing is sampled until the reducer reaches 50. The fitter is told of the wait only
            // when the coolant is already above 60, with the longer message after 1200 such ticks.
            if (in.obd.coolantTemp > 60 && in.reducerTemp < 50) {
                if (warmupTicks_ < kWarmupTickLimit) {
                    ++warmupTicks_;
                    view_.ShowSmartMessage(msg::kReducerWarming, 0);
                } else {
                    view_.ShowSmartMessage(msg::kReducerWarmingLong, 0);
                }
            } else if (in.reducerTemp >= 50) {
                sampleCount_ = 0;
                stage_ = 0x31;
            }
            break;
        case 0x31:
            if (in.speed >= 1000) {
                sampleCount_ = 0;
                // Re-armed on each tick at or above 1000, so sampling starts five ticks after the
                // speed drops.
                countdown_ = 5;
                view_.ShowSmartMessage(msg::kBackToIdle, 0);
                break;
            }
            if (countdown_ != 0) break;
            view_.ShowSmartMessage(msg::kIdleSampling, 0);
            if (Sample(in.time, average)) {
                idleAvg_ = average;
                stage_ = 0x32;
                countdown_ = 5;
                view_.ShowSmartMessage(msg::kPetrolSampling, 0);
            }
            break;
        case 0x32:
            if (!InPetrolWindow(in.speed)) {
                ShowOutsideWindow(in.speed);
                break;
            }
            view_.ShowSmartMessage(msg::kPetrolSampling, 0);
            if (Sample(in.time, average)) {
                petrolAvg_ = average;
                result.switchFuel = true;
                countdown_ = 5;
                stage_ = 0x33;
                view_.ShowSmartMessage(msg::kGasSampling, 0);
            }
            break;
        case 0x33:
            if (!onGas) {
                if (countdown_ == 0) view_.ShowSmartMessage(msg::kNotOnGas, 0);
                break;
            }
            if (!InPetrolWindow(in.speed)) {
                ShowOutsideWindow(in.speed);
                break;
            }
            view_.ShowSmartMessage(msg::kGasSampling, 0);
            if (Sample(in.time, average) &&
                !ApplyShiftRule(petrolAvg_ - average, {2000, 1000, 600, 300}, {30, 18, 10, 5}, 4, work)) {
                stage_ = 0x34;
                countdown_ = 5;
                view_.ShowSmartMessage(msg::kGasIdleSampling, 0);
            }
            break;
        default:  // 0x34
            if (!onGas) {
                view_.ShowSmartMessage(msg::kNotOnGas, 0);
                break;
            }
            if (in.speed >= 1000) {
                if (countdown_ == 0) {
                    view_.ShowSmartMessage(msg::kBackToIdle, 0);
                    countdown_ = 5;
                }
                sampleCount_ = 0;
                break;
            }
            view_.ShowSmartMessage(msg::kGasIdleSampling, 0);
            if (Sample(in.time, average)) {
                // Set first because ApplyShiftRule replaces it with 15 when it shifts. The count
                // of 3 leaves the fourth pair out, so a difference of 150 changes nothing and cell
                // learning starts.
                countdown_ = 3;
                if (!ApplyShiftRule(idleAvg_ - average, {800, 500, 200, 0}, {10, 5, 2, 0}, 3, work))
                    StartCellLearning(average >= idleAvg_);
            }
            break;
    }
}

// Moves the offset by 10 for each 6 units of shift and carries the rest in shiftRemainder_, kept
// within 0 to 5. From offset 100 and remainder 0, an amount of 10 goes -10, -4, 2: two steps,
// offset 80.
void SmartCalibration::ShiftMapDown(int amount, EcuSections& work) {
    int offset = work.recordA.Get(RecordA::correctionOffset);
    shiftRemainder_ -= amount;
    while (shiftRemainder_ < 0) {
        shiftRemainder_ += kRemainderSpan;
        offset = std::max(offset - kOffsetStep, -kOffsetLimit);
    }
    work.recordA.Set(RecordA::correctionOffset, static_cast<std::int16_t>(offset));
    for (std::size_t i = MapTable::kCellsOffset; i < MapTable::kSize; ++i)
        work.map.bytes[i] = ClampCell(std::max(work.map.bytes[i] - amount, static_cast<int>(kLowestCell)));
}

// Mirrors ShiftMapDown over the same remainder, so shifts that hit no limit cancel out: from
// offset 100 and remainder 0, up by 10 gives 110 and 4, and down by 10 returns to 100 and 0.
void SmartCalibration::ShiftMapUp(int amount, EcuSections& work) {
    int offset = work.recordA.Get(RecordA::correctionOffset);
    shiftRemainder_ += amount;
    while (shiftRemainder_ > kRemainderSpan - 1) {
        shiftRemainder_ -= kRemainderSpan;
        offset = std::min(offset + kOffsetStep, kOffsetLimit);
    }
    work.recordA.Set(RecordA::correctionOffset, static_cast<std::int16_t>(offset));
    for (std::size_t i = MapTable::kCellsOffset; i < MapTable::kSize; ++i)
        work.map.bytes[i] = ClampCell(work.map.bytes[i] + amount);
}

void SmartCalibration::StartCellLearning(bool holdMessage) {
    for (auto& column : cellTrim_) column.fill(kNotVisited);
    curCol_ = curRow_ = lastCol_ = lastRow_ = 0;
    filteredTrim_ = 0;
    stage_ = 0x40;
    view_.ShowSmartMessage(msg::kCellLearning, 0);
    if (holdMessage) messageHold_ = 20;
}

// Picks the column with the nearest axis point: the sum of two neighbours times 50 is their
// midpoint in units of speed, so points 20 and 30 part at 2500, which itself goes to the upper
// column.
int SmartCalibration::SpeedColumn(const MapTable& map, int speed) {
    int column = 0;
    while (column < kColumns - 1 && (map.rpmAxis(static_cast<std::size_t>(column)) +
                                     map.rpmAxis(static_cast<std::size_t>(column) + 1)) *
                                            50 <=
                                        speed)
        ++column;
    return column;
}

// Counts the axis points at or below the time: 0 is before the first point, and index 4 lies
// between points 3 and 4. The axis must ascend, as the count stops at the first larger point.
int SmartCalibration::TimeIndex(const MapTable& map, int time) {
    int index = 0;
    while (index < static_cast<int>(MapTable::kAxisCount) &&
           map.timeAxis(static_cast<std::size_t>(index)) <= time)
        ++index;
    return index;
}

void SmartCalibration::LearnCells(const SmartInputs& in, const MapTable& ecuMap, EcuSections& work) {
    if (!(in.statusBits & kStatusOnGas)) {
        view_.ShowSmartMessage(msg::kNotOnGas, 0);
        return;
    }
    if (messageHold_ > 0)
        --messageHold_;
    else
        view_.ShowSmartMessage(msg::kLearningProgress,
                               (rangeProgress_[0] + rangeProgress_[1] + rangeProgress_[2]) / 3);

    curCol_ = std::clamp(SpeedColumn(ecuMap, in.speed), 0, kColumns - 1);
    curRow_ = std::clamp(TimeIndex(ecuMap, in.time), 0, kTimeIndexes - 1);
    // A cell is judged only after seven ticks in a row in the same place, at a speed of 1000 or
    // more and with a closed-loop bit set; anything else restarts the wait.
    if (in.speed < 1000 || curCol_ != lastCol_ || curRow_ != lastRow_ ||
        !(in.obd.fuelStatus & kClosedLoopBits))
        countdown_ = 7;
    lastCol_ = curCol_;
    lastRow_ = curRow_;

    // The trims of a silent adapter read 0: learning from them would pull every cell towards the table as it
    // is. Learning waits until fresh values come in.
    if (in.obdStale) {
        countdown_ = 7;
        view_.ShowLearning(curCol_, curRow_, filteredTrim_, countdown_);
        return;
    }

    const std::int32_t trimSum = in.obd.shortTrim + in.obd.longTrim;
    const std::int32_t t = trimSum * 100;
    // Keeps 80 percent of the old value and adds 20 percent of the new, in hundredths. From 0, a
    // trim sum of 8 gives 160, then 288, nearing 800. A sum of 15 gives 300, more than 1000 short
    // of 1500, so the filter jumps to 1500 and the wait restarts.
    filteredTrim_ = filteredTrim_ * 80 / 100 + trimSum * 20;
    if (filteredTrim_ - 1000 > t || filteredTrim_ + 1000 < t) {
        filteredTrim_ = t;
        countdown_ = 7;
    }
    view_.ShowLearning(curCol_, curRow_, filteredTrim_, countdown_);
    if (countdown_ > 0) return;

    cellTrim_[static_cast<std::size_t>(curCol_)][static_cast<std::size_t>(curRow_)] = filteredTrim_;
    CorrectCells(work);
    // The ranges are columns 2-3, 4-5 and 6-7; columns 0 and 1 are corrected but do not count
    // towards progress.
    for (std::size_t range = 0; range < rangeProgress_.size(); ++range)
        rangeProgress_[range] = RangeProgress(cellTrim_, 2 + 2 * static_cast<int>(range));
}

void SmartCalibration::CorrectCells(EcuSections& work) {
    // The time lies between two points, so both neighbouring rows are corrected: curRow_ 4 gives
    // rows 3 and 4. Before the first point or past the last there is just one neighbour.
    int firstRow = curRow_ - 1, lastRow = curRow_;
    if (curRow_ == 0) firstRow = lastRow = 0;
    if (curRow_ >= kTimeIndexes - 1) firstRow = lastRow = kTimeIndexes - 2;
    const std::size_t column = static_cast<std::size_t>(curCol_) + 1;
    // A larger trim takes a larger step and a longer wait before the next one: 900 gives +4 and 10
    // ticks. From -300 to 300 the cells stay unchanged.
    int step = 0;
    if (filteredTrim_ > 1500) {
        step = 8, countdown_ = 15;
    } else if (filteredTrim_ > 800) {
        step = 4, countdown_ = 10;
    } else if (filteredTrim_ > 300) {
        step = 1, countdown_ = 5;
    } else if (filteredTrim_ < -1500) {
        step = -8, countdown_ = 15;
    } else if (filteredTrim_ < -800) {
        step = -4, countdown_ = 10;
    } else if (filteredTrim_ < -300) {
        step = -1, countdown_ = 5;
    }
    if (step == 0) return;
    for (int row = firstRow; row <= lastRow; ++row) {
        const std::size_t r = static_cast<std::size_t>(row) + 1;
        const int cell = work.map.cell(column, r);
        int corrected = cell;
        // Upward steps stop at 255, downward ones at kLowestCell: a step of -8 takes a cell of up
        // to kLowestCell + 8 straight to it.
        if (step > 0)
            corrected = std::min(cell + step, 255);
        else if (step == -1)
            corrected = cell > kLowestCell ? cell - 1 : cell;
        else
            corrected = cell <= kLowestCell - step ? kLowestCell : cell + step;
        work.map.setCell(column, r, ClampCell(corrected));
    }
}

int SmartCalibration::RangeProgress(const CellTrims& trims, int firstColumn) {
    int unvisited = 0, good = 0;
    for (int column = firstColumn; column <= firstColumn + 1; ++column) {
        for (int row = 0; row < kColumns; ++row) {
            const std::int32_t value = trims[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
            if (value == kNotVisited)
                ++unvisited;
            else if (value > -300 && value < 300)
                ++good;
        }
    }
    constexpr int kEntries = 2 * kColumns;
    // Up to 10 unvisited entries are left out of the divisor, so they do not keep a range from
    // reaching 100; from 11 on they count against it.
    return unvisited <= 10 ? good * 100 / (kEntries - unvisited) : good * 100 / kEntries;
}

}  // namespace k42
