/*
 * Plays one firmware update to its end: the updater worker talks over a simulated line to the
 * simulated bootloader, in two stages. It first runs until the view allows the start button, then
 * posts the start request and runs until the first report. Worker, line and time limits share one
 * ManualClock, so a limit is reached only as the run itself moves the clock. The result joins what
 * the view was told with what the bootloader holds.
 */
#include "sim/flash_trial.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <random>

#include "sim/manual_clock.hpp"
#include "sim/simulated_serial_line.hpp"
#include "sim/stray_bytes.hpp"
#include "updater/updater_worker.hpp"

namespace k42::sim {

namespace {

class EndView final : public UpdaterView {
  public:
    void ShowCurrentVersion(const std::string&) override {}
    void ShowProgress(int) override {}
    void EnableStartButton() override { ready = true; }
    void EnableChooseFileButton() override {}
    void ReportSuccess() override { Report(FlashEnd::Success); }
    void ReportFailure() override { Report(FlashEnd::Failure); }
    void ReportUnconfirmed() override { Report(FlashEnd::Unconfirmed); }

    bool ready = false;
    FlashEnd end = FlashEnd::NoEnd;
    int reports = 0;

  private:
    // Only the first report decides the end; later ones just raise the count.
    void Report(FlashEnd what) {
        if (reports++ == 0) end = what;
    }
};

constexpr std::uint64_t kProbeLimitMs = 30'000;
constexpr std::uint64_t kFlashLimitMs = 900'000;

}  // namespace

FlashTrialResult RunFlashTrial(const FlashTrial& trial) {
    ManualClock clock;
    BootloaderSimulator bootloader(trial.bootloader);
    std::optional<StrayBytes> noise;
    if (trial.strayBytes) noise.emplace(bootloader, trial.seed);
    SimulatedSerialLine line(clock, noise ? static_cast<SimulatedDevice&>(*noise) : bootloader);
    line.SetAdapterLatency(std::chrono::milliseconds(trial.adapterLatencyMs));
    EndView view;
    UpdaterRequests requests;
    UpdaterWorker worker(line, clock, view, requests);
    FlashTrialResult result;
    if (!line.Open("/dev/ttyUSB0")) return result;
    requests.PostFirmware(FirmwareFile::FromContent(trial.firmwareFile), true);
    const auto runUntil = [&](const std::function<bool()>& done, std::uint64_t limitMs) {
        // The limit is checked between passes, so the last pass may run past it.
        const std::uint64_t end = clock.TickMs() + limitMs;
        while (!done() && clock.TickMs() < end) worker.RunOnce();
        return done();
    };
    if (!runUntil([&] { return view.ready; }, kProbeLimitMs)) return result;
    const std::uint64_t start = clock.TickMs();
    requests.PostStart();
    runUntil([&] { return view.reports > 0; }, kFlashLimitMs);
    // If no report came in time the view still holds NoEnd, so the loop's return value is not
    // needed here.
    result.end = view.end;
    result.flashMs = clock.TickMs() - start;
    result.imageRight = bootloader.Complete() && bootloader.ImageStart() == 0 &&
                        bootloader.ProgrammedImage() == trial.image;
    result.straysOfP = noise ? noise->StraysOfP() : 0;
    return result;
}

FlashTrial NoisyFlashTrial(const std::string& firmwareFile, const std::vector<std::uint8_t>& image,
                           std::uint32_t seed, int adapterLatencyMs) {
    FlashTrial trial{firmwareFile, image, {}, true, seed, adapterLatencyMs};
    // A 16-byte record per 16 bytes of image, and the end-of-file record.
    const std::size_t records = image.size() / 16 + 1;
    std::mt19937 random(seed * 2654435761u);
    const auto place = [&] { return std::uniform_int_distribution<std::size_t>(0, records - 1)(random); };
    auto& faults = trial.bootloader.recordFaults;
    // Places are drawn independently; where two fall on one record, the later fault replaces the
    // earlier.
    faults[place()] = RecordFault{RecordFault::Kind::Silence, 1};
    faults[place()] = RecordFault{RecordFault::Kind::Silence, 1};
    faults[place()] = RecordFault{RecordFault::Kind::Reject, 2};
    // The right side of an assignment is evaluated first, so the delay is drawn before the place;
    // another order of draws would change what a seed yields.
    faults[place()] = RecordFault{RecordFault::Kind::Reject, 1, std::uniform_int_distribution<int>(1, 30)(random)};
    return trial;
}

}  // namespace k42::sim
