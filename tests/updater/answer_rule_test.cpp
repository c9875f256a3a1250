// The updater believes a record's "P" only when it comes as the bootloader's answers come: after the record's
// line end has crossed the line, within the answer time the bootloader has shown, and alone. Whole updates in
// simulated time against the simulated bootloader, on a built-in port and through a USB adapter whose latency
// timer holds the bootloader's bytes for up to 16 ms.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "sim/bootloader_simulator.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_serial_line.hpp"
#include "updater/updater_test_support.hpp"
#include "updater/updater_worker.hpp"

namespace k42 {
namespace {

using test::Bytes;

// One stray "P" on the way to the PC, a chosen time after the chosen record line (counted from 0, resends
// included) has reached the bootloader.
class StrayPAfterRecord final : public sim::SimulatedDevice {
  public:
    StrayPAfterRecord(sim::SimulatedDevice& device, int recordLine, std::uint64_t afterMs)
        : device_(device), recordLine_(recordLine), afterMs_(afterMs) {}

    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs) override {
        for (std::uint8_t byte : bytes) {
            if (byte == '\n' && lineEnds_++ == recordLine_) strayAtMs_ = nowMs + afterMs_;
        }
        return device_.Receive(bytes, nowMs);
    }
    std::vector<std::uint8_t> Poll(std::uint64_t nowMs) override {
        std::vector<std::uint8_t> out = device_.Poll(nowMs);
        if (strayAtMs_ && nowMs >= *strayAtMs_) {
            strayAtMs_.reset();
            out.push_back('P');
        }
        return out;
    }
    std::string DumpJson() const override { return device_.DumpJson(); }

  private:
    sim::SimulatedDevice& device_;
    int recordLine_;
    std::uint64_t afterMs_;
    int lineEnds_ = 0;
    std::optional<std::uint64_t> strayAtMs_;
};

constexpr int kFaultyRecord = 20;

class AnswerRule : public testing::Test {
  protected:
    void Flash(sim::BootloaderSimulatorOptions options, std::uint64_t strayAfterMs, int latencyMs) {
        worker.reset();
        line.reset();
        stray.reset();
        bootloader.emplace(std::move(options));
        stray.emplace(*bootloader, kFaultyRecord, strayAfterMs);
        line.emplace(clock, *stray);
        line->SetAdapterLatency(std::chrono::milliseconds(latencyMs));
        worker.emplace(*line, clock, view, requests);
        ASSERT_TRUE(line->Open("/dev/ttyUSB0"));
        requests.PostFirmware(FirmwareFile::FromContent(test::EncodeImage(image)), true);
        ASSERT_TRUE(RunUntil([&] { return view.startEnabled > 0; }, 5'000));
        requests.PostStart();
        ASSERT_TRUE(RunUntil([&] { return Ends() > 0; }, 120'000));
    }
    bool RunUntil(const std::function<bool()>& done, std::uint64_t limitMs) {
        const std::uint64_t end = clock.TickMs() + limitMs;
        while (!done() && clock.TickMs() < end) worker->RunOnce();
        return done();
    }
    int Ends() const { return view.successes + view.failures + view.unconfirmed; }
    bool ImageRight() const {
        return bootloader->Complete() && bootloader->ImageStart() == 0 && bootloader->ProgrammedImage() == image;
    }

    const Bytes image = test::MakeImage(1024, 5);
    sim::ManualClock clock;
    std::optional<sim::BootloaderSimulator> bootloader;
    std::optional<StrayPAfterRecord> stray;
    std::optional<sim::SimulatedSerialLine> line;
    test::RecordingUpdaterView view;
    UpdaterRequests requests;
    std::optional<UpdaterWorker> worker;
};

sim::BootloaderSimulatorOptions Unanswered(int record) {
    sim::BootloaderSimulatorOptions options;
    options.recordFaults = {{static_cast<std::size_t>(record), {sim::RecordFault::Kind::Silence, 1}}};
    return options;
}

sim::BootloaderSimulatorOptions RejectedLate(int record, int answerMs) {
    sim::BootloaderSimulatorOptions options;
    options.recordFaults = {{static_cast<std::size_t>(record), {sim::RecordFault::Kind::Reject, 1, answerMs}}};
    return options;
}

// The bootloader answers within 2 ms (16 ms more through the adapter): its answer window is under 100 ms,
// so a "P" from then on until the 2.2-s timeout is noise wherever it falls.
TEST_F(AnswerRule, AStrayPAnywhereInTheWaitForAnUnansweredRecordIsNoiseTheRecordGoesOutAgain) {
    for (const int latencyMs : {0, 16}) {
        for (const std::uint64_t afterMs : {120u, 400u, 1'000u, 1'800u, 2'150u}) {
            SCOPED_TRACE(testing::Message() << latencyMs << " ms latency, stray P " << afterMs << " ms after");
            view = {};
            Flash(Unanswered(kFaultyRecord), afterMs, latencyMs);
            EXPECT_EQ(view.successes, 0) << "the stray P must keep the update from plain success";
            EXPECT_EQ(view.unconfirmed, 1);
            EXPECT_TRUE(ImageRight()) << "the unanswered record went out again at its timeout";
            EXPECT_EQ(bootloader->RecordsIgnored(), 1);
        }
    }
}

// The bootloader rejects a record 25 ms after its line end, and a stray "P" comes 2, 5 or 20 ms ahead of the
// "E": the "P" is taken or judged with the "E", and the "E" then shows it was noise.
TEST_F(AnswerRule, ALateEBehindAStrayPSendsTheRecordAgainBeforeAnythingElse) {
    constexpr int kRejectionMs = 25;
    for (const int latencyMs : {0, 16}) {
        for (const std::uint64_t aheadMs : {2u, 5u, 20u}) {
            SCOPED_TRACE(testing::Message() << latencyMs << " ms latency, stray P " << aheadMs << " ms ahead");
            view = {};
            Flash(RejectedLate(kFaultyRecord, kRejectionMs), kRejectionMs - aheadMs, latencyMs);
            EXPECT_EQ(view.successes, 0);
            EXPECT_EQ(view.unconfirmed, 1);
            EXPECT_EQ(bootloader->RecordsRejected(), 1);
            // Through the adapter the "E" may come in a burst after the next record's line end, alone: it is
            // then that record's answer, and the next record's own answer comes as one too many, which keeps
            // the update from plain success; on a built-in port it always shows the "P" to be noise.
            if (latencyMs == 0) {
                EXPECT_TRUE(ImageRight()) << "the rejected record was sent again";
            }
        }
    }
}

// A clean line through a 16-ms adapter: every answer comes late and in bursts, and still within its window.
TEST_F(AnswerRule, ACleanLineThroughASlowAdapterEndsInPlainSuccess) {
    Flash(sim::BootloaderSimulatorOptions{}, 1'000'000, 16);
    EXPECT_EQ(view.successes, 1);
    EXPECT_EQ(view.unconfirmed, 0);
    EXPECT_TRUE(ImageRight());
}

// The fitter takes the offer: the ECU is probed again, erased, and the whole image goes out once more.
TEST_F(AnswerRule, AnUnconfirmedUpdateIsUpdatedAgainAtOnceWithTheWholeImage) {
    Flash(Unanswered(kFaultyRecord), 500, 0);
    ASSERT_EQ(view.unconfirmed, 1);
    EXPECT_TRUE(worker->Protocol().HasFirmware()) << "the file is kept";
    requests.PostStart();
    ASSERT_TRUE(RunUntil([&] { return Ends() > 1; }, 120'000));
    EXPECT_EQ(view.successes, 1);
    EXPECT_EQ(bootloader->Erases(), 2);
    EXPECT_EQ(bootloader->RecordsProgrammed(), 65) << "the whole image after the new erase";
    EXPECT_TRUE(ImageRight());
    EXPECT_FALSE(worker->Protocol().HasFirmware());
}

}  // namespace
}  // namespace k42
