#include "calib/drive_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "calib/drive_summary.hpp"

namespace k42 {
namespace {

// A stretch of driving held at one operating point.
struct Hold {
    int rpm;
    int pressure;  // 0.01 bar
    int baseUs;    // what the engine needs on petrol, untrimmed
    double seconds;
    double gasErrorPercent = 0;  // how much more gas the engine needs than the MAP gives there
};

struct DriveOptions {
    bool gas = false;
    double petrolTrimPercent = 0;  // the car's own correction on petrol
    bool obd = false;
    double noiseUs = 0;  // alternating jitter on the petrol time
};

LiveData LiveAt(const Hold& hold, int petrolUs, bool gas) {
    LiveData live;
    live.petrolTime.fill(static_cast<std::uint16_t>(petrolUs));
    if (gas) live.gasTime.fill(static_cast<std::uint16_t>(petrolUs * 1.2));
    live.engineSpeed = static_cast<std::uint16_t>(hold.rpm);
    live.vacuumPressure = static_cast<std::uint8_t>(hold.pressure);
    live.reducerTemp = 60;
    live.gasTemp = 25;
    live.gasPressure = 110;
    live.statusBits = gas ? std::uint8_t(kGasModeBit | 0x80) : 0;
    return live;
}

// A recording at 5 rows a second: on gas the petrol ECU's total trim is the gas mixture error, on petrol the
// car's own correction.
RecordingRead Drive(const std::vector<Hold>& holds, const DriveOptions& options) {
    RecordingRead read;
    read.version = recording::kVersion;
    int n = 0;
    for (const Hold& hold : holds) {
        for (int i = 0; i < std::lround(hold.seconds * 5); ++i, ++n) {
            const double seconds = n * 0.2;
            const double trim = options.gas ? hold.gasErrorPercent : options.petrolTrimPercent;
            const double jitter = (n % 2 ? 1 : -1) * options.noiseUs;
            const int petrolUs = static_cast<int>(std::lround(hold.baseUs * (1 + trim / 100) + jitter));
            EXPECT_TRUE(read.trace.Append({seconds, LiveAt(hold, petrolUs, options.gas)}));
            RecordedObd obd;
            if (options.obd) {
                obd.engineRpm = hold.rpm;
                obd.coolantTemp = 90;
                obd.fuelStatus = 0x02;
                obd.shortTrim[0] = trim / 2;
                obd.longTrim[0] = trim / 2;
            }
            read.obd.push_back(obd);
        }
    }
    return read;
}

EcuSections Base() {
    EcuSections base;
    base.map = DefaultMapTable();
    base.recordA.Set(RecordA::switchTemperature, 35);
    base.recordA.Set(RecordA::mapTableEnabled, 1);
    return base;
}

FitSettings NoSettling() {
    FitSettings settings;
    settings.settleSeconds = 0;
    return settings;
}

// 3000 rpm at 4.50 ms lies on column 6, row 5 of the standard axes (cell 160).
constexpr std::size_t kColumn = 6, kRow = 5;

TEST(DriveFit, ProposesEachCellFromItsPetrolTimesOnBothFuels) {
    struct Case {
        const char* what;
        double gasError;
        std::uint8_t cell;  // the base's value of the cell
        std::size_t seconds;
        bool locked;
        std::uint8_t expected;
        FitFlag flag;
    };
    const std::vector<Case> cases{
        {"lean by 10 %: the cell rises in proportion", 10, 160, 20, false, 176, FitFlag::None},
        {"rich by 5 %: the cell falls in proportion", -5, 160, 20, false, 152, FitFlag::None},
        {"lean by 20 %: at most the step per pass", 20, 160, 20, false, 176, FitFlag::None},
        {"rich near the floor: never below 30", -20, 35, 20, false, 30, FitFlag::None},
        {"lean near the top: never above 255", 20, 250, 20, false, 255, FitFlag::None},
        {"no mismatch: unchanged", 0, 160, 20, false, 160, FitFlag::None},
        {"too few samples: unchanged", 20, 160, 3, false, 160, FitFlag::TooFewSamples},
        {"locked: unchanged", 20, 160, 20, true, 160, FitFlag::Locked},
        {"a cell of 0: nothing to scale", 20, 0, 20, false, 0, FitFlag::NoCellValue},
    };
    for (const Case& c : cases) {
        EcuSections base = Base();
        base.map.setCell(kColumn, kRow, c.cell);
        const double seconds = static_cast<double>(c.seconds);
        const RecordingRead petrol = Drive({{3000, 40, 4500, seconds}}, {});
        const RecordingRead gas = Drive({{3000, 40, 4500, seconds, c.gasError}}, {.gas = true});
        FitSettings settings = NoSettling();
        settings.locked[MapCellIndex(kColumn, kRow)] = c.locked;
        const RecordingRead* recordings[] = {&petrol, &gas};
        const DriveFit fit = FitFromDrives(recordings, base, settings);
        const CellFit& cell = fit.cells[MapCellIndex(kColumn, kRow)];
        EXPECT_EQ(cell.newCell, c.expected) << c.what;
        EXPECT_EQ(fit.proposed.cell(kColumn, kRow), c.expected) << c.what;
        EXPECT_EQ(cell.flag, c.flag) << c.what;
        EXPECT_EQ(cell.oldCell, c.cell) << c.what;
        if (c.flag != FitFlag::TooFewSamples) {
            EXPECT_EQ(cell.method, FitMethod::PetrolTimes) << c.what;
            EXPECT_NEAR(cell.ratio, 1 + c.gasError / 100, 0.002) << c.what;
            EXPECT_NEAR(cell.medianPetrolOnPetrol, 4500, 1) << c.what;
            EXPECT_NEAR(cell.medianPetrolOnGas, 4500 * (1 + c.gasError / 100), 1) << c.what;
            // The first 1.6 s of each drive show no steady history yet.
            EXPECT_EQ(cell.petrolSamples, c.seconds * 5 - 8) << c.what;
            EXPECT_EQ(cell.gasSamples, c.seconds * 5 - 8) << c.what;
        }
        // Nothing else moved.
        for (std::size_t column = 1; column <= 12; ++column) {
            for (std::size_t row = 1; row <= 12; ++row) {
                if (column != kColumn || row != kRow) {
                    ASSERT_EQ(fit.proposed.cell(column, row), base.map.cell(column, row)) << c.what;
                }
            }
        }
    }
}

TEST(DriveFit, MatchesAtTheSameSpeedAndManifoldPressureAndKeepsOnlySteadyRunning) {
    // Two loads at 2000 rpm; gas is lean at the light one and rich at the heavy one. A ramp between them and
    // the first seconds after the start on each fuel are not steady running.
    const std::vector<Hold> petrolHolds{{2000, 35, 3000, 20}, {2000, 80, 8000, 20}};
    const std::vector<Hold> gasHolds{{2000, 80, 8000, 20, -8}, {2000, 35, 3000, 20, 10}};
    const RecordingRead petrol = Drive(petrolHolds, {.noiseUs = 20});
    const RecordingRead gas = Drive(gasHolds, {.gas = true, .noiseUs = 20});
    FitSettings settings;
    settings.settleSeconds = 4.9;
    const RecordingRead* recordings[] = {&petrol, &gas};
    const DriveFit fit = FitFromDrives(recordings, Base(), settings);
    const CellFit& light = fit.cells[MapCellIndex(4, 3)];
    const CellFit& heavy = fit.cells[MapCellIndex(4, 7)];
    EXPECT_NEAR(light.ratio, 1.10, 0.008) << "within the jitter of the petrol time";
    EXPECT_NEAR(heavy.ratio, 0.92, 0.008);
    EXPECT_LT(light.ratioLow, light.ratio);
    EXPECT_GT(light.ratioHigh, light.ratio);
    EXPECT_GT(light.ratioLow, 1.0) << "the interval shows the mismatch beyond doubt";
    EXPECT_EQ(light.newCell, std::lround(146 * light.ratio));
    EXPECT_EQ(heavy.newCell, std::lround(153 * heavy.ratio));
    // Settling: 5 s of each recording's start are left out, and 1.6 s at each change of operating point.
    EXPECT_EQ(light.petrolSamples, 75u);
    EXPECT_EQ(heavy.gasSamples, 75u);
    EXPECT_EQ(heavy.petrolSamples, 92u);
    EXPECT_EQ(fit.changedCells, 2u);
}

TEST(DriveFit, WithTrimsTheirDifferenceDecidesAndACarFarOffOnPetrolIsFlagged) {
    struct Case {
        const char* what;
        double petrolTrim;
        double gasError;
        std::uint8_t expected;
        FitFlag flag;
    };
    const std::vector<Case> cases{
        {"the car corrects 3 % on petrol: only the rest is the gas MAP's", 3, 13.3, 176, FitFlag::None},
        {"petrol trims at +10 %: fix the car first", 10, 15, 160, FitFlag::FixCarFirst},
        {"petrol trims at -9 %: fix the car first", -9, 0, 160, FitFlag::FixCarFirst},
    };
    for (const Case& c : cases) {
        const RecordingRead petrol =
            Drive({{3000, 40, 4500, 20}}, {.petrolTrimPercent = c.petrolTrim, .obd = true});
        const RecordingRead gas = Drive({{3000, 40, 4500, 20, c.gasError}}, {.gas = true, .obd = true});
        const RecordingRead* recordings[] = {&petrol, &gas};
        const DriveFit fit = FitFromDrives(recordings, Base(), NoSettling());
        const CellFit& cell = fit.cells[MapCellIndex(kColumn, kRow)];
        EXPECT_EQ(cell.method, FitMethod::Trims) << c.what;
        EXPECT_NEAR(cell.ratio, (1 + c.gasError / 100) / (1 + c.petrolTrim / 100), 0.002) << c.what;
        EXPECT_EQ(cell.newCell, c.expected) << c.what;
        EXPECT_EQ(cell.flag, c.flag) << c.what;
    }
}

TEST(DriveFit, GasSamplesTakenBeforeACellChangeCountForTheCellTheyRanWith) {
    // The fitter raised the cell from 160 to 176 halfway through the gas drive; the engine needed 176 all
    // along.
    const RecordingRead petrol = Drive({{3000, 40, 4500, 20}}, {});
    RecordingRead gas = Drive({{3000, 40, 4500, 10, 10}, {3000, 40, 4500, 10, 0}}, {.gas = true});
    EcuSections base = Base();
    RecordedConfiguration bytes{};
    const std::size_t cellByte = 7 + 20 + 17 + 17 + MapTable::CellOffset(kColumn, kRow);
    // A configuration file's separator, so the header decodes; then the base with the changed cell.
    bytes[3] = 0x0D;
    bytes[5] = 0x0A;
    std::copy(base.map.bytes.begin(), base.map.bytes.end(), bytes.begin() + 7 + 20 + 17 + 17);
    gas.configuration = bytes;
    gas.changes.push_back({10.0, 50, static_cast<std::uint16_t>(cellByte), 176});
    const RecordingRead* recordings[] = {&petrol, &gas};
    const DriveFit fit = FitFromDrives(recordings, base, NoSettling());
    const CellFit& cell = fit.cells[MapCellIndex(kColumn, kRow)];
    EXPECT_NEAR(cell.ratio, 1.10, 0.002);
    EXPECT_EQ(cell.newCell, 176);
}

TEST(DriveSummary, TimesOnEachFuelChangeOversLowestGasPressureAndCellTimes) {
    RecordingRead read;
    double seconds = 0;
    auto add = [&](double length, bool gas, int pressure, int gasPressure, int reducer) {
        for (double t = 0; t < length; t += 0.5, seconds += 0.5) {
            LiveData live = LiveAt({3000, pressure, 4500, 0}, 4500, gas);
            live.gasPressure = static_cast<std::uint8_t>(gasPressure);
            live.reducerTemp = static_cast<std::int8_t>(reducer);
            ASSERT_TRUE(read.trace.Append({seconds, live}));
        }
    };
    add(10, false, 40, 0, 20);
    add(30, true, 80, 95, 42);  // under load
    add(10, true, 40, 70, 50);  // light load: its low pressure does not count
    seconds += 300;             // a gap in the recording is no driving
    add(10, false, 40, 0, 55);
    const DriveSummary summary = SummariseDrive(read, DefaultMapTable());
    EXPECT_NEAR(summary.petrolSeconds, 10 + 9.5, 1e-9);
    EXPECT_NEAR(summary.gasSeconds, 39.5 + 1, 1e-9);
    EXPECT_NEAR(summary.gasShare, 40.5 / 60, 1e-9);
    ASSERT_EQ(summary.changeOvers.size(), 2u);
    EXPECT_EQ(summary.changeOvers[0].to, FuelMode::Gas);
    EXPECT_EQ(summary.changeOvers[0].reducerTemp, 42);
    EXPECT_DOUBLE_EQ(summary.changeOvers[0].seconds, 10);
    EXPECT_EQ(summary.changeOvers[1].to, FuelMode::Petrol);
    EXPECT_EQ(summary.changeOvers[1].reducerTemp, 55);
    ASSERT_TRUE(summary.lowestGasPressureUnderLoad);
    EXPECT_DOUBLE_EQ(*summary.lowestGasPressureUnderLoad, 0.95);
    EXPECT_NEAR(summary.gasSecondsByCell[MapCellIndex(kColumn, kRow)], 40.5, 1e-9);
    EXPECT_NEAR(summary.petrolSecondsByCell[MapCellIndex(kColumn, kRow)], 19.5, 1e-9);
}

}  // namespace
}  // namespace k42
