/*
 * Drives the updater's bootloader protocol step by step, with the test playing the ECU on a
 * scripted line and a manual clock. An update runs from the version probe through Ready, entering
 * the bootloader with "WT", erasing until "CL", and sending records that are each answered by "P"
 * or "E". Ticks and clock calls move the timeouts, chunks bring the ECU's bytes, and the tests
 * look at the state, the bytes written and what the view was told. Helpers bring the protocol to a
 * given stage, so a test can begin at the step it is about.
 */
#include "updater/bootloader_protocol.hpp"

#include <gtest/gtest.h>

#include <string>

#include "link/ecu_frame.hpp"
#include "sim/manual_clock.hpp"
#include "support/scripted_line.hpp"
#include "updater/record_line.hpp"
#include "updater/updater_test_support.hpp"

namespace k42 {
namespace {

using test::Bytes;

// The second byte counts the whole frame and the last one brings the byte sum to 0 modulo 256:
// 0xFD + 0x04 + 0x02 + 0xFD = 0x200.
const Bytes kVersionProbe = {0xFD, 0x04, 0x02, 0xFD};
const Bytes kEnterBoot = {0xFD, 0x04, 0xFA, 0x05};
const Bytes kDownload = {'$', 'D'};

Bytes VersionReply(std::uint8_t major, std::uint8_t minor, std::uint8_t letter) {
    const std::uint8_t payload[] = {major, minor, letter};
    return BuildEcuFrame(0x02, payload);
}

// A protocol on a scripted line and a manual clock; the test plays the ECU.
class BootProtocol : public testing::Test {
  protected:
    // The clock moves before OnTick, so the protocol sees the time at which the tick falls.
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            clock.Advance(BootTiming::kTickMs);
            protocol.OnTick();
        }
    }
    // Passes on the result of OnChunk: true means that the chunk changed nothing and the caller
    // should pause before reading again.
    bool Chunk(const Bytes& bytes) { return protocol.OnChunk(bytes); }
    bool Chunk(const std::string& text) { return Chunk(Bytes(text.begin(), text.end())); }

    void ReachReady() {
        Tick(BootTiming::kProbeTicks);
        Chunk(VersionReply(3, 1, 'A'));
        ASSERT_EQ(protocol.State(), BootState::Ready);
    }
    // The "CL" already sends the first record, and clearing the writes then hides it, so later
    // counts hold just what the answers brought. An ASSERT that fails in here leaves this helper
    // but not the calling test.
    void ReachSending(const std::string& firmware) {
        ReachReady();
        protocol.SetFirmware(FirmwareFile::FromContent(firmware), true);
        ASSERT_TRUE(protocol.Start());
        Chunk("WT");
        Chunk("CL");
        line.writes.clear();
    }
    int Count(const Bytes& write) const {
        return static_cast<int>(std::count(line.writes.begin(), line.writes.end(), write));
    }
    // Records go out one byte per write, so every line shows up as one write that is a lone ':'.
    int RecordLinesSent() const { return Count(Bytes{':'}); }

    // The record lines written since the last clear, with the transform undone.
    std::vector<std::string> SentRecordLines() const {
        // Splits at ':', which the transform leaves as it is. Bytes ahead of the first ':' are
        // dropped, but a frame written after a record would be added to that record's text, so
        // clear the writes at the right moment.
        std::vector<std::string> lines;
        for (const Bytes& write : line.writes) {
            for (std::uint8_t byte : write) {
                if (byte == ':') lines.emplace_back();
                if (!lines.empty())
                    lines.back().push_back(
                        static_cast<char>(IsSentAsIs(byte) ? byte : UndoRecordTransform(byte)));
            }
        }
        return lines;
    }

    // The order matters: the protocol is built from line, clock and view, so these must be
    // declared, and thereby constructed, before it.
    test::ScriptedLine line;
    sim::ManualClock clock;
    test::RecordingUpdaterView view;
    BootloaderProtocol protocol{line, clock, view};
    // 32 bytes make two records of 16 bytes and one more, so three "P" answers are needed.
    const std::string threeRecords = test::EncodeImage(test::MakeImage(32));
};

// A tick is 100 ms: the probe leaves at the fifth, the wait ends seven later, and five more bring
// the next probe, 1200 ms after the first.
TEST_F(BootProtocol, VersionProbeGoesOut500msAfterStartAndEvery1200msWithoutAnswer) {
    Tick(4);
    EXPECT_TRUE(line.writes.empty());
    Tick();
    EXPECT_EQ(line.writes, std::vector<Bytes>{kVersionProbe});
    EXPECT_EQ(protocol.State(), BootState::AwaitVersion);
    Tick(6);
    EXPECT_EQ(protocol.State(), BootState::AwaitVersion);
    Tick();
    EXPECT_EQ(protocol.State(), BootState::Probe) << "700 ms without a reply";
    Tick(4);
    EXPECT_EQ(line.writes.size(), 1u);
    Tick();
    EXPECT_EQ(line.writes.size(), 2u);
    EXPECT_EQ(view.chooseFileEnabled + view.startEnabled, 0);
}

TEST_F(BootProtocol, VersionReplySplitOverReadsIsShownWithoutPause) {
    Tick(BootTiming::kProbeTicks);
    const Bytes reply = VersionReply(3, 12, 'C');
    // The zero byte ahead of the frame has to be skipped, and the two frame bytes kept until the
    // rest arrives.
    EXPECT_TRUE(Chunk(Bytes{0x00, reply[0], reply[1]}))
        << "a chunk that changes nothing is followed by a pause";
    EXPECT_EQ(protocol.State(), BootState::AwaitVersion);
    EXPECT_FALSE(Chunk(Bytes(reply.begin() + 2, reply.end())));
    EXPECT_EQ(protocol.State(), BootState::Ready);
    EXPECT_EQ(view.versions, std::vector<std::string>{"3.12C"});
    EXPECT_FALSE(protocol.BootloaderActive());
}

TEST_F(BootProtocol, ReplyWithBadSumOrOtherCodeIsIgnored) {
    Tick(BootTiming::kProbeTicks);
    Bytes badSum = VersionReply(3, 1, 'A');
    badSum.back() ^= 0x01;
    Bytes otherCode = {0xDA, 0x07, 0x03, 3, 1, 'A', 0};
    // Gives the frame a correct sum, so that its code 0x03 is the reason for ignoring it: the
    // bytes before add up to 0x129, the last becomes 0xD7, and the total is 0x200.
    otherCode.back() = static_cast<std::uint8_t>(0u - (0xDA + 0x07 + 0x03 + 3 + 1 + 'A'));
    Chunk(badSum);
    EXPECT_EQ(protocol.State(), BootState::AwaitVersion);
    // Lets the first wait run out and a second probe go out, so the other frame also arrives while
    // a reply is expected.
    Tick(BootTiming::kVersionWaitTicks);
    Tick(BootTiming::kProbeTicks);
    Chunk(otherCode);
    EXPECT_EQ(protocol.State(), BootState::AwaitVersion);
    EXPECT_TRUE(view.versions.empty());
}

TEST_F(BootProtocol, ReadyEnablesStartForCommandLineFileOtherwiseChooseFileOnce) {
    for (bool fromCommandLine : {false, true}) {
        test::ScriptedLine otherLine;
        test::RecordingUpdaterView otherView;
        BootloaderProtocol other(otherLine, clock, otherView);
        other.SetFirmware(FirmwareFile::FromContent(threeRecords), fromCommandLine);
        for (int i = 0; i < BootTiming::kProbeTicks; ++i) other.OnTick();
        other.OnChunk(VersionReply(1, 0, 'A'));
        // More ticks in Ready must not enable the button a second time.
        for (int i = 0; i < 5; ++i) other.OnTick();
        EXPECT_EQ(otherView.startEnabled, fromCommandLine ? 1 : 0);
        EXPECT_EQ(otherView.chooseFileEnabled, fromCommandLine ? 0 : 1);
    }
}

TEST_F(BootProtocol, StartNeedsReadyEcuAndFirmware) {
    EXPECT_FALSE(protocol.Start()) << "the ECU has not answered";
    ReachReady();
    EXPECT_FALSE(protocol.Start()) << "no file to send";
    // Both refused starts wrote nothing; the one write is the probe from ReachReady.
    EXPECT_TRUE(line.writes == std::vector<Bytes>{kVersionProbe});
}

TEST_F(BootProtocol, BootloaderAnsweringFirstShowsZeroVersionAndNeverGetsEnterBootFrame) {
    Tick(BootTiming::kProbeTicks);
    // "WT" is recognised after a stray byte and across two chunks. The hex escape ends at W
    // because W is no hex digit; a letter from A to F there would be taken into it.
    EXPECT_TRUE(Chunk("\x01W"));
    EXPECT_FALSE(Chunk("T"));
    EXPECT_EQ(protocol.State(), BootState::Ready);
    EXPECT_TRUE(protocol.BootloaderActive());
    EXPECT_EQ(view.versions, std::vector<std::string>{"0.0"});
    protocol.SetFirmware(FirmwareFile::FromContent(threeRecords), true);
    line.writes.clear();
    ASSERT_TRUE(protocol.Start());
    // Silence for three repeat intervals: with the bootloader already active, Start just waits for
    // the next "WT" and then sends the download command.
    Tick(3 * BootTiming::kEnterBootTicks);
    EXPECT_TRUE(line.writes.empty());
    EXPECT_FALSE(Chunk("WT"));
    EXPECT_EQ(line.writes, std::vector<Bytes>{kDownload});
    EXPECT_EQ(Count(kEnterBoot), 0);
}

TEST_F(BootProtocol, EnterBootFrameRepeatsEvery1700msUntilWtThenDownloadStarts) {
    ReachReady();
    protocol.SetFirmware(FirmwareFile::FromContent(threeRecords), true);
    line.writes.clear();
    const auto before = clock.TickMs();
    ASSERT_TRUE(protocol.Start());
    EXPECT_EQ(clock.TickMs() - before, 10u) << "10-ms pause after EnterBootFrame";
    EXPECT_EQ(view.progress, std::vector<int>{0});
    // Start sent the first frame itself, so one tick short of the interval the count is still one.
    Tick(BootTiming::kEnterBootTicks - 1);
    EXPECT_EQ(Count(kEnterBoot), 1);
    Tick();
    EXPECT_EQ(Count(kEnterBoot), 2);
    Chunk("xxW");
    const auto beforeDownload = clock.TickMs();
    Chunk("T");
    EXPECT_EQ(clock.TickMs() - beforeDownload, 10u) << "10-ms pause after $D";
    EXPECT_EQ(line.writes.back(), kDownload);
    EXPECT_EQ(protocol.State(), BootState::AwaitErase);
}

TEST_F(BootProtocol, EraseWaitRepeatsDownloadOnWtAndRestartsAfter2200ms) {
    ReachReady();
    protocol.SetFirmware(FirmwareFile::FromContent(threeRecords), true);
    protocol.Start();
    Chunk("WT");
    line.writes.clear();
    // A further "WT" during the erase wait means that the bootloader is still asking, so the
    // download command is repeated without leaving the state.
    Chunk("WT");
    EXPECT_EQ(line.writes, std::vector<Bytes>{kDownload});
    Tick(BootTiming::kEraseTicks - 1);
    EXPECT_EQ(protocol.State(), BootState::AwaitErase);
    Tick();
    EXPECT_EQ(protocol.State(), BootState::EnterBoot);
    EXPECT_EQ(line.writes.back(), kEnterBoot);
}

TEST_F(BootProtocol, RecordsGoOutTransformedOneByOneAndSuccessIsReportedOnce) {
    ReachReady();
    protocol.SetFirmware(FirmwareFile::FromContent(threeRecords), true);
    protocol.Start();
    Chunk("WT");
    line.writes.clear();
    Chunk("CL");
    EXPECT_EQ(protocol.State(), BootState::Sending);
    for (const Bytes& write : line.writes) EXPECT_EQ(write.size(), 1u) << "one byte per write";
    Chunk("P");
    Chunk("P");
    EXPECT_EQ(protocol.State(), BootState::Sending);
    Chunk("P");
    EXPECT_EQ(protocol.State(), BootState::Sending) << "the last P must still stand when its window closes";
    // The window includes its last millisecond: at exactly the margin the update is still open,
    // and one millisecond more closes it.
    clock.Advance(BootTiming::kAnswerMarginMs);  // the answers took no time: the window is the margin
    protocol.OnClock();
    EXPECT_EQ(protocol.State(), BootState::Sending);
    clock.Advance(1);
    protocol.OnClock();
    const std::vector<std::string> sent = SentRecordLines();
    ASSERT_EQ(sent.size(), 3u);
    FirmwareFile source = FirmwareFile::FromContent(threeRecords);
    for (const std::string& text : sent) EXPECT_EQ(text, BuildRecordLine(source.NextRecord()->bytes));
    EXPECT_EQ(view.progress.back(), 100);

    // The tick reports the result. The "P" and the tick after it must neither report it again nor
    // disturb the new probing.
    protocol.OnTick();
    Chunk("P");
    protocol.OnTick();
    EXPECT_EQ(view.successes, 1);
    EXPECT_EQ(view.unconfirmed, 0);
    EXPECT_EQ(view.failures, 0);
    EXPECT_EQ(protocol.State(), BootState::Probe);
}

TEST_F(BootProtocol, FileWithOnlyItsFirstLineSucceedsRightAfterErase) {
    ReachReady();
    protocol.SetFirmware(FirmwareFile::FromContent("V9.9Z\r\n"), true);
    protocol.Start();
    Chunk("WT");
    Chunk("CL");
    // Without records there is no last answer to wait for. The state stays Done until the next
    // tick reports success, and the chunk in between is ignored.
    EXPECT_EQ(protocol.State(), BootState::Done);
    EXPECT_EQ(RecordLinesSent(), 0);
    Chunk("x");
    protocol.OnTick();
    EXPECT_EQ(view.successes, 1);
}

TEST_F(BootProtocol, SlowRecordPausesThreeMillisecondsAfterEveryByte) {
    for (bool slow : {false, true}) {
        test::ScriptedLine otherLine;
        test::RecordingUpdaterView otherView;
        BootloaderProtocol other(otherLine, clock, otherView);
        other.SetFirmware(FirmwareFile::FromContent(test::EncodeImage(test::MakeImage(16), "V", slow)), true);
        for (int i = 0; i < BootTiming::kProbeTicks; ++i) other.OnTick();
        other.OnChunk(VersionReply(1, 0, 'A'));
        other.Start();
        other.OnChunk(Bytes{'W', 'T'});
        // Taken after "WT", so the 10-ms pauses of the earlier steps are not counted.
        const auto before = clock.TickMs();
        other.OnChunk(Bytes{'C', 'L'});
        const std::size_t lineLength =
            BuildRecordLine(test::MakeImage(16)).size() + 10;  // 5 header bytes as hex
        // The three other writes are the probe, the enter-boot frame and the download command. No
        // answer comes, so one record line is all that follows.
        EXPECT_EQ(otherLine.writes.size() - 3, lineLength);
        EXPECT_EQ(clock.TickMs() - before, slow ? 3 * lineLength : 0u) << (slow ? "slow" : "normal");
    }
}

// The answer the bootloader's line brings after a record's line end, in the pieces it is read in.
struct RecordAnswerCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<std::string> pieces;
    enum { NextRecord, SameRecordAgain, StillWaiting } outcome;
};

class BootRecordAnswers : public BootProtocol, public testing::WithParamInterface<RecordAnswerCase> {};

TEST_P(BootRecordAnswers, OnlyALonePCountsAsProgrammedAnythingUnclearIsResent) {
    ReachSending(threeRecords);
    // Built from iterators so that a zero byte inside a piece is kept.
    for (const std::string& piece : GetParam().pieces) Chunk(Bytes(piece.begin(), piece.end()));
    FirmwareFile source = FirmwareFile::FromContent(threeRecords);
    const std::string first = BuildRecordLine(source.NextRecord()->bytes);
    const std::string second = BuildRecordLine(source.NextRecord()->bytes);
    // ReachSending has already cleared the first sending, so a resend shows as the first record
    // alone and progress as the second alone.
    const std::vector<std::string> sent = SentRecordLines();
    switch (GetParam().outcome) {
        case RecordAnswerCase::NextRecord:
            EXPECT_EQ(sent, std::vector<std::string>{second});
            break;
        case RecordAnswerCase::SameRecordAgain:
            EXPECT_EQ(sent, std::vector<std::string>{first});
            break;
        case RecordAnswerCase::StillWaiting:
            EXPECT_TRUE(sent.empty());
            break;
    }
    EXPECT_EQ(view.failures + view.successes, 0);
}

// Blanks, tabs and line ends around a "P" are ignored. Any other byte beside it makes the answer
// unclear, and the record is repeated rather than risk skipping one that was not programmed. The
// zero-byte case gives its length because a plain literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Answers, BootRecordAnswers,
    testing::Values(RecordAnswerCase{"P", {"P"}, RecordAnswerCase::NextRecord},
                    RecordAnswerCase{"PWithCrLf", {"P\r\n"}, RecordAnswerCase::NextRecord},
                    RecordAnswerCase{"PAmongBlanks", {" P\t"}, RecordAnswerCase::NextRecord},
                    RecordAnswerCase{"PAfterALineEndInPieces", {"\r", "\n", "P"}, RecordAnswerCase::NextRecord},
                    RecordAnswerCase{"OnlyLineEnds", {"\r\n"}, RecordAnswerCase::StillWaiting},
                    RecordAnswerCase{"E", {"E\r\n"}, RecordAnswerCase::SameRecordAgain},
                    RecordAnswerCase{"NoiseBeforeP", {"xP"}, RecordAnswerCase::SameRecordAgain},
                    RecordAnswerCase{"TwoPs", {"PP"}, RecordAnswerCase::SameRecordAgain},
                    RecordAnswerCase{"PAndE", {"PE"}, RecordAnswerCase::SameRecordAgain},
                    RecordAnswerCase{"PAndAZeroByte", {std::string("P\0", 2)}, RecordAnswerCase::SameRecordAgain},
                    RecordAnswerCase{"BootloaderText", {"WT"}, RecordAnswerCase::SameRecordAgain}),
    [](const testing::TestParamInfo<RecordAnswerCase>& info) { return std::string(info.param.name); });

TEST_F(BootProtocol, APWaitingBeforeTheRecordWentOutIsNoAnswer) {
    ReachReady();
    protocol.SetFirmware(FirmwareFile::FromContent(threeRecords), true);
    ASSERT_TRUE(protocol.Start());
    Chunk("WT");
    line.Queue(Bytes{'P'});  // a late answer or noise, unread when the first record goes out
    Chunk("CL");
    EXPECT_EQ(RecordLinesSent(), 1);
    line.writes.clear();
    // Had the early "P" been kept, these line ends would complete a valid "P\r\n" and the next
    // record would go out.
    Chunk("\r\n");
    EXPECT_EQ(RecordLinesSent(), 0) << "the early P was dropped";
    Chunk("P");
    EXPECT_EQ(RecordLinesSent(), 1);
}

TEST_F(BootProtocol, APArrivingWhileTheRecordGoesOutMakesItsAnswerUnclearSoTheRecordIsSentAgain) {
    ReachReady();
    protocol.SetFirmware(FirmwareFile::FromContent(threeRecords), true);
    ASSERT_TRUE(protocol.Start());
    Chunk("WT");
    // Each queued entry serves one read: the empty one meets the read before the record starts,
    // and the "P" the read while it is being sent.
    line.Queue(Bytes{});     // nothing waits when the record starts to go out
    line.Queue(Bytes{'P'});  // noise that comes in before its line end has left
    Chunk("CL");
    const std::vector<std::string> first = SentRecordLines();
    ASSERT_EQ(first.size(), 1u);
    line.writes.clear();
    Chunk("\r\n");
    EXPECT_EQ(RecordLinesSent(), 0) << "line ends alone are no answer";
    // Together with the early "P" this makes two, the same unclear answer as "PP".
    Chunk("P\r\n");  // the bootloader's own answer, after the early P: unclear
    EXPECT_EQ(SentRecordLines(), first) << "the same record goes out again";
    line.writes.clear();
    Chunk("P");
    ASSERT_EQ(RecordLinesSent(), 1);
    EXPECT_NE(SentRecordLines(), first) << "a clean answer to the resend takes the next record";
    EXPECT_EQ(view.failures, 0);
}

TEST_F(BootProtocol, UnclearAnswersCountAsTimeoutsAndTheFifthSinceTheLastPFails) {
    ReachSending(threeRecords);
    Chunk("xx");
    // The "P" sets the count back to zero. With the "xx" before it, the third "?" is already the
    // fourth unclear answer in all, yet the update goes on; it fails at the fourth "?" after the
    // "P".
    Chunk("P");
    for (int i = 0; i < 3; ++i) Chunk("?");
    EXPECT_EQ(view.failures, 0);
    Chunk("?");
    EXPECT_EQ(view.failures, 1);
}

// Answers to one record: E = "E", T = 2.2 s without an answer, P = "P" (the next record goes out).
struct AnswerSequence {
    std::string answers;
    int failsAfter;  // the answer after which the update fails; 0 = it goes on
};

class BootRecordRetries : public BootProtocol, public testing::WithParamInterface<AnswerSequence> {};

TEST_P(BootRecordRetries, FailAtTheFourthRejectionOrTimeoutOfOneRecord) {
    ReachSending(threeRecords);
    const AnswerSequence& sequence = GetParam();
    int failedAt = 0;
    // Stops at the first failure, since the protocol then goes back to probing and further answers
    // would no longer belong to a record.
    for (std::size_t i = 0; i < sequence.answers.size() && failedAt == 0; ++i) {
        switch (sequence.answers[i]) {
            case 'E':
                Chunk("E");
                break;
            case 'P':
                Chunk("P");
                break;
            case 'T':
                Tick(BootTiming::kRecordTicks);
                break;
        }
        if (view.failures > 0) failedAt = static_cast<int>(i) + 1;
    }
    EXPECT_EQ(failedAt, sequence.failsAfter);
    if (failedAt == 0) return;
    EXPECT_EQ(view.failures, 1);
    EXPECT_EQ(protocol.State(), BootState::Probe);
    EXPECT_FALSE(protocol.HasFirmware()) << "the file is forgotten";
    // For "TTTPTTTT" that is seven lines: three resends, the next record after the "P", and three
    // resends of that one. The eighth answer ends the update.
    EXPECT_EQ(RecordLinesSent(), failedAt - 1) << "every answer but the last brought a record line";
    Tick(BootTiming::kProbeTicks);
    Chunk(VersionReply(3, 1, 'A'));
    Tick();
    EXPECT_EQ(view.chooseFileEnabled, 1) << "a file must be chosen again";
    EXPECT_EQ(view.startEnabled, 0);
}

// Rejections and timeouts share one count, so "ETET" fails at its fourth answer. A "P" starts the
// count afresh, so the six rejections in "EEEPEEE" do not fail.
INSTANTIATE_TEST_SUITE_P(Answers, BootRecordRetries,
                         testing::Values(AnswerSequence{"EEE", 0}, AnswerSequence{"EEEE", 4},
                                         AnswerSequence{"TTT", 0}, AnswerSequence{"TTTT", 4},
                                         AnswerSequence{"ETET", 4}, AnswerSequence{"EEEPEEE", 0},
                                         AnswerSequence{"TTTPTTTT", 8}));

}  // namespace
}  // namespace k42
