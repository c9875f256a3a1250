#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

#include "sim/bootloader_simulator.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_serial_line.hpp"
#include "updater/updater_test_support.hpp"
#include "updater/updater_worker.hpp"

namespace k42 {
namespace {

using test::Bytes;

struct FlashCase {
    const char* name;
    sim::BootloaderSimulatorOptions device;
    bool succeeds;
    bool slowRecords = false;
};

// A whole update in simulated time: the receive worker against the simulated ECU on a line paced at 19200
// baud.
class FlashAgainstSimulator : public testing::TestWithParam<FlashCase> {
  protected:
    // Runs worker passes until the condition holds or the simulated time limit is reached.
    bool RunUntil(const std::function<bool()>& done, std::uint64_t limitMs) {
        const std::uint64_t end = clock.TickMs() + limitMs;
        while (!done() && clock.TickMs() < end) worker.RunOnce();
        return done();
    }

    sim::ManualClock clock;
    sim::BootloaderSimulator device{GetParam().device};
    sim::SimulatedSerialLine line{clock, device};
    test::RecordingUpdaterView view;
    UpdaterRequests requests;
    UpdaterWorker worker{line, clock, view, requests};
};

TEST_P(FlashAgainstSimulator, ProgramsTheSourceImageOrFailsOnce) {
    ASSERT_TRUE(line.Open("/dev/ttyUSB0"));
    const Bytes image = test::MakeImage(32 * 1024);
    FirmwareFile file = FirmwareFile::FromContent(test::EncodeImage(image, "V3.2B", GetParam().slowRecords));
    ASSERT_EQ(file.Verify(), FirmwareRefusal::None);
    requests.PostFirmware(std::move(file), true);

    ASSERT_TRUE(RunUntil([&] { return view.startEnabled > 0; }, 5'000)) << "the ECU answers the probe";
    requests.PostStart();
    ASSERT_TRUE(RunUntil([&] { return view.successes + view.failures > 0; }, 600'000));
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
    EXPECT_EQ(device.Erases(), 1);
    if (GetParam().succeeds) {
        EXPECT_TRUE(device.Complete());
        EXPECT_EQ(device.ImageStart(), 0u);
        EXPECT_EQ(device.ProgrammedImage(), image);
        EXPECT_EQ(view.progress.back(), 100);
        const std::string json = device.DumpJson();
        EXPECT_NE(json.find("\"complete\":true"), std::string::npos);
        EXPECT_NE(json.find("\"recordsProgrammed\":2049"), std::string::npos) << json.substr(0, 200);
        char firstBytes[7];
        std::snprintf(firstBytes, sizeof firstBytes, "%02X%02X%02X", image[0], image[1], image[2]);
        EXPECT_NE(json.find(std::string("\"imageHex\":\"") + firstBytes), std::string::npos);
    } else {
        EXPECT_FALSE(device.Complete());
        EXPECT_FALSE(worker.Protocol().HasFirmware()) << "the file is forgotten";
    }
}

// Line noise on the way from the simulated bootloader to the PC: stray bytes, most of them 0x50 ("P"), at
// random moments (about one in 100 ms, far more often than on a real line), independent of the bootloader's
// own answers.
class NoisyLine final : public sim::SimulatedDevice {
  public:
    NoisyLine(sim::SimulatedDevice& device, unsigned seed) : device_(device), random_(seed) {}

    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) override {
        return device_.Receive(bytes, nowMs);
    }
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs) override {
        std::vector<std::uint8_t> answer = device_.Poll(nowMs);
        if (!answer.empty() || nowMs < nextStrayMs_) return answer;
        nextStrayMs_ = nowMs + std::uniform_int_distribution<std::uint64_t>(1, 200)(random_);
        const std::uint8_t stray = random_() % 5 < 3 ? 0x50 : static_cast<std::uint8_t>(random_());
        straysOfP += stray == 0x50;
        return {stray};
    }
    std::string DumpJson() const override { return device_.DumpJson(); }

    int straysOfP = 0;

  private:
    sim::SimulatedDevice& device_;
    std::mt19937 random_;
    std::uint64_t nextStrayMs_ = 0;
};

TEST(FlashOverANoisyLine, EveryFlashEndsWithTheExactImageOrTheFailureMessageNeverAFalseSuccess) {
    const Bytes image = test::MakeImage(4 * 1024, 3);
    int successes = 0;
    int straysOfP = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        sim::ManualClock clock;
        // Two records are rejected on their way in, so resends happen in the noise too.
        sim::BootloaderSimulatorOptions options;
        options.recordFaults = {{10, sim::RecordFault{sim::RecordFault::Kind::Reject, 2}},
                                {100 + seed, sim::RecordFault{sim::RecordFault::Kind::Reject, 1}}};
        sim::BootloaderSimulator bootloader(options);
        NoisyLine noisy(bootloader, seed);
        sim::SimulatedSerialLine line(clock, noisy);
        test::RecordingUpdaterView view;
        UpdaterRequests requests;
        UpdaterWorker worker(line, clock, view, requests);
        ASSERT_TRUE(line.Open("/dev/ttyUSB0"));
        requests.PostFirmware(FirmwareFile::FromContent(test::EncodeImage(image)), true);
        const auto runUntil = [&](const std::function<bool()>& done, std::uint64_t limitMs) {
            const std::uint64_t end = clock.TickMs() + limitMs;
            while (!done() && clock.TickMs() < end) worker.RunOnce();
            return done();
        };
        ASSERT_TRUE(runUntil([&] { return view.startEnabled > 0; }, 30'000)) << "seed " << seed;
        requests.PostStart();
        ASSERT_TRUE(runUntil([&] { return view.successes + view.failures > 0; }, 600'000)) << "seed " << seed;
        EXPECT_EQ(view.successes + view.failures, 1) << "seed " << seed;
        if (view.successes > 0) {
            EXPECT_EQ(bootloader.ProgrammedImage(), image) << "a success over a wrong image, seed " << seed;
            EXPECT_TRUE(bootloader.Complete()) << "seed " << seed;
        }
        successes += view.successes;
        straysOfP += noisy.straysOfP;
    }
    EXPECT_GT(successes, 10) << "the noise must leave most flashes able to succeed";
    EXPECT_GT(straysOfP, 100) << "stray P bytes must have been on the line";
}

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
                    FlashCase{"FourthRejectionFails", WithFaults({{100, Fault{Fault::Kind::Reject, 4}}}),
                              false}),
    [](const testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace k42
