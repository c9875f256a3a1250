// The OBD link through a USB serial adapter's latency: the ELM327's answers come in bursts up to 16 ms late,
// and the values stay fresh (never stale) while the adapter keeps answering at its pace.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "calib/obd_link.hpp"
#include "sim/obd_adapter_simulator.hpp"
#include "sim/simulated_serial_line.hpp"

namespace k42 {
namespace {

// Every line reaches the adapter simulator through a USB adapter with the given latency timer.
class AdapterLines final : public SerialLineFactory {
  public:
    AdapterLines(Clock& clock, sim::SimulatedDevice& device, int latencyMs)
        : clock_(clock), device_(device), latencyMs_(latencyMs) {}
    std::unique_ptr<SerialLine> CreateLine() override {
        auto line = std::make_unique<sim::SimulatedSerialLine>(clock_, device_);
        line->SetAdapterLatency(std::chrono::milliseconds(latencyMs_));
        return line;
    }

  private:
    Clock& clock_;
    sim::SimulatedDevice& device_;
    int latencyMs_;
};

// Pauses advance the clock; while smart calibration runs, every pause looks at the values as the smart
// calibration dialog would, and the fitter leaves after a while.
class WatchingClock final : public Clock {
  public:
    explicit WatchingClock(ObdData& data) : data_(data) {}
    std::uint64_t TickMs() const override { return tickMs_; }
    LocalTime Now() const override { return {}; }
    void Sleep(int milliseconds) override {
        tickMs_ += static_cast<std::uint64_t>(milliseconds);
        if (!smartRunning) return;
        const ObdValues values = data_.Snapshot();
        if (values.lastReplyMs != 0) {
            ++looks;
            if (values.Stale(tickMs_)) ++staleLooks;
        }
        if (tickMs_ >= leaveAtMs) data_.smartStopRequested.store(true);
    }
    bool smartRunning = false;
    std::uint64_t leaveAtMs = 0;
    int looks = 0;
    int staleLooks = 0;

  private:
    ObdData& data_;
    std::uint64_t tickMs_ = 1'000'000;
};

class SmartView final : public ObdLinkView {
  public:
    explicit SmartView(WatchingClock& clock) : clock_(clock) {}
    void CloseSearchWaitDialog() override {}
    void RememberObdPort(const std::string&) override {}
    void ShowError(std::size_t messageEntry) override {
        errors.push_back("message " + std::to_string(messageEntry));
    }
    void ShowErrorText(const std::string& text) override { errors.push_back(text); }
    void ShowCodesNotice() override {}
    void ShowFaultCodes(const std::string&) override {}
    void UpdateFaultCodes(const std::string&) override {}
    void ShowDiagnostics(const VehicleCheck&) override {}
    void AddEcuPart(VehicleCheck&, const std::filesystem::path&) override {}
    void CheckTaken(const VehicleCheck&, const std::string&, const std::string&) override {}
    void StartSmartCalibration() override {
        clock_.smartRunning = true;
        clock_.leaveAtMs = clock_.TickMs() + 20'000;
    }
    void EndSmartCalibration() override { clock_.smartRunning = false; }
    std::vector<std::string> errors;

  private:
    WatchingClock& clock_;
};

class ObdThroughAnAdapter : public testing::TestWithParam<int> {};

TEST_P(ObdThroughAnAdapter, ValuesArriveAndNeverGoStaleWhileTheAdapterAnswers) {
    sim::ObdAdapterOptions options;
    options.vehicle.fixedRpm = 800;
    options.vehicle.fixedTimeUs = 2600;
    options.vehicle.startCoolant = 90;
    sim::ObdAdapterSimulator adapter(options);
    ObdData data;
    WatchingClock clock(data);
    AdapterLines lines(clock, adapter, GetParam());
    SmartView view(clock);
    data.obdBusy.store(true);
    RunObdLink(
        {{"/dev/ttyUSB1"}, std::filesystem::temp_directory_path(), ObdLinkPurpose::SmartCalibration, {}, {}},
        lines, clock, data, view);
    EXPECT_TRUE(view.errors.empty());
    const ObdValues values = data.Snapshot();
    EXPECT_EQ(values.engineRpm, 800);
    EXPECT_EQ(values.coolantTemp, 90);
    EXPECT_GT(clock.looks, 100) << "smart calibration ran with values";
    EXPECT_EQ(clock.staleLooks, 0);
}

INSTANTIATE_TEST_SUITE_P(Latencies, ObdThroughAnAdapter, testing::Values(16, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "msTimer";
                         });

}  // namespace
}  // namespace k42
