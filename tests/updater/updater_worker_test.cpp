// The receive worker's timing in simulated time: it sleeps on the line until bytes arrive, so a "P" is
// answered with the next record within a millisecond of its arrival, while the 100-ms ticks keep the 2.2-s
// record timeout and the three resends.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/ecu_frame.hpp"
#include "sim/manual_clock.hpp"
#include "updater/firmware_encoder.hpp"
#include "updater/intel_hex.hpp"
#include "updater/updater_test_support.hpp"
#include "updater/updater_worker.hpp"

namespace k42 {
namespace {

using test::Bytes;

// A bootloader that answers at times the test chooses: the version, "WT", "CL" and one answer per record line
// (or none), each a few milliseconds after what it answers. Waiting moves the clock on a millisecond at a
// time, as the simulated line does.
class TimedBootLine final : public SerialLine {
  public:
    explicit TimedBootLine(sim::ManualClock& clock) : clock_(clock) {}

    bool Open(const std::string&) override { return open_ = true; }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    void Write(std::span<const std::uint8_t> bytes) override {
        const std::uint64_t now = clock_.TickMs();
        if (bytes.size() == 1 && markSent_) markToNextByteMs.push_back(now - recordStarts.back());
        markSent_ = bytes.size() == 1 && bytes[0] == ':';
        if (markSent_) recordStarts.push_back(now);
        if (bytes.size() == 1 && !recordStarts.empty() && recordLines.size() < recordStarts.size()) {
            recordText_.push_back(static_cast<char>(bytes[0]));
            if (bytes[0] == '\n') recordLines.push_back(std::exchange(recordText_, {}));
        }
        if (bytes.size() == 1 && bytes[0] == '\n') {
            if (recordLines.size() == rejectedBehindAStrayP) {
                Answer("P", now + kProgrammingMs);  // noise, right ahead of the bootloader's own answer
                Answer("E", now + kProgrammingMs + 1);
            } else if (recordLines.size() == rejected) {
                Answer("E", now + kProgrammingMs);
            } else if (recordAnswer) {
                Answer(recordAnswer, now + kProgrammingMs);
            }
        } else if (bytes.size() == 4 && bytes[2] == 0x02) {
            Answer("\xDA\x07\x02\x03\x01" "A", now + 5, true);
        } else if (bytes.size() == 4 && bytes[2] == 0xFA) {
            Answer("WT", now + 5);
        } else if (bytes.size() == 2 && bytes[0] == '$') {
            Answer("CL", now + 50);
        }
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override {
        std::size_t count = 0;
        while (count < buffer.size() && !pending_.empty() && pending_.front().atMs <= clock_.TickMs()) {
            buffer[count++] = pending_.front().bytes[0];
            pending_.front().bytes.erase(pending_.front().bytes.begin());
            if (pending_.front().bytes.empty()) pending_.pop_front();
        }
        return count;
    }
    bool WaitForArrival(std::chrono::microseconds timeout) override {
        const std::uint64_t end = clock_.TickMs() + static_cast<std::uint64_t>((timeout.count() + 999) / 1000);
        while (clock_.TickMs() < end && (pending_.empty() || pending_.front().atMs > clock_.TickMs())) clock_.Advance(1);
        return true;
    }

    static constexpr std::uint64_t kProgrammingMs = 7;
    const char* recordAnswer = "P";  // nothing when null
    // The record line (counted from 1) that the bootloader rejects, its "E" coming right behind a stray "P".
    std::size_t rejectedBehindAStrayP = 0;
    // The record line (counted from 1) that the bootloader rejects once.
    std::size_t rejected = 0;
    std::vector<std::uint64_t> recordStarts;
    // For every record start mark, how long after it the record's next byte went out.
    std::vector<std::uint64_t> markToNextByteMs;
    std::vector<std::string> recordLines;
    // When each "P" became readable.
    std::vector<std::uint64_t> answersDue;

  private:
    struct Timed {
        std::uint64_t atMs;
        Bytes bytes;
    };
    void Answer(const char* text, std::uint64_t atMs, bool withCheckByte = false) {
        Bytes bytes(text, text + std::char_traits<char>::length(text));
        if (withCheckByte) {
            std::uint8_t sum = 0;
            for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
            bytes.push_back(static_cast<std::uint8_t>(-sum));
        }
        if (text[0] == 'P' || text[0] == 'E') answersDue.push_back(atMs);
        pending_.push_back({atMs, std::move(bytes)});
    }

    sim::ManualClock& clock_;
    bool open_ = false;
    bool markSent_ = false;
    std::string recordText_;
    std::deque<Timed> pending_;
};

class WorkerTiming : public testing::Test {
  protected:
    WorkerTiming() {
        line.Open("/dev/ttyUSB0");
        requests.PostFirmware(FirmwareFile::FromContent(test::EncodeImage(test::MakeImage(160))), true);
    }
    bool RunUntil(const std::function<bool()>& done, std::uint64_t limitMs) {
        const std::uint64_t end = clock.TickMs() + limitMs;
        while (!done() && clock.TickMs() < end) worker.RunOnce();
        return done();
    }
    // Until success or failure is reported, within a minute of simulated time.
    bool RunUntilTheUpdateEnds() { return RunUntil([&] { return view.successes + view.failures > 0; }, 60'000); }
    void StartUpdate() {
        ASSERT_TRUE(RunUntil([&] { return view.startEnabled > 0; }, 5'000)) << "the ECU answers the probe";
        requests.PostStart();
    }

    sim::ManualClock clock;
    TimedBootLine line{clock};
    test::RecordingUpdaterView view;
    UpdaterRequests requests;
    UpdaterWorker worker{line, clock, view, requests};
};

TEST_F(WorkerTiming, TheNextRecordGoesOutWithinAMillisecondOfTheP) {
    StartUpdate();
    ASSERT_TRUE(RunUntilTheUpdateEnds());
    EXPECT_EQ(view.successes, 1);
    ASSERT_GE(line.recordStarts.size(), 10u);
    ASSERT_EQ(line.answersDue.size(), line.recordStarts.size());
    for (std::size_t i = 0; i + 1 < line.recordStarts.size(); ++i) {
        EXPECT_LE(line.recordStarts[i + 1] - line.answersDue[i], 1u) << "record " << i + 1;
        EXPECT_GE(line.recordStarts[i + 1], line.answersDue[i]) << "record " << i + 1;
    }
}

// The answer is judged with what follows it closely: taken alone, the stray "P" would pass the rejected record
// as programmed and the flash would end in a success over an image without it.
TEST_F(WorkerTiming, AStrayPRightAheadOfAnEIsNoAnswerAndTheRecordIsSentAgain) {
    line.rejectedBehindAStrayP = 3;
    StartUpdate();
    ASSERT_TRUE(RunUntil([&] { return view.successes + view.failures + view.unconfirmed > 0; }, 60'000));
    EXPECT_EQ(view.successes, 0) << "the stray P was seen: the image cannot be confirmed";
    EXPECT_EQ(view.unconfirmed, 1);
    ASSERT_GE(line.recordLines.size(), 5u);
    // The "E" in the unclear answer may be the late rejection of the record before: both go out again.
    EXPECT_EQ(line.recordLines[3], line.recordLines[1]);
    EXPECT_EQ(line.recordLines[4], line.recordLines[2]) << "the third record goes out again";
    EXPECT_EQ(line.recordStarts.size(), line.recordLines.size()) << "a start mark went out without its line";
}

// The start mark of the record that follows an answer goes out with the answer, whichever record it turns
// out to begin; only a slow record waits for the answer to be judged, since it pauses after its mark too.
TEST_F(WorkerTiming, ARejectedRecordGoesOutAgainWithinAMillisecondOfTheE) {
    line.rejected = 2;
    StartUpdate();
    ASSERT_TRUE(RunUntilTheUpdateEnds());
    EXPECT_EQ(view.successes, 1);
    ASSERT_GE(line.recordLines.size(), 4u);
    EXPECT_EQ(line.recordLines[2], line.recordLines[1]);
    EXPECT_EQ(line.recordStarts[2], line.answersDue[1]) << "the mark goes out as the E is read";
    EXPECT_EQ(line.recordStarts.size(), line.recordLines.size());
}

TEST_F(WorkerTiming, ASlowRecordKeepsItsPauseBehindItsStartMark) {
    // Normal and slow records take turns, so a slow one follows a normal one's answer and the other way round.
    std::vector<FirmwareRecord> records;
    for (Bytes& bytes : IntelHexRecordsFromImage(test::MakeImage(96), 0))
        records.push_back({records.size() % 2 == 1, std::move(bytes)});
    requests.PostFirmware(FirmwareFile::FromContent(EncodeFirmwareFile("V3.2B", records)), true);
    StartUpdate();
    ASSERT_TRUE(RunUntilTheUpdateEnds());
    EXPECT_EQ(view.successes, 1);
    ASSERT_EQ(line.markToNextByteMs.size(), records.size());
    for (std::size_t i = 1; i < records.size(); i += 2) EXPECT_GE(line.markToNextByteMs[i], 3u) << "record " << i;
}

TEST_F(WorkerTiming, AnUnansweredRecordIsSentAgainEvery2_2SecondsThreeTimesThenTheUpdateFails) {
    line.recordAnswer = nullptr;
    StartUpdate();
    ASSERT_TRUE(RunUntilTheUpdateEnds());
    EXPECT_EQ(view.failures, 1);
    EXPECT_EQ(view.successes, 0);
    ASSERT_EQ(line.recordStarts.size(), 4u) << "the first record and its three resends";
    for (std::size_t i = 1; i < line.recordStarts.size(); ++i) {
        const std::uint64_t gap = line.recordStarts[i] - line.recordStarts[i - 1];
        EXPECT_GE(gap, 2'100u);
        EXPECT_LE(gap, 2'200u);
    }
}

}  // namespace
}  // namespace k42
