#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "calib/obd_data.hpp"
#include "link/supervisor_step.hpp"
#include "model/ecu_sections.hpp"

namespace k42 {

class Clock;

// The messages of the stage machine, by their language keys.
namespace smart_message {
inline constexpr int kEngineOff = 1213;
inline constexpr int kSpeedSignal = 1214;
inline constexpr int kReducerWarming = 1215;
inline constexpr int kReducerWarmingLong = 1216;
inline constexpr int kIdleSampling = 1217;
inline constexpr int kBackToIdle = 1218;
inline constexpr int kPetrolSampling = 1219;
inline constexpr int kSpeedUp = 1220;
inline constexpr int kSlowDown = 1221;
inline constexpr int kGasSampling = 1222;
inline constexpr int kGasIdleSampling = 1223;
inline constexpr int kCellLearning = 1224;
inline constexpr int kNotOnGas = 1225;
inline constexpr int kLearningProgress = 1226;  // one "%d": the mean progress of the three ranges
}  // namespace smart_message

// What the stage machine shows in the smart-calibration dialog.
//
// Thread: the UI thread.
class SmartView {
  public:
    virtual ~SmartView() = default;
    // A message of the stage machine; value fills the "%d" of the progress message.
    virtual void ShowSmartMessage(int key, int value) = 0;
    // The OBD values as text: engine speed, engine state, the two trims; stale when the adapter has not
    // answered for a while and the values are not the engine's.
    virtual void ShowObdValues(int engineRpm, const std::string& engineState, int shortTrim, int longTrim,
                               bool stale) = 0;
    virtual void ShowLearning(int curCol, int curRow, int filteredTrim, int countdown) = 0;
    virtual void ShowRangeProgress(int low, int middle, int high) = 0;
};

// The engine state text of the fuel-system status byte.
std::string EngineStateText(std::uint8_t fuelStatus);

// What a tick reads: the ECU's engine speed, petrol injection time of cylinder 1, reducer temperature and
// status bits, the gas-mode flag of the status LEDs, and the OBD values.
struct SmartInputs {
    int speed = 0;
    int time = 0;
    int reducerTemp = 0;
    std::uint8_t statusBits = 0;
    bool gasModeRecent = false;
    ObdValues obd;
    bool obdStale = false;
};

// Smart calibration's stage machine: speed-signal detection, the whole-table shift until gas and petrol
// agree, then cell learning from the fuel trims. It changes only the working values; the comparator writes
// them. Every index into the cell trims and the MAP stays inside its table and every divisor is non-zero,
// whatever the axes and live values; cell learning pauses while the OBD values are stale.
//
// Thread: the UI thread only (the supervisor tick).
class SmartCalibration final : public SupervisorStep {
  public:
    static constexpr int kColumns = 12;
    static constexpr int kTimeIndexes = 13;
    static constexpr std::int32_t kNotVisited = 65535;
    static constexpr int kSampleCount = 16;
    static constexpr std::uint8_t kLowestCell = 30;
    using CellTrims = std::array<std::array<std::int32_t, kTimeIndexes>, kColumns>;

    struct TickResult {
        bool switchFuel = false;  // send [0xF2]
    };

    SmartCalibration(SmartView& view, const ObdData& obd, Clock& clock);

    // Started by the adapter link when its dialog is shown; stopped when the dialog is left.
    void Start();
    void Stop() { active_ = false; }
    bool active() const { return active_; }

    // The supervisor tick's step: reads the live values and the OBD snapshot, runs Tick, sends the fuel
    // switch when asked.
    void OnSupervisorTick(LinkSession& session) override;

    TickResult Tick(const SmartInputs& in, const MapTable& ecuMap, EcuSections& work);

    void ShiftMapDown(int amount, EcuSections& work);
    void ShiftMapUp(int amount, EcuSections& work);

    // A range's learning progress in percent over speed columns firstColumn and firstColumn + 1.
    static int RangeProgress(const CellTrims& trims, int firstColumn);
    // The nearest speed column (0..11) and the time index (0..12) of the operating point.
    static int SpeedColumn(const MapTable& map, int speed);
    static int TimeIndex(const MapTable& map, int time);

    // State, for the dialog and for tests that start the machine in a chosen stage.
    std::uint8_t stage() const { return stage_; }
    void SetStage(std::uint8_t stage) { stage_ = stage; }
    int countdown() const { return countdown_; }
    void SetCountdown(int ticks) { countdown_ = ticks; }
    int shiftRemainder() const { return shiftRemainder_; }
    void SetShiftRemainder(int v) { shiftRemainder_ = v; }
    std::int32_t filteredTrim() const { return filteredTrim_; }
    void SetFilteredTrim(std::int32_t v) { filteredTrim_ = v; }
    std::int32_t idleAvg() const { return idleAvg_; }
    std::int32_t petrolAvg() const { return petrolAvg_; }
    void SetAverages(std::int32_t idle, std::int32_t petrol) {
        idleAvg_ = idle;
        petrolAvg_ = petrol;
    }
    int warmupTicks() const { return warmupTicks_; }
    int sampleCount() const { return sampleCount_; }
    int messageHold() const { return messageHold_; }
    int curCol() const { return curCol_; }
    int curRow() const { return curRow_; }
    void SetLastCell(int col, int row) {
        lastCol_ = col;
        lastRow_ = row;
    }
    const CellTrims& cellTrim() const { return cellTrim_; }
    CellTrims& cellTrim() { return cellTrim_; }
    const std::array<int, 3>& rangeProgress() const { return rangeProgress_; }

  private:
    void WaitForEngine(const SmartInputs& in);
    void DetectSpeedSignal(const SmartInputs& in, EcuSections& work, TickResult& result);
    void AdjustWholeTable(const SmartInputs& in, EcuSections& work, TickResult& result);
    void LearnCells(const SmartInputs& in, const MapTable& ecuMap, EcuSections& work);
    // Takes a sample when the countdown is over; true with the average once 16 samples are in.
    bool Sample(int time, std::int32_t& average);
    // Shifts by the first threshold |d| exceeds; false when it exceeds none (the stage is done).
    bool ApplyShiftRule(std::int32_t d, const std::array<int, 4>& thresholds,
                        const std::array<int, 4>& shifts, std::size_t count, EcuSections& work);
    void StartCellLearning(bool holdMessage);
    void CorrectCells(EcuSections& work);
    void ShowOutsideWindow(int speed);

    SmartView& view_;
    const ObdData& obd_;
    Clock& clock_;
    bool active_ = false;

    std::uint8_t stage_ = 0;
    int countdown_ = 0;
    int warmupTicks_ = 0;
    int sampleCount_ = 0;
    std::array<std::int32_t, kSampleCount> samples_{};
    std::int32_t idleAvg_ = 0;
    std::int32_t petrolAvg_ = 0;
    int shiftRemainder_ = 0;
    std::int32_t filteredTrim_ = 0;
    int curCol_ = 0, curRow_ = 0, lastCol_ = 0, lastRow_ = 0;
    CellTrims cellTrim_{};
    std::array<int, 3> rangeProgress_{};
    int messageHold_ = 0;
};

}  // namespace k42
