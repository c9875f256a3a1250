// Smart calibration stepped by the supervisor tick of a link connected to the simulated ECU: what the stage
// machine puts into the working values reaches the ECU through the comparator.
#include <gtest/gtest.h>

#include "calib/smart_calibration.hpp"
#include "link/link_session.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/simulated_timers.hpp"
#include "support/recording_view.hpp"

namespace k42 {
namespace {

class QuietSmartView final : public SmartView {
  public:
    void ShowSmartMessage(int key, int) override { lastMessage = key; }
    void ShowObdValues(int, const std::string&, int, int, bool) override {}
    void ShowLearning(int, int, int, int) override {}
    void ShowRangeProgress(int, int, int) override {}
    int lastMessage = 0;
};

TEST(SmartOnSimulatedEcu, StandardTableAndSpeedSignalSettingsAreWrittenToTheEcu) {
    sim::ManualClock clock;
    test::RecordingView view;
    MessageTexts messages;
    sim::EcuSimulator ecu(sim::EcuOptions{});
    sim::SimulatedSerialLine line(clock, ecu);
    LinkSession session(line, clock, view, std::filesystem::path("."));
    sim::SimulatedTimers timers(session, clock);
    session.flags().Set(LinkFlag::SearchIdle);
    session.RequestPortOpen("/dev/ttyUSB0");
    ASSERT_TRUE(timers.RunUntil([&] { return session.synchronised(); }, 10'000));

    ObdData obd;
    ObdValues values;
    values.engineRpm = 400;  // the ECU counts twice the speed: a grouped injection signal
    values.coolantTemp = 85;
    values.lastReplyMs = clock.TickMs() + 600'000;  // fresh for the whole run
    obd.Publish(values);
    QuietSmartView smartView;
    SmartCalibration smart(smartView, obd, clock);
    session.SetSmartStep(&smart);
    smart.Start();

    ASSERT_TRUE(timers.RunUntil([&] { return smart.stage() >= 0x30; }, 60'000))
        << "stage " << int{smart.stage()} << ", speed " << session.liveData().engineSpeed;
    ASSERT_TRUE(timers.RunUntil([&] { return session.ecuImage() == session.workImage(); }, 30'000));
    EXPECT_EQ(session.ecuImage().map, DefaultMapTable());
    EXPECT_EQ(session.ecuImage().recordA.Get(RecordA::mapTableEnabled), 1);
    EXPECT_EQ(session.ecuImage().recordA.Get(RecordA::correctionOffset), 100);
    EXPECT_EQ(session.ecuImage().recordD.Get(RecordD::rpmFromSensor), 1);
    EXPECT_EQ(session.ecuImage().recordD.Get(RecordD::rpmSignalType), 1);  // 2 x 780 / 400 = 3

    smart.Stop();
    const std::uint8_t stage = smart.stage();
    timers.RunFor(2000);
    EXPECT_EQ(smart.stage(), stage);
}

}  // namespace
}  // namespace k42
