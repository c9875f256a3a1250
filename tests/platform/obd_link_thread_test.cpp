/*
 * Runs the OBD link on its own thread against a simulated adapter and checks what the starting
 * thread sees of it. The link reports through atomic flags in the view and publishes readings as
 * snapshots, while the test steers it through atomic requests in the shared data. Simulated pauses
 * cost almost no real time, so the waits here are counted loops on the real clock. One test stops
 * the link by request, the other by destroying it while the codes dialog still counts as open.
 */
#include "platform/obd_link_thread.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "sim/obd_adapter_simulator.hpp"
#include "sim/simulated_port_bus.hpp"

namespace k42 {
namespace {

// Time that moves only by the link's pauses, from any thread.
class SharedFakeClock final : public Clock {
  public:
    std::uint64_t TickMs() const override { return tickMs_.load(); }
    LocalTime Now() const override { return {}; }
    // Moves the shared time on and yields instead of sleeping: Sleep(250) at 1'000'000 makes
    // TickMs() return 1'000'250 at once.
    void Sleep(int milliseconds) override {
        tickMs_ += static_cast<std::uint64_t>(milliseconds);
        std::this_thread::yield();
    }

  private:
    std::atomic<std::uint64_t> tickMs_{1'000'000};
};

// Records on the adapter thread what the UI thread would be asked to do.
class ThreadRecordingView final : public ObdLinkView {
  public:
    void CloseSearchWaitDialog() override {}
    void RememberObdPort(const std::string&) override {}
    void ShowError(std::size_t) override {}
    void ShowErrorText(const std::string&) override {}
    void ShowCodesNotice() override {}
    void ShowFaultCodes(const std::string&) override { codesShown.store(true); }
    void UpdateFaultCodes(const std::string&) override {}
    void ShowDiagnostics(const VehicleCheck&) override {}
    void AddEcuPart(VehicleCheck&, const std::filesystem::path&) override {}
    void CheckTaken(const VehicleCheck&, const std::string&, const std::string&) override {}
    void StartSmartCalibration() override { smartStarted.store(true); }
    void EndSmartCalibration() override { smartEnded.store(true); }

    // Atomic because the link's thread sets them while the test thread polls them in WaitFor.
    std::atomic<bool> codesShown{false};
    std::atomic<bool> smartStarted{false};
    std::atomic<bool> smartEnded{false};
};

// The UI thread's event loop, which waiting for the link keeps serving.
void EnsureApplication() {
    // Static, since QCoreApplication keeps referring to argc and argv for as long as it lives,
    // which here is beyond this call.
    static int argc = 1;
    static char name[] = "k42-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Gives up after 3000 passes of 10 ms, about 30 s of real time. The final load also counts a flag
// set during the last pause.
bool WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 3000 && !flag.load(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return flag.load();
}

TEST(ObdLinkThread, RunsBesideTheUiThreadWhichReadsSnapshotsAndStopsIt) {
    EnsureApplication();
    SharedFakeClock clock;
    sim::SimulatedPortBus bus(clock);
    sim::ObdAdapterOptions options;
    options.vehicle.fixedRpm = 1600;
    options.vehicle.fixedTimeUs = 3000;
    options.storedCodes = {0x0301};
    sim::ObdAdapterSimulator adapter(options);
    bus.AddDevice("/dev/ttyUSB1", adapter);

    ObdData data;
    ThreadRecordingView view;
    platform::ObdLinkThread link(bus, clock);
    const ObdLinkSettings settings{
        {"/dev/ttyUSB1"}, std::filesystem::temp_directory_path(), ObdLinkPurpose::SmartCalibration, {}, {}};
    ASSERT_TRUE(link.Start(settings, data, view));
    EXPECT_FALSE(link.Start(settings, data, view));  // one link at a time

    ASSERT_TRUE(WaitFor(view.codesShown));
    EXPECT_EQ(data.Snapshot().storedCount, 1);
    // Plays the user closing the codes dialog, which the link is told of only through this flag.
    data.codesDialogClosed.store(true);
    ASSERT_TRUE(WaitFor(view.smartStarted));
    // The UI thread reads whole snapshots while the adapter thread publishes.
    bool sawEngine = false;
    for (int i = 0; i < 3000 && !sawEngine; ++i) {
        sawEngine = data.Snapshot().engineRpm == 1600;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sawEngine);
    // Set before Wait, which blocks this thread until the link has ended.
    data.smartStopRequested.store(true);
    link.Wait();
    EXPECT_TRUE(view.smartEnded.load());
    EXPECT_FALSE(data.obdBusy.load());
    EXPECT_FALSE(link.Running());
}

TEST(ObdLinkThread, EndingTheProgramLeavesTheDialogsAndWaits) {
    EnsureApplication();
    SharedFakeClock clock;
    sim::SimulatedPortBus bus(clock);
    sim::ObdAdapterOptions options;
    options.storedCodes = {0x0301};
    sim::ObdAdapterSimulator adapter(options);
    bus.AddDevice("/dev/ttyUSB1", adapter);
    ObdData data;
    ThreadRecordingView view;
    {
        // The inner block destroys the link first, while the data, view, bus and clock it uses
        // still exist. Neither the dialog's closing nor a stop was signalled, so the destructor
        // has to end the link by itself.
        platform::ObdLinkThread link(bus, clock);
        ASSERT_TRUE(link.Start({{"/dev/ttyUSB1"}, {}, ObdLinkPurpose::SmartCalibration, {}, {}}, data, view));
        ASSERT_TRUE(WaitFor(view.codesShown));
    }
    EXPECT_TRUE(view.smartEnded.load());
    EXPECT_FALSE(data.obdBusy.load());
}

}  // namespace
}  // namespace k42
