/*
 * Tests the serial line that carries bytes between the program and a simulated device at the pace
 * of a real one, and the bus that hands out such lines by port name. Written bytes reach the
 * device once they have crossed, and its answer becomes readable byte by byte as the clock moves.
 * With a ManualClock each moment is exact; the tests cover plain pacing, faults of the ECU, the
 * bursts of a USB adapter, port ownership and use from two threads.
 */
#include "sim/simulated_serial_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "link/clock.hpp"
#include "link/ecu_frame.hpp"
#include "sim/ecu_frames.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_port_bus.hpp"

namespace k42::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ParseEcuFrames;

// Read returns zero when nothing more has arrived by now, which ends the loop; it does not mean
// that the answer is complete.
Bytes ReadAll(SerialLine& line) {
    Bytes out;
    std::uint8_t buffer[256];
    while (const std::size_t n = line.Read(buffer)) out.insert(out.end(), buffer, buffer + n);
    return out;
}

class SimulatedLine : public ::testing::Test {
  protected:
    // The clock and the ECU must be declared before the line, which is built from them and keeps
    // using them.
    ManualClock clock;
    EcuSimulator ecu;
    SimulatedSerialLine line{clock, ecu};
};

TEST_F(SimulatedLine, LiveReply_ArrivesAtTheLinesPace) {
    ASSERT_TRUE(line.Open("/dev/ttyS0"));
    line.Write(BuildPcFrame(Bytes{0x10}));
    // The request itself takes 2.3 ms on the line: nothing can have come back yet.
    clock.Advance(2);
    EXPECT_EQ(ReadAll(line).size(), 0u);
    clock.Advance(3);
    Bytes received = ReadAll(line);
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), 28u);
    // The 28 reply bytes need about 16 ms after the 2.3 ms of the request, so all have crossed by
    // 20 ms.
    clock.Advance(15);
    const Bytes rest = ReadAll(line);
    received.insert(received.end(), rest.begin(), rest.end());
    ASSERT_EQ(received.size(), 28u);
    const auto replies = ParseEcuFrames(received);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 0x10);
}

// A thread woken by a real port runs when the byte is there, not at the next whole millisecond: the updater's
// worker answers a "P" within the time the line itself takes.
TEST_F(SimulatedLine, DrainAndWaitEndAtTheMomentsTheBytesHaveCrossed) {
    ASSERT_TRUE(line.Open("/dev/ttyS0"));
    const std::uint64_t start = clock.TickNs();
    const Bytes request = BuildPcFrame(Bytes{0x10});
    line.Write(request);
    // Moves the manual clock itself, to the nanosecond at which the last request byte has crossed.
    line.Drain();
    EXPECT_EQ(clock.TickNs() - start, request.size() * SimulatedSerialLine::kByteTimeNs);
    ASSERT_TRUE(line.WaitForArrival(std::chrono::milliseconds(50)));
    EXPECT_EQ(clock.TickNs() - start, (request.size() + 1) * SimulatedSerialLine::kByteTimeNs)
        << "the first byte of the answer";
    std::uint8_t buffer[64];
    // The clock stopped as the first byte arrived, so the other 27 are still under way.
    EXPECT_EQ(line.Read(buffer), 1u);

    ReadAll(line);
    // Lets the rest of the reply cross and be read, so that the next wait starts on an empty line.
    clock.Advance(50);
    ReadAll(line);
    const std::uint64_t quiet = clock.TickNs();
    // True does not mean that bytes came: it is also the result when the time runs out and when a
    // wake ends the wait.
    ASSERT_TRUE(line.WaitForArrival(std::chrono::microseconds(700)));
    EXPECT_EQ(clock.TickNs() - quiet, 700'000u) << "nothing came: the whole time passed";
    // The wake comes before the wait and is kept for it, so the wait returns without moving the
    // clock.
    line.WakeWaiter();
    ASSERT_TRUE(line.WaitForArrival(std::chrono::milliseconds(50)));
    EXPECT_EQ(clock.TickNs() - quiet, 700'000u) << "a wake ends the wait at once";
}

TEST_F(SimulatedLine, ReadsEveryFiveMilliseconds_SeeAFrameSpreadOverSeveralReads) {
    ASSERT_TRUE(line.Open("COM1"));
    line.Write(BuildPcFrame(Bytes{0x21}));  // a 28-byte reply
    std::vector<std::size_t> reads;
    for (int tick = 0; tick < 10; ++tick) {
        clock.Advance(5);
        if (const std::size_t n = ReadAll(line).size()) reads.push_back(n);
    }
    std::size_t total = 0;
    for (std::size_t n : reads) {
        EXPECT_LE(n, 9u);  // 5 ms carry at most nine bytes
        total += n;
    }
    EXPECT_EQ(total, 28u);
    // Three reads of nine bytes carry 27, one short of the frame, so it takes at least four.
    EXPECT_GE(reads.size(), 4u);
}

TEST_F(SimulatedLine, BackToBackRequests_RepliesQueueOnTheLineInOrder) {
    ASSERT_TRUE(line.Open("COM1"));
    line.Write(BuildPcFrame(Bytes{0x02}));
    line.Write(BuildPcFrame(Bytes{0x03}));
    line.Write(BuildPcFrame(Bytes{0x07}));
    clock.Advance(6);
    // Three requests (6.9 ms) have not all crossed yet, and the first reply (4 ms) is still under way.
    EXPECT_LT(ReadAll(line).size(), 7u);
    clock.Advance(30);
    // Closing and reopening clears the line, so the replies of the first round cannot mix with the
    // next.
    line.Close();
    ASSERT_TRUE(line.Open("COM1"));
    line.Write(BuildPcFrame(Bytes{0x02}));
    line.Write(BuildPcFrame(Bytes{0x03}));
    clock.Advance(30);
    const auto replies = ParseEcuFrames(ReadAll(line));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].code, 0x02);
    EXPECT_EQ(replies[1].code, 0x03);
}

TEST_F(SimulatedLine, Reopen_PurgesBytesStillOnTheLine) {
    ASSERT_TRUE(line.Open("COM1"));
    line.Write(BuildPcFrame(Bytes{0x11}));
    // By now the 2.3 ms request has crossed and part of the 22-byte reply is waiting unread, with
    // the rest still to come. Reopening has to discard both.
    clock.Advance(8);
    line.Close();
    EXPECT_FALSE(line.IsOpen());
    ASSERT_TRUE(line.Open("COM1"));
    clock.Advance(50);
    EXPECT_TRUE(ReadAll(line).empty());
}

TEST_F(SimulatedLine, ClosedLine_NeitherSendsNorReceives) {
    line.Write(BuildPcFrame(Bytes{0x02}));
    clock.Advance(50);
    std::uint8_t buffer[8];
    EXPECT_EQ(line.Read(buffer), 0u);
    // The count shows that the write was dropped, not held back until the line opens.
    EXPECT_EQ(ecu.RequestCount(0x02), 0);
    ASSERT_TRUE(line.Open("COM1"));
    // An open line refuses a second Open, even for another port name.
    EXPECT_FALSE(line.Open("COM2"));
}

TEST(SimulatedLineFaults, SplitReply_LeavesAGapOnTheLine) {
    ManualClock clock;
    EcuOptions options;
    options.splitReplies = true;
    options.splitGapMs = 20;
    EcuSimulator ecu(options);
    SimulatedSerialLine line(clock, ecu);
    ASSERT_TRUE(line.Open("COM1"));
    line.Write(BuildPcFrame(Bytes{0x11}));  // a 22-byte reply
    std::size_t seen = 0;
    std::size_t quietReadsInside = 0;
    for (int ms = 0; ms < 60; ++ms) {
        clock.Advance(1);
        const std::size_t n = ReadAll(line).size();
        // A byte takes about 0.57 ms, so within a flowing piece a 1 ms step brings at least one.
        // An empty read between the first and the last byte therefore belongs to the gap.
        if (n == 0 && seen > 0 && seen < 22) ++quietReadsInside;
        seen += n;
    }
    EXPECT_EQ(seen, 22u);
    EXPECT_GE(quietReadsInside, 10u);
}

TEST(SimulatedLineFaults, SilentEcu_AnswersAgainWhenTheSilenceEnds) {
    ManualClock clock;
    EcuSimulator ecu;
    SimulatedSerialLine line(clock, ecu);
    ASSERT_TRUE(line.Open("COM1"));
    ecu.SetSilentUntil(clock.TickMs() + 1000);
    line.Write(BuildPcFrame(Bytes{0x02}));
    clock.Advance(500);
    EXPECT_TRUE(ReadAll(line).empty());
    clock.Advance(500);
    // The request sent during the silence was lost, so it has to be sent again, and exactly one
    // reply is expected.
    line.Write(BuildPcFrame(Bytes{0x02}));
    clock.Advance(20);
    EXPECT_EQ(ParseEcuFrames(ReadAll(line)).size(), 1u);
}

// ---- A USB adapter's latency
// ----------------------------------------------------------------------------------------------

// Answers every request with a run of bytes of the chosen length.
class Answerer final : public SimulatedDevice {
  public:
    explicit Answerer(std::size_t length) : length_(length) {}
    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t>, std::uint64_t) override {
        Bytes answer(length_);
        for (std::size_t i = 0; i < length_; ++i) answer[i] = static_cast<std::uint8_t>(i);
        return answer;
    }
    // The whole answer is handed over by Receive, so nothing is left for later.
    std::vector<std::uint8_t> Poll(std::uint64_t) override { return {}; }
    std::string DumpJson() const override { return "{}"; }

  private:
    std::size_t length_;
};

struct LatencyCase {
    const char* name;
    int latencyMs;
    std::size_t answerLength;
    // Sets where the answer falls against the adapter's timer, which beats from the opening. Asked
    // at 15 ms with a 16 ms latency, a one-byte answer crosses at about 16.1 ms, just misses that
    // beat and is held until 32 ms.
    int requestAtMs;  // after the line opened
};

class AdapterLatency : public ::testing::TestWithParam<LatencyCase> {};

// Every byte of the answer, read in steps of a tenth of a millisecond: when it became readable, against when
// it crossed the line.
TEST_P(AdapterLatency, BytesComeInBurstsAtMostOneLatencyLateAFullPacketAtOnce) {
    const LatencyCase& c = GetParam();
    ManualClock clock;
    Answerer device(c.answerLength);
    SimulatedSerialLine line(clock, device);
    line.SetAdapterLatency(std::chrono::milliseconds(c.latencyMs));
    ASSERT_TRUE(line.Open("COM1"));
    const std::uint64_t openNs = clock.TickNs();
    clock.Advance(c.requestAtMs);
    line.Write(Bytes{0x01});
    const std::uint64_t requestCrossedNs = clock.TickNs() + SimulatedSerialLine::kByteTimeNs;
    std::vector<std::uint64_t> readableNs;
    // Gives up one second after the opening, so missing bytes fail the count below instead of
    // hanging the test.
    while (readableNs.size() < c.answerLength && clock.TickNs() < openNs + 1'000'000'000) {
        std::uint8_t buffer[256];
        const std::size_t n = line.Read(buffer);
        // Bytes from one read share one time stamp, which is how bursts are recognised later.
        readableNs.insert(readableNs.end(), n, clock.TickNs());
        // The 0.1 ms step is also the slack of 100'000 ns in the checks below.
        clock.AdvanceToNs(clock.TickNs() + 100'000);
    }
    ASSERT_EQ(readableNs.size(), c.answerLength);
    const std::uint64_t latencyNs = static_cast<std::uint64_t>(c.latencyMs) * 1'000'000;
    std::set<std::uint64_t> bursts;
    for (std::size_t i = 0; i < readableNs.size(); ++i) {
        const std::uint64_t crossedNs = requestCrossedNs + (i + 1) * SimulatedSerialLine::kByteTimeNs;
        EXPECT_GE(readableNs[i] + 100'000, crossedNs) << "byte " << i;
        EXPECT_LE(readableNs[i], crossedNs + latencyNs + 100'000) << "byte " << i;
        bursts.insert(readableNs[i]);
        // A byte that fills a packet goes with it at once: on a timer longer than a packet takes to fill, this
        // answer fills one packet after another.
        const bool fillsPacket = (i + 1) % SimulatedSerialLine::kAdapterPacketBytes == 0;
        if (fillsPacket && latencyNs > SimulatedSerialLine::kAdapterPacketBytes * SimulatedSerialLine::kByteTimeNs) {
            EXPECT_LE(readableNs[i], crossedNs + 100'000) << "a full packet waits for no timer";
        }
    }
    if (c.latencyMs == 0) return;
    // Held bytes go when the timer runs out, on its beat from the opening (until a full packet restarts it).
    const std::uint64_t answerNs = c.answerLength * SimulatedSerialLine::kByteTimeNs;
    // The two extra bursts allow for a part-filled beat at either end: 150 bytes take about 86 ms,
    // five whole beats of 16 ms, which gives at most seven.
    EXPECT_LE(bursts.size(), answerNs / latencyNs + 2) << "bytes come in bursts";
    if (c.answerLength < SimulatedSerialLine::kAdapterPacketBytes) {
        // Exact equality works because the reading steps start from the opening and the latency is
        // a whole number of them.
        for (std::uint64_t at : bursts) EXPECT_EQ((at - openNs) % latencyNs, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Latencies, AdapterLatency,
    ::testing::Values(LatencyCase{"NoAdapter", 0, 10, 3}, LatencyCase{"SixteenMsOneByte", 16, 1, 3},
                    LatencyCase{"SixteenMsOneByteRightBeforeTheTimerRunsOut", 16, 1, 15},
                    LatencyCase{"SixteenMsAFrame", 16, 28, 7}, LatencyCase{"OneMsAFrame", 1, 28, 0},
                    LatencyCase{"SixteenMsMoreThanAPacket", 16, 150, 5},
                    LatencyCase{"FiftyMsFullPackets", 50, 150, 5}),
    [](const ::testing::TestParamInfo<LatencyCase>& info) { return std::string(info.param.name); });

TEST(AdapterLatencyOnAClock, TheSameAnswerComesAtTheSameMomentsEveryRun) {
    std::vector<std::uint64_t> runs[2];
    for (auto& moments : runs) {
        ManualClock clock;
        Answerer device(40);
        SimulatedSerialLine line(clock, device);
        line.SetAdapterLatency(std::chrono::milliseconds(16));
        ASSERT_TRUE(line.Open("COM1"));
        for (int request = 0; request < 5; ++request) {
            line.Write(Bytes{0x01});
            for (int step = 0; step < 60; ++step) {
                // Moves the manual clock to the next arrival, or by the full 100 ms when nothing
                // comes.
                ASSERT_TRUE(line.WaitForArrival(std::chrono::milliseconds(100)));
                std::uint8_t buffer[256];
                if (line.Read(buffer) > 0) moments.push_back(clock.TickNs());
            }
        }
    }
    // The recorded times are absolute, so this also relies on both manual clocks starting at the
    // same value.
    EXPECT_EQ(runs[0], runs[1]);
    // Two empty runs would be equal as well, so some arrivals are required.
    EXPECT_GE(runs[0].size(), 5u);
}

// ---- Port bus
// ----------------------------------------------------------------------------------------------

class PortBus : public ::testing::Test {
  protected:
    PortBus() {
        EcuOptions other;
        // The one difference between the two ECUs; the default is 1, so the reply to 0x02 tells
        // which device answered.
        other.fwMinor = 2;
        second = std::make_unique<EcuSimulator>(other);
        bus.AddDevice("/dev/ttyUSB0", first);
        bus.AddDevice("/dev/ttyUSB1", *second);
        bus.AddSilentPort("/dev/ttyS0");
    }

    ManualClock clock;
    EcuSimulator first;
    std::unique_ptr<EcuSimulator> second;
    // Comes last so that it is destroyed first, before the devices it refers to.
    SimulatedPortBus bus{clock};
};

TEST_F(PortBus, PortsOpenByName_AbsentFails_SilentNeverAnswers) {
    // The names come back sorted, not in the order in which the ports were added.
    EXPECT_EQ(bus.PortNames(), (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    auto absent = bus.CreateLine();
    EXPECT_FALSE(absent->Open("/dev/ttyUSB7"));
    EXPECT_FALSE(absent->IsOpen());

    auto silent = bus.CreateLine();
    ASSERT_TRUE(silent->Open("/dev/ttyS0"));
    silent->Write(BuildPcFrame(Bytes{0xFF}));
    clock.Advance(200);
    EXPECT_TRUE(ReadAll(*silent).empty());
    EXPECT_EQ(bus.OpenCount("/dev/ttyS0"), 1);
    EXPECT_EQ(bus.OpenCount("/dev/ttyUSB0"), 0);
}

TEST_F(PortBus, EachLineReachesItsOwnDevice) {
    auto a = bus.CreateLine();
    auto b = bus.CreateLine();
    ASSERT_TRUE(a->Open("/dev/ttyUSB0"));
    ASSERT_TRUE(b->Open("/dev/ttyUSB1"));
    a->Write(BuildPcFrame(Bytes{0x02}));
    b->Write(BuildPcFrame(Bytes{0x02}));
    clock.Advance(20);
    const auto fromA = ParseEcuFrames(ReadAll(*a));
    const auto fromB = ParseEcuFrames(ReadAll(*b));
    ASSERT_EQ(fromA.size(), 1u);
    ASSERT_EQ(fromB.size(), 1u);
    EXPECT_EQ(fromA[0].payload[1], 1);
    EXPECT_EQ(fromB[0].payload[1], 2);
}

TEST_F(PortBus, PortHeldOpen_CannotBeOpenedAgainUntilClosed) {
    auto search = bus.CreateLine();
    auto link = bus.CreateLine();
    ASSERT_TRUE(search->Open("/dev/ttyUSB0"));
    EXPECT_TRUE(bus.IsHeld("/dev/ttyUSB0"));
    EXPECT_FALSE(link->Open("/dev/ttyUSB0"));
    search.reset();  // a destroyed line lets go of its port
    EXPECT_FALSE(bus.IsHeld("/dev/ttyUSB0"));
    EXPECT_TRUE(link->Open("/dev/ttyUSB0"));
    // Two successful openings, one by each line; the refused attempt in between is not counted.
    EXPECT_EQ(bus.OpenCount("/dev/ttyUSB0"), 2);
}

// The search runs on a thread of its own while the UI thread holds another port: each line is used by one
// thread, the devices and the bus are shared.
TEST(PortBusThreads, LinesOnTwoThreads_EachGetTheirReplies) {
    // Real time, because the threads sleep and wait by themselves and nobody is there to advance a
    // manual clock.
    SystemClock clock;
    EcuSimulator a;
    EcuSimulator b;
    SimulatedPortBus bus(clock);
    bus.AddDevice("A", a);
    bus.AddDevice("B", b);
    // Creates its line on the thread that will use it and returns the number of full answers,
    // which leaves the checks to the main thread. A port that does not open counts as zero.
    auto probe = [&bus](const std::string& port, int rounds) {
        auto line = bus.CreateLine();
        int answered = 0;
        if (!line->Open(port)) return answered;
        for (int i = 0; i < rounds; ++i) {
            line->Write(BuildPcFrame(Bytes{0xFF}));
            Bytes got;
            // An upper limit for a slow machine. Normally the loop ends as soon as the four bytes
            // of the probe reply are in.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (got.size() < 4 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const Bytes more = ReadAll(*line);
                got.insert(got.end(), more.begin(), more.end());
            }
            if (got.size() == 4 && got[0] == 0xDA && got[2] == 0xFF) ++answered;
        }
        return answered;
    };
    int fromThread = 0;
    std::thread search([&] { fromThread = probe("A", 20); });
    const int fromMain = probe("B", 20);
    // The join has to come before fromThread is read, since the other thread writes it.
    search.join();
    EXPECT_EQ(fromThread, 20);
    EXPECT_EQ(fromMain, 20);
}

}  // namespace
}  // namespace k42::sim
