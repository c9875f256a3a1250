// Seeded whole updates of a 4 KiB image over a noisy line (stray bytes, three in five of them "P", about one
// in 100 ms) with unanswered and rejected records, on a built-in port and through USB adapters with a 1-ms and
// a 16-ms latency timer: how many end updated, failed, or "cannot be confirmed", and that none ends updated
// over a wrong image. Run it from the build folder: bench/seeded_flash [seeds per latency, 1000 by default].
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/flash_trial.hpp"
#include "updater/firmware_encoder.hpp"
#include "updater/intel_hex.hpp"

int main(int argc, char** argv) {
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::mt19937 random(3);
    std::vector<std::uint8_t> image(4 * 1024);
    for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
    std::vector<k42::FirmwareRecord> records;
    for (auto& bytes : k42::IntelHexRecordsFromImage(image, 0)) records.push_back({false, std::move(bytes)});
    const std::string firmware = k42::EncodeFirmwareFile("V1.0", records);
    int wrongSuccesses = 0;
    for (const int latencyMs : {0, 1, 16}) {
        const auto wallStart = std::chrono::steady_clock::now();
        std::map<k42::sim::FlashEnd, int> ends;
        int wrongUnconfirmed = 0;
        double successMs = 0;
        for (int seed = 1; seed <= seeds; ++seed) {
            const k42::sim::FlashTrialResult result = k42::sim::RunFlashTrial(
                k42::sim::NoisyFlashTrial(firmware, image, static_cast<std::uint32_t>(seed), latencyMs));
            ++ends[result.end];
            if (result.end == k42::sim::FlashEnd::Success) {
                successMs += static_cast<double>(result.flashMs);
                if (!result.imageRight) ++wrongSuccesses;
            }
            if (result.end == k42::sim::FlashEnd::Unconfirmed && !result.imageRight) ++wrongUnconfirmed;
        }
        const double wallS =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        std::printf("%2d-ms adapter latency, %d seeds: %d updated, %d failed, %d cannot be confirmed "
                    "(%d of them over a wrong image), %d without an end; wall time %.1f s\n",
                    latencyMs, seeds, ends[k42::sim::FlashEnd::Success], ends[k42::sim::FlashEnd::Failure],
                    ends[k42::sim::FlashEnd::Unconfirmed], wrongUnconfirmed, ends[k42::sim::FlashEnd::NoEnd], wallS);
    }
    std::printf("updated over a wrong image: %d\n", wrongSuccesses);
    return wrongSuccesses == 0 ? 0 : 1;
}
