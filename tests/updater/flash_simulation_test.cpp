/*
 * Runs whole firmware updates in simulated time and compares what the device holds afterwards with
 * the source image. In the first suite the test posts a verified file and then the start request,
 * the worker carries both out over the simulated line, and the recording view counts what the user
 * would see. The second suite hands the entire run to RunFlashTrial and judges only its result,
 * seed by seed. The parameter lists at the end choose the device state, faults and adapter
 * latency.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "sim/bootloader_simulator.hpp"
#include "sim/flash_trial.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_serial_line.hpp"
#include "updater/updater_test_support.hpp"
#include "updater/updater_worker.hpp"

namespace k42 {
namespace {

using test::Bytes;

// One update scenario. The trailing fields have defaults, so a case names them only when it
// departs from normal records and an adapter without latency.
struct FlashCase {
    const char* name;
    sim::BootloaderSimulatorOptions device;
    bool succeeds;
    bool slowRecords = false;
    int adapterLatencyMs = 0;
};

// A whole update in simulated time: the receive worker against the simulated ECU on a line paced at 19200
// baud.
class FlashAgainstSimulator : public testing::TestWithParam<FlashCase> {
  protected:
    // Runs worker passes until the condition holds or the simulated time limit is reached.
    bool RunUntil(const std::function<bool()>& done, std::uint64_t limitMs) {
        // The loop does not move the clock itself; the passes of the worker have to, or a
        // condition that stays false would never reach the limit. The condition is checked once
        // more at the end, so one met by the last pass still counts.
        const std::uint64_t end = clock.TickMs() + limitMs;
        while (!done() && clock.TickMs() < end) worker.RunOnce();
        return done();
    }

    // The order of these members matters: the line is built from the clock and the device, and the
    // worker from the line, clock, view and requests, so each must be declared before its user.
    sim::ManualClock clock;
    sim::BootloaderSimulator device{GetParam().device};
    sim::SimulatedSerialLine line{clock, device};
    test::RecordingUpdaterView view;
    UpdaterRequests requests;
    UpdaterWorker worker{line, clock, view, requests};
};

TEST_P(FlashAgainstSimulator, ProgramsTheSourceImageOrFailsOnce) {
    line.SetAdapterLatency(std::chrono::milliseconds(GetParam().adapterLatencyMs));
    ASSERT_TRUE(line.Open("/dev/ttyUSB0"));
    const Bytes image = test::MakeImage(32 * 1024);
    FirmwareFile file = FirmwareFile::FromContent(test::EncodeImage(image, "V3.2B", GetParam().slowRecords));
    ASSERT_EQ(file.Verify(), FirmwareRefusal::None);
    requests.PostFirmware(std::move(file), true);

    ASSERT_TRUE(RunUntil([&] { return view.startEnabled > 0; }, 5'000)) << "the ECU answers the probe";
    requests.PostStart();
    ASSERT_TRUE(RunUntil([&] { return view.successes + view.failures > 0; }, 600'000));
    // Runs a further three simulated seconds with a condition that is never true, so that a second
    // success or failure message would show up in the exact counts below.
    RunUntil([] { return false; }, 3'000);

    EXPECT_EQ(view.successes, GetParam().succeeds ? 1 : 0) << device.DumpJson().substr(0, 300);
    EXPECT_EQ(view.failures, GetParam().succeeds ? 0 : 1);
    if (GetParam().device.startInBootloader) {
        EXPECT_EQ(device.EnterBootFrames(), 0);
        EXPECT_EQ(view.versions.front(), "0.0");
    } else {
        EXPECT_EQ(device.EnterBootFrames(), 1);
        EXPECT_EQ(view.versions.front(), "3.1A");
    }
    // Holds for the failing case too: resending records must not erase the flash again.
    EXPECT_EQ(device.Erases(), 1);
    if (GetParam().succeeds) {
        EXPECT_TRUE(device.Complete());
        EXPECT_EQ(device.ImageStart(), 0u);
        EXPECT_EQ(device.ProgrammedImage(), image);
        EXPECT_EQ(view.progress.back(), 100);
        const std::string json = device.DumpJson();
        EXPECT_NE(json.find("\"complete\":true"), std::string::npos);
        EXPECT_NE(json.find("\"recordsProgrammed\":2049"), std::string::npos) << json.substr(0, 200);
        // Six hex digits for three bytes and the closing null.
        char firstBytes[7];
        std::snprintf(firstBytes, sizeof firstBytes, "%02X%02X%02X", image[0], image[1], image[2]);
        EXPECT_NE(json.find(std::string("\"imageHex\":\"") + firstBytes), std::string::npos);
    } else {
        EXPECT_FALSE(device.Complete());
        EXPECT_FALSE(worker.Protocol().HasFirmware()) << "the file is forgotten";
    }
}

// Seeded whole updates over a noisy line (stray bytes, three in five of them "P", about one in 100 ms), with
// unanswered records and rejected ones (some rejections late) at seeded places: whatever the noise does, no
// update ends in plain success unless the bootloader holds exactly the image. The counts of each ending are
// printed; bench/seeded_flash runs the same over a thousand seeds at each latency.
struct SeededFlashes {
    int latencyMs;
    std::uint32_t firstSeed;
    int count;
};

class FlashOverANoisyLine : public testing::TestWithParam<SeededFlashes> {};

TEST_P(FlashOverANoisyLine, NoUpdateEndsInPlainSuccessOverAWrongImage) {
    const Bytes image = test::MakeImage(4 * 1024, 3);
    const std::string firmware = test::EncodeImage(image);
    std::map<sim::FlashEnd, int> ends;
    int straysOfP = 0;
    // The range leaves out its end: first seed 1 with count 600 runs 1 to 600, and 1001 with 400
    // runs 1001 to 1400, so the two suites share no seed.
    for (std::uint32_t seed = GetParam().firstSeed; seed < GetParam().firstSeed + GetParam().count; ++seed) {
        const sim::FlashTrialResult result =
            sim::RunFlashTrial(sim::NoisyFlashTrial(firmware, image, seed, GetParam().latencyMs));
        ++ends[result.end];
        straysOfP += result.straysOfP;
        EXPECT_NE(result.end, sim::FlashEnd::NoEnd) << "seed " << seed;
        // Failure and Unconfirmed are accepted over any image; only a plain success promises that
        // the image is right.
        if (result.end == sim::FlashEnd::Success) {
            EXPECT_TRUE(result.imageRight) << "seed " << seed;
        }
    }
    std::printf("%d-ms latency, %d seeds: %d updated, %d failed, %d cannot be confirmed\n", GetParam().latencyMs,
                GetParam().count, ends[sim::FlashEnd::Success], ends[sim::FlashEnd::Failure],
                ends[sim::FlashEnd::Unconfirmed]);
    // Demands more than 20 stray bytes per update on average, since a quiet line would let the
    // checks above pass without testing anything.
    EXPECT_GT(straysOfP, 20 * GetParam().count) << "stray P bytes must have been on the line";
}

INSTANTIATE_TEST_SUITE_P(Seeds, FlashOverANoisyLine,
                         testing::Values(SeededFlashes{0, 1, 600}, SeededFlashes{16, 1001, 400}),
                         [](const testing::TestParamInfo<SeededFlashes>& info) {
                             return "Latency" + std::to_string(info.param.latencyMs) + "ms";
                         });

// The map's key picks the record and the value says how it is answered and how often. Cases built
// without this helper keep the simulator's default erase and programming times.
sim::BootloaderSimulatorOptions WithFaults(std::map<std::size_t, sim::RecordFault> faults) {
    sim::BootloaderSimulatorOptions options;
    options.recordFaults = std::move(faults);
    options.eraseMs = 800;
    options.programMs = 2;
    return options;
}

sim::BootloaderSimulatorOptions AlreadyInBootloader() {
    sim::BootloaderSimulatorOptions options;
    options.startInBootloader = true;
    return options;
}

using Fault = sim::RecordFault;
// Together the cases fix the resend limit: a record rejected or left unanswered three times still
// gets through, while four rejections of one record end the update. The names become part of the
// test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Devices, FlashAgainstSimulator,
    testing::Values(FlashCase{"Application", {}, true},
                    FlashCase{"SlowRecordsAnsweredWithinTheirLastPause", {}, true, true},
                    FlashCase{"AlreadyInBootloader", AlreadyInBootloader(), true},
                    FlashCase{"RejectedAndUnansweredRecordsAreResent",
                              WithFaults({{5, Fault{Fault::Kind::Reject, 3}},
                                          {700, Fault{Fault::Kind::Silence, 3}},
                                          {2048, Fault{Fault::Kind::Reject, 1}}}),
                              true},
                    FlashCase{"ThroughA16msAdapterRejectedAndUnansweredRecordsAreResent",
                              WithFaults({{5, Fault{Fault::Kind::Reject, 3}},
                                          {700, Fault{Fault::Kind::Silence, 3}},
                                          {2048, Fault{Fault::Kind::Reject, 1}}}),
                              true, false, 16},
                    FlashCase{"FourthRejectionFails", WithFaults({{100, Fault{Fault::Kind::Reject, 4}}}),
                              false}),
    [](const testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k42
