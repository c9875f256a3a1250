// Smart calibration from start to learned cells in simulated time: the link to the simulated ECU, whose
// engine is a simulated vehicle that runs 15 % lean on the standard MAP table, and the OBD values that
// vehicle's petrol ECU reports. A driver follows the stage machine's wishes as a fitter follows the dialog.
#include <gtest/gtest.h>

#include <cmath>

#include "calib/smart_calibration.hpp"
#include "link/link_session.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/gas_supply.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"
#include "sim/simulated_vehicle.hpp"
#include "support/recording_view.hpp"

namespace k42 {
namespace {

class QuietSmartView final : public SmartView {
  public:
    void ShowSmartMessage(int, int) override {}
    void ShowObdValues(int, const std::string&, int, int, bool) override {}
    void ShowLearning(int, int, int, int) override {}
    void ShowRangeProgress(int, int, int) override {}
};

// The trims as an adapter reports them: SAE J1979 coding, decoded as the link decodes it.
std::int8_t ReportedTrim(double percent) {
    const int a = std::clamp(static_cast<int>(std::lround(percent * 128.0 / 100.0)) + 128, 0, 255);
    return static_cast<std::int8_t>(a * 100 / 128 - 100);
}

class SmartOnSimulatedVehicle : public testing::Test {
  protected:
    SmartOnSimulatedVehicle() : vehicle(VehicleOptions()), ecu(sim::EcuOptions{}), line(clock, ecu) {
        ecu.AttachVehicle(vehicle);
        vehicle.SetDrive(800, 2600);
        session = std::make_unique<LinkSession>(line, clock, view, std::filesystem::path("."));
        timers = std::make_unique<sim::SimulatedTimers>(*session, clock);
        smart = std::make_unique<SmartCalibration>(smartView, obd, clock);
        session->SetSmartStep(smart.get());
        session->flags().Set(LinkFlag::SearchIdle);
        session->RequestPortOpen("/dev/ttyUSB0");
    }

    static sim::SimulatedVehicle::Options VehicleOptions() {
        sim::SimulatedVehicle::Options options;
        options.gasLeanPercent = 15;
        options.startCoolant = 85;
        options.speedSignalType = 1;  // dual coil, while the ECU expects a single coil
        return options;
    }

    // Runs the link in simulated time, with an OBD poll every 200 ms, until the condition holds.
    bool RunUntil(const std::function<bool()>& done, int limitMs) {
        return timers->RunUntil(
            [&] {
                if (clock.TickMs() >= nextPollMs) {
                    nextPollMs = clock.TickMs() + 200;
                    ObdValues values;
                    values.pidMaskA = 0x37;
                    values.engineRpm = vehicle.engineRpm();
                    values.coolantTemp = static_cast<std::int16_t>(vehicle.coolantTemp());
                    values.fuelStatus = vehicle.fuelStatus();
                    values.shortTrim = ReportedTrim(vehicle.shortTrim());
                    values.longTrim = ReportedTrim(vehicle.longTrim());
                    values.lastReplyMs = clock.TickMs();
                    obd.Publish(values);
                }
                return done();
            },
            limitMs);
    }

    // How much more gas the engine needs than the ECU gives, percent, at a cell's speed and petrol time.
    double GasError(std::size_t column, int timeUs) {
        const auto& sections = ecu.Sections();
        const int rpm = sections.map[sim::kMapRpmAxisOffset + column] * 100;
        const double needed = timeUs * sim::MapFactor(DefaultMapTable().bytes, rpm, timeUs) * 1.15;
        return (needed / sim::GasTimeUs(sections, rpm, timeUs) - 1.0) * 100.0;
    }

    sim::ManualClock clock;
    sim::SimulatedVehicle vehicle;
    sim::EcuSimulator ecu;
    sim::SimulatedSerialLine line;
    test::RecordingView view;
    MessageTexts messages;
    std::unique_ptr<LinkSession> session;
    std::unique_ptr<sim::SimulatedTimers> timers;
    ObdData obd;
    QuietSmartView smartView;
    std::unique_ptr<SmartCalibration> smart;
    std::uint64_t nextPollMs = 0;
};

TEST_F(SmartOnSimulatedVehicle, LearnsTheLeanMapUntilTheRangesAreDoneAndTheTrimsStayWithinThreePercent) {
    ASSERT_TRUE(RunUntil([&] { return session->synchronised(); }, 10'000));
    const std::uint64_t startMs = clock.TickMs();
    smart->Start();

    // Idle while the speed signal is found and the idle samples are taken, then the 2500-3500 rpm window
    // on petrol and on gas until the whole table agrees, then idle on gas.
    ASSERT_TRUE(RunUntil([&] { return smart->stage() == 0x32; }, 60'000)) << int{smart->stage()};
    EXPECT_EQ(session->ecuImage().recordD.Get(RecordD::rpmSignalType), 1);
    vehicle.SetDrive(3000, 4200);
    ASSERT_TRUE(RunUntil([&] { return smart->stage() == 0x34; }, 120'000)) << int{smart->stage()};
    EXPECT_EQ(ecu.Fuel(), sim::FuelMode::Gas);
    EXPECT_GT(session->workImage().map.cell(6, 5), DefaultMapTable().cell(6, 5))
        << "the lean table is raised";
    vehicle.SetDrive(800, 2600);
    ASSERT_TRUE(RunUntil([&] { return smart->stage() == 0x40; }, 60'000)) << int{smart->stage()};

    // Cell learning: every cell of the three ranges' speed columns (2 .. 7), at the middle of each time
    // row, held as a fitter holds it: until its learned trim is within 3 % and the trims the adapter reports
    // settle within 3 % too, or for 40 s.
    const MapTable& map = session->ecuImage().map;
    std::vector<std::pair<int, int>> points;  // column, petrol time
    for (int column = 2; column <= 7; ++column) {
        const int rpm = map.rpmAxis(static_cast<std::size_t>(column)) * 100;
        for (int row = 0; row < 12; ++row) {
            const int low = row == 0 ? 1000 : map.timeAxis(static_cast<std::size_t>(row) - 1);
            const int timeUs = (low + map.timeAxis(static_cast<std::size_t>(row))) / 2;
            points.emplace_back(column, timeUs);
            vehicle.SetDrive(rpm, timeUs);
            const auto& trims = smart->cellTrim()[static_cast<std::size_t>(column)];
            EXPECT_TRUE(RunUntil(
                [&] {
                    const std::int32_t t = trims[static_cast<std::size_t>(row)];
                    return t != SmartCalibration::kNotVisited && t > -300 && t < 300 &&
                           std::abs(ReportedTrim(vehicle.shortTrim()) + ReportedTrim(vehicle.longTrim())) <=
                               3;
                },
                40'000))
                << "column " << column << " row " << row;
        }
    }
    for (int range = 0; range < 3; ++range)
        EXPECT_EQ(smart->rangeProgress()[static_cast<std::size_t>(range)], 100) << "range " << range;
    ASSERT_TRUE(RunUntil([&] { return session->ecuImage() == session->workImage(); }, 30'000));
    RecordProperty("simulatedSeconds", static_cast<int>((clock.TickMs() - startMs) / 1000));
    // What the ECU holds now gives the engine its gas within 5 % wherever it was driven (15 % at the start):
    // the trims as reported come in steps of 0.78 % and are each rounded down to a whole percent, so 3 % as
    // reported may be up to 2 % more in the engine (a point's two rows share its correction, so a single
    // row may stray further).
    for (const auto& [column, timeUs] : points)
        EXPECT_LE(std::abs(GasError(static_cast<std::size_t>(column), timeUs)), 5.0)
            << "column " << column << " time " << timeUs;
}

}  // namespace
}  // namespace k42
