// Flashing time of a 32 KiB image in simulated time: the receive worker against the simulated bootloader on a
// line paced at 19200 baud (11 bits per byte), compared with what the line itself allows; on a built-in port
// and through a USB adapter that holds the bytes towards the PC for its latency timer (16 ms, the FTDI
// default, and 1 ms, the low-latency setting).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sim/bootloader_simulator.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_serial_line.hpp"
#include "updater/firmware_encoder.hpp"
#include "updater/intel_hex.hpp"
#include "updater/record_line.hpp"
#include "updater/updater_worker.hpp"

namespace {

constexpr double kByteMs = 11.0 * 1000.0 / 19200.0;

class CountingView final : public k42::UpdaterView {
  public:
    void ShowCurrentVersion(const std::string&) override {}
    void ShowProgress(int) override {}
    void EnableStartButton() override { ready = true; }
    void EnableChooseFileButton() override {}
    void ReportSuccess() override { ++successes; }
    void ReportFailure() override { ++failures; }
    void ReportUnconfirmed() override { ++unconfirmed; }
    bool ready = false;
    int successes = 0;
    int failures = 0;
    int unconfirmed = 0;
};

struct Figures {
    std::size_t records = 0;
    std::size_t lineBytes = 0;
    double flashMs = 0;
    bool ok = false;
};

Figures Flash(const std::vector<std::uint8_t>& image, bool slow, int adapterLatencyMs = 0) {
    std::vector<k42::FirmwareRecord> records;
    Figures figures;
    for (auto& bytes : k42::IntelHexRecordsFromImage(image, 0)) {
        figures.lineBytes += k42::BuildRecordLine(bytes).size();
        records.push_back({slow, std::move(bytes)});
    }
    figures.records = records.size();

    k42::sim::ManualClock clock;
    k42::sim::BootloaderSimulator device;
    k42::sim::SimulatedSerialLine line(clock, device);
    line.SetAdapterLatency(std::chrono::milliseconds(adapterLatencyMs));
    line.Open("sim");
    CountingView view;
    k42::UpdaterRequests requests;
    k42::UpdaterWorker worker(line, clock, view, requests);
    requests.PostFirmware(k42::FirmwareFile::FromContent(k42::EncodeFirmwareFile("V1.0", records)), true);
    while (!view.ready) worker.RunOnce();
    const std::uint64_t start = clock.TickMs();
    requests.PostStart();
    while (view.successes + view.failures + view.unconfirmed == 0 && clock.TickMs() - start < 3'600'000)
        worker.RunOnce();
    figures.flashMs = static_cast<double>(clock.TickMs() - start);
    figures.ok = view.successes == 1 && device.ProgrammedImage() == image;
    return figures;
}

void Print(const char* name, const Figures& f, bool slow) {
    const double lineMs = static_cast<double>(f.lineBytes) * kByteMs;
    // Stop and wait: each record's line and its one-byte "P" must cross before the next record goes out.
    const double stopAndWaitMs = static_cast<double>(f.lineBytes + f.records) * kByteMs;
    std::printf("%s records\n", name);
    std::printf("  records %zu, record-line bytes %zu, image programmed correctly: %s\n", f.records,
                f.lineBytes, f.ok ? "yes" : "NO");
    std::printf("  flashing time (start to success) %.2f s\n", f.flashMs / 1000.0);
    std::printf("  line-rate limit of the record bytes %.2f s; with the one-byte answers %.2f s\n",
                lineMs / 1000.0, stopAndWaitMs / 1000.0);
    std::printf("  share of time lost to the protocol's pauses %.1f %% (%.2f ms per record)\n",
                100.0 * (f.flashMs - stopAndWaitMs) / f.flashMs,
                (f.flashMs - stopAndWaitMs) / static_cast<double>(f.records));
    if (!slow) {
        std::printf("  %.3f x the limit with the answers\n", f.flashMs / stopAndWaitMs);
        return;
    }
    // Every byte is followed by the bootloader's 3-ms pause, longer than the byte and than the answer.
    const double pauseFloorMs = static_cast<double>(f.lineBytes) * k42::BootTiming::kSlowBytePauseMs;
    std::printf("  floor of the 3-ms pause after every byte %.2f s: %.3f x (%.2f ms per record above it)\n",
                pauseFloorMs / 1000.0, f.flashMs / pauseFloorMs,
                (f.flashMs - pauseFloorMs) / static_cast<double>(f.records));
}

}  // namespace

int main() {
    std::mt19937 random(7);
    std::vector<std::uint8_t> image(32 * 1024);
    for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
    Print("normal", Flash(image, false), false);
    Print("slow", Flash(image, true), true);
    Print("normal, through a USB adapter with a 16-ms latency timer,", Flash(image, false, 16), false);
    Print("normal, through a USB adapter with a 1-ms latency timer,", Flash(image, false, 1), false);
    return 0;
}
