// Calibrating from drives end to end in simulated time: the simulated ECU on a simulated vehicle whose own
// gas needs differ from the ECU's MAP by up to 20 % in regions, one drive on petrol and one on gas over the
// whole speed and load sweep, the fit, the fitted MAP into the ECU, and a new gas drive, as a fitter does it
// with the recordings of the oscilloscope or of `k42ctl live --record`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "calib/drive_fit.hpp"
#include "files/config_file.hpp"
#include "files/live_recording.hpp"
#include "link/ecu_frame.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_vehicle.hpp"

namespace k42 {
namespace {

// Turns the simulator's raw bytes into the sections the fit and the file encoder take. Record A is
// decoded field by field through a span of fixed size, so its source must hold at least kWireSize
// bytes; the others are taken over as bytes.
EcuSections ModelSections(const sim::EcuSections& ecu) {
    EcuSections sections;
    sections.recordA.FromWire(
        std::span<const std::uint8_t, RecordA::kWireSize>(ecu.recordA.data(), RecordA::kWireSize));
    sections.reducerTempTable.bytes = ecu.reducerTable;
    sections.gasTempTable.bytes = ecu.gasTable;
    sections.map.bytes = ecu.map;
    sections.recordD.bytes = ecu.recordD;
    return sections;
}

// The recording keeps the configuration as the bytes of a configuration file. The array starts
// zeroed, and the encoded file must not be longer than it, since std::copy checks no bounds.
RecordedConfiguration ConfigurationOf(const EcuSections& sections) {
    const std::vector<std::uint8_t> bytes = EncodeConfigFile({3, 1, 'A'}, sections);
    RecordedConfiguration configuration{};
    std::copy(bytes.begin(), bytes.end(), configuration.begin());
    return configuration;
}

// The trims as an adapter reports them: whole steps of the SAE J1979 coding.
double ReportedTrim(double percent) {
    // One step is 100/128 = 0.78125 %, so a trim of 10 % is 12.8 steps, rounds to 13 and is
    // reported as 10.15625 %.
    return std::lround(percent * 128.0 / 100.0) * 100.0 / 128.0;
}

class DriveFitOnSimulatedVehicle : public testing::Test {
  protected:
    DriveFitOnSimulatedVehicle() {
        // The process id keeps test processes running side by side out of each other's recordings.
        folder = std::filesystem::temp_directory_path() / ("k42-drive-fit-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        vehicleOptions.sweepProfile = true;
        vehicleOptions.startCoolant = 90;
        vehicleOptions.gasRegions = {
            {1000, 2000, 2500, 4500, 20}, {3000, 4000, 6000, 10000, -20}, {2500, 2500, 0, 20000, 10}};
        sections = sim::EcuSections::FactoryDefaults();
    }
    ~DriveFitOnSimulatedVehicle() override { std::filesystem::remove_all(folder); }

    // One lap of the sweep and the start of the next (the first steps on gas go by while the trims settle),
    // live values every 200 ms as the configurator asks for them.
    RecordingRead Drive(const std::string& name, bool gas) {
        // Each drive builds a new ECU and vehicle, so no trim or clock carries over. What passes
        // from one drive to the next is the fixture's own state: sections, vehicleOptions and
        // withObd, which a test sets before calling.
        sim::EcuOptions options;
        options.initialSections = sections;
        sim::SimulatedVehicle vehicle(vehicleOptions);
        sim::EcuSimulator ecu(options);
        ecu.AttachVehicle(vehicle);
        std::optional<LiveData> live;
        // The observer leaves the decoded reply in `live`, where the loop below picks it up after
        // polling.
        ecu.SetLiveReplyObserver([&](std::span<const std::uint8_t> bytes) {
            live = LiveData::FromWire(bytes.first<LiveData::kWireSize>());
        });
        const RecordedConfiguration configuration = ConfigurationOf(ModelSections(sections));
        RecordingWriter writer;
        const auto path = folder / name;
        EXPECT_TRUE(writer.Create(path, "simulated", &configuration));
        if (gas) ecu.SwitchFuel(0);
        const std::uint8_t request[] = {0x10};
        const std::vector<std::uint8_t> frame = BuildPcFrame(request);
        // Time is in milliseconds: the 20 s added to the lap ask for 100 more samples. Polling 100
        // ms after each request puts the reply halfway to the next one.
        for (std::uint64_t now = 0; now < vehicle.LapMs() + 20'000; now += 200) {
            // Emptied before each request, so that a request without a reply gives no row instead
            // of repeating the last one.
            live.reset();
            ecu.Receive(frame, now);
            ecu.Poll(now + 100);
            if (!live) continue;
            RecordedObd obd;
            obd.engineRpm = vehicle.engineRpm();
            obd.coolantTemp = vehicle.coolantTemp();
            obd.fuelStatus = vehicle.fuelStatus();
            obd.shortTrim[0] = ReportedTrim(vehicle.shortTrim());
            obd.longTrim[0] = ReportedTrim(vehicle.longTrim());
            // Without OBD a null pointer is passed, and the fit then has to work from petrol times
            // alone. The time is written in seconds.
            EXPECT_TRUE(writer.WriteSample(static_cast<double>(now) / 1000.0, *live, {},
                                           {withObd ? &obd : nullptr, &configuration}));
        }
        // The file is read back by its path, so the writer must have finished with it first.
        writer.Close();
        RecordingRead read = ReadRecording(path);
        EXPECT_TRUE(read.ok());
        return read;
    }

    // The base MAP is whatever `sections` holds at the call, so a fitted MAP is stored there only
    // after the fit that proposed it.
    DriveFit Fit(const RecordingRead& petrol, const RecordingRead& gas) {
        const RecordingRead* recordings[] = {&petrol, &gas};
        return FitFromDrives(recordings, ModelSections(sections), {});
    }

    std::filesystem::path folder;
    sim::SimulatedVehicle::Options vehicleOptions;
    sim::EcuSections sections;
    bool withObd = false;
};

// Runs the whole calibration twice, first from petrol times and then from OBD trims. The petrol
// drive is recorded once and serves all passes of a round, since only the gas MAP changes between
// them.
TEST_F(DriveFitOnSimulatedVehicle, AtMostThreePassesBringEveryDrivenCellWithinThreePercent) {
    for (const bool obd : {false, true}) {
        withObd = obd;
        // The round before leaves its fitted MAP in `sections`; without this reset the second one
        // would start already matched.
        sections = sim::EcuSections::FactoryDefaults();
        const RecordingRead petrol = Drive("petrol.csv", false);
        RecordingRead gas = Drive("gas.csv", true);
        DriveFit fit = Fit(petrol, gas);
        std::size_t judged = 0;
        for (const CellFit& cell : fit.cells) judged += cell.method != FitMethod::None;
        EXPECT_GE(judged, 42u) << "every point of the sweep is a cell with enough samples";
        double worst = 0;
        for (const CellFit& cell : fit.cells)
            if (cell.method != FitMethod::None) worst = std::max(worst, std::abs(cell.ratio - 1.0));
        // Guards against an empty success: if the vehicle matched the factory MAP from the start,
        // the passes would prove nothing.
        EXPECT_GT(worst, 0.15) << "the regions' mismatch shows before the first pass";
        int passes = 0;
        bool matched = false;
        // One pass is not enough where a cell is far off, because the step per pass is limited. A
        // cell of 160 that needs 20 % more goes to 176 first; the ratio left is 1.2 / 1.1, about
        // 1.09, and the second pass brings it to 192.
        while (!matched && passes < 3) {
            for (const CellFit& cell : fit.cells) {
                if (cell.method == FitMethod::None) {
                    EXPECT_EQ(cell.newCell, cell.oldCell) << "a cell without enough samples never moves";
                }
                EXPECT_EQ(cell.method, cell.method == FitMethod::None
                                           ? FitMethod::None
                                           : (obd ? FitMethod::Trims : FitMethod::PetrolTimes));
            }
            // The next drive starts its ECU with this MAP, and the next fit takes it as the base.
            sections.map = fit.proposed.bytes;
            ++passes;
            std::filesystem::remove(folder / "gas.csv");
            gas = Drive("gas.csv", true);
            fit = Fit(petrol, gas);
            // Cells without enough samples are passed over here, which is why the number of judged
            // cells is checked before the passes begin.
            matched = std::all_of(fit.cells.begin(), fit.cells.end(), [](const CellFit& cell) {
                return cell.method == FitMethod::None || std::abs(cell.ratio - 1.0) <= 0.03;
            });
        }
        EXPECT_TRUE(matched) << (obd ? "with" : "without") << " OBD, after " << passes << " passes";
        // Repeats the 3 % limit cell by cell, so that a failure names the column and row that
        // missed it.
        for (const CellFit& cell : fit.cells) {
            if (cell.method != FitMethod::None) {
                EXPECT_NEAR(cell.ratio, 1.0, 0.03) << "column " << cell.column << " row " << cell.row;
            }
        }
        std::filesystem::remove(folder / "petrol.csv");
        std::filesystem::remove(folder / "gas.csv");
    }
}

// The gas regions still differ from the MAP here, yet no cell may move: scaling the gas MAP would
// hide a fault that the car also has on petrol.
TEST_F(DriveFitOnSimulatedVehicle, ACarThatAlreadyCorrectsTenPercentOnPetrolIsFlaggedNotCorrected) {
    // Puts the trims into the recordings, where the car's own correction on petrol shows.
    withObd = true;
    vehicleOptions.petrolMixtureError = 10;
    const RecordingRead petrol = Drive("petrol.csv", false);
    const RecordingRead gas = Drive("gas.csv", true);
    const DriveFit fit = Fit(petrol, gas);
    std::size_t flagged = 0;
    for (const CellFit& cell : fit.cells) {
        if (cell.method == FitMethod::None) continue;
        EXPECT_EQ(cell.flag, FitFlag::FixCarFirst) << "column " << cell.column << " row " << cell.row;
        EXPECT_EQ(cell.newCell, cell.oldCell);
        ++flagged;
    }
    // Without this floor the loop would also pass if no cell had enough samples.
    EXPECT_GE(flagged, 42u);
    EXPECT_EQ(fit.changedCells, 0u);
}

}  // namespace
}  // namespace k42
