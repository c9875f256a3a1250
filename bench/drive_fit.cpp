// Calibrating from drives on an 8-hour recording: 144,000 rows (5 a second), half on petrol and half on gas,
// over the speed and load grid, written as K42 writes a recording. Measures reading the file (what opening it
// for replay costs), the fit over it, and the summary; prints its figures. Run it from the build folder:
// bench/drive_fit. Goals on the 2-core development machine: the analysis within 1 s, the opening within 2 s.
#include "calib/drive_fit.hpp"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "calib/drive_summary.hpp"
#include "files/config_file.hpp"
#include "files/live_recording.hpp"

namespace {

using namespace k42;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 144'000;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const auto path =
        std::filesystem::temp_directory_path() / ("k42-bench-drive-" + std::to_string(getpid()) + ".csv");
    EcuSections base;
    base.map = DefaultMapTable();
    base.recordA.Set(RecordA::switchTemperature, 35);
    const auto bytes = EncodeConfigFile({3, 1, 'A'}, base);
    RecordedConfiguration configuration{};
    std::copy(bytes.begin(), bytes.end(), configuration.begin());

    RecordingWriter writer;
    if (!writer.Create(path, "bench", &configuration))
        return std::fprintf(stderr, "cannot create %s\n", path.c_str()), 1;
    for (int i = 0; i < kRows; ++i) {
        // 20 s at each point of a 7 x 6 grid; the fuel changes every 30 minutes.
        const int point = (i / 100) % 42;
        const bool gas = (i / 9000) % 2 == 1;
        LiveData live;
        const int baseUs = 2500 + 1500 * (point % 6);
        const double lean = gas ? 1.0 + 0.01 * ((point * 7) % 21 - 10) : 1.02;
        live.petrolTime.fill(static_cast<std::uint16_t>(std::lround(baseUs * lean + (i % 3) * 10)));
        if (gas) live.gasTime.fill(static_cast<std::uint16_t>(baseUs * 1.2));
        live.engineSpeed = static_cast<std::uint16_t>(1000 + 500 * (point / 6) + (i % 5) * 4);
        live.vacuumPressure = static_cast<std::uint8_t>(12 + baseUs / 150);
        live.reducerTemp = 60;
        live.gasTemp = 25;
        live.gasPressure = static_cast<std::uint8_t>(100 + i % 7);
        live.statusBits = gas ? std::uint8_t(kGasModeBit | 0x80) : 0;
        RecordedObd obd;
        obd.engineRpm = live.engineSpeed;
        obd.coolantTemp = 90;
        obd.fuelStatus = 2;
        obd.shortTrim[0] = (lean - 1) * 50;
        obd.longTrim[0] = (lean - 1) * 50;
        writer.WriteSample(i * 0.2, live, {}, {&obd, &configuration});
    }
    writer.Close();
    const auto size = std::filesystem::file_size(path);

    auto start = Clock::now();
    const RecordingRead read = ReadRecording(path);
    const double readSeconds = SecondsSince(start);
    if (!read.ok()) return std::fprintf(stderr, "the recording does not read back\n"), 1;

    start = Clock::now();
    const RecordingRead* recordings[] = {&read};
    const DriveFit fit = FitFromDrives(recordings, base);
    const double fitSeconds = SecondsSince(start);

    start = Clock::now();
    const DriveSummary summary = SummariseDrive(read, base.map);
    const double summarySeconds = SecondsSince(start);

    std::printf("recording: %d rows, %.1f MB\n", kRows, static_cast<double>(size) / 1e6);
    std::printf("open (read and check every row): %.3f s (goal 2 s)\n", readSeconds);
    std::printf("fit (steady running, matching, %zu cells changed): %.3f s (goal 1 s)\n", fit.changedCells,
                fitSeconds);
    std::printf("summary (%.0f s on gas): %.3f s\n", summary.gasSeconds, summarySeconds);
    std::printf("analysis (fit and summary): %.3f s\n", fitSeconds + summarySeconds);
    std::filesystem::remove(path);
    return 0;
}
