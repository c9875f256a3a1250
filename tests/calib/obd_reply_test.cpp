/*
 * Checks the lower layers of the OBD link: the reading of reply texts, the port's command
 * exchange, and the decoding of supported values, polled values and protocol. The reader tests
 * hand text straight to ReadObdMessages and EngineAnswer. The port tests go through ReplyingLine,
 * which hands out one queued reply for each write, so replies must be queued in the order in which
 * the port sends its commands. A command beyond the queue meets a silent adapter, and ManualClock
 * lets the tests measure the waits.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "calib/obd_command.hpp"
#include "calib/obd_link.hpp"
#include "sim/manual_clock.hpp"
#include "support/scripted_line.hpp"

namespace k42 {
namespace {

// An adapter whose answers are the test's: each write releases the next queued reply, in the pieces it was
// queued in, as an adapter answers only what it was asked.
class ReplyingLine final : public SerialLine {
  public:
    using Bytes = test::ScriptedLine::Bytes;
    bool Open(const std::string&) override { return open = true; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    void Write(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        // An empty queue is the silent adapter: the write is recorded, but nothing becomes
        // readable.
        if (replies.empty()) return;
        for (auto& piece : replies.front()) line.Queue(std::move(piece));
        replies.pop_front();
    }
    std::size_t Read(std::span<std::uint8_t> buffer) override { return line.Read(buffer); }

    // Queues a reply that arrives in one piece. QueuePieces is for replies that the port has to
    // put together from several reads.
    void Queue(Bytes reply) { replies.push_back({std::move(reply)}); }
    void QueuePieces(std::vector<Bytes> pieces) { replies.push_back(std::move(pieces)); }

    bool open = false;
    std::vector<Bytes> writes;
    std::deque<std::vector<Bytes>> replies;
    // Bytes queued here directly can be read before any write, which is how a late reply is
    // played.
    test::ScriptedLine line;
};

test::ScriptedLine::Bytes Text(const std::string& s) {
    return {s.begin(), s.end()};
}

using Bytes = std::vector<std::uint8_t>;

// The engine control unit's answer as the port takes it from a reply text.
Bytes EngineBytes(const std::string& text, const std::string& command) {
    // Reads the text into one message per unit, then picks the engine's. Only the first count
    // bytes belong to the answer, so an empty result means that nobody answered the command.
    const ObdReply reply = EngineAnswer(ReadObdMessages(text, command), command);
    return {reply.bytes.begin(), reply.bytes.begin() + static_cast<std::ptrdiff_t>(reply.count)};
}

// Every form an ELM327 gives the same answer in, by its echo, spaces and headers settings and the protocol.
TEST(ObdReplyReader, TakesTheAnswerWhateverTheAdaptersSettings) {
    struct Case {
        const char* what;
        std::string text;
        Bytes bytes;
    };
    // The four bytes that each readable form must come down to. Headers, length bytes, padding and
    // checksums have to be gone.
    const Bytes rpm = {0x41, 0x0C, 0x1A, 0xF8};
    // In 7E8 04 41 0C 1A F8 00 00 00 the 04 is the length, so four bytes are kept and the rest is
    // padding. The form padded with AA shows that the length decides and not the value of the
    // padding. Cases with an empty result must give no bytes at all rather than a part of the
    // answer.
    const std::vector<Case> cases = {
        {"echo, spaces", "010C\r41 0C 1A F8 \r\r>", rpm},
        {"no echo", "41 0C 1A F8 \r\r>", rpm},
        {"echo, no spaces", "010C\r410C1AF8\r\r>", rpm},
        {"no echo, no spaces", "410C1AF8\r\r>", rpm},
        {"echo with line feeds", "010C\r\n41 0C 1A F8\r\n\r\n>", rpm},
        {"CAN header and PCI, padding", "010C\r7E8 04 41 0C 1A F8 00 00 00 \r\r>", rpm},
        {"CAN header, no spaces, no echo", "7E804410C1AF8AAAAAA\r\r>", rpm},
        {"29-bit CAN header", "18 DA F1 10 04 41 0C 1A F8 00 00 00\r\r>", rpm},
        {"29-bit CAN header, no spaces", "18DAF11004410C1AF8000000\r\r>", rpm},
        {"ISO 9141 header and checksum", "010C\r48 6B 10 41 0C 1A F8 F1 \r\r>", rpm},
        {"ISO 14230 header, no spaces", "83F11041" "0C1AF8E2\r\r>", rpm},
        {"J1850 PWM header", "41 6B 10 41 0C 1A F8 55\r\r>", rpm},
        {"status lines carry no bytes", "010C\rSEARCHING...\rBUS INIT: ...OK\r41 0C 1A F8\r\r>", rpm},
        {"a spoiled line is not read", "010C\r7E8 04 41 0C 1A <DATA ERROR\r\r>", {}},
        {"lower-case letters are no digits", "41 0c 1a f8\r>", {}},
        {"no data", "010C\rNO DATA\r\r>", {}},
        {"another PID's answer is no answer", "41 0D 1A\r\r>", {}},
        {"nothing after the prompt", "41 0C 1A F8\r>41 0C 00 00\r", rpm},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineBytes(c.text, "010C\r"), c.bytes) << c.what;
}

TEST(ObdReplyReader, EngineUnitAnswersWhereSeveralDo) {
    // The gearbox (7E9, source 18) answers first; the engine's unit has the lowest address.
    EXPECT_EQ(EngineBytes("7E9 04 41 0C 00 00 00 00 00\r7E8 04 41 0C 1A F8 00 00 00\r\r>", "010C\r"),
              (Bytes{0x41, 0x0C, 0x1A, 0xF8}));
    // The same two answers without spaces, where the three-digit header has to be split off before
    // the digits can be paired into bytes.
    EXPECT_EQ(EngineBytes("7E9044" "10C0000000000\r7E804410C1AF8000000\r\r>", "010C\r"),
              (Bytes{0x41, 0x0C, 0x1A, 0xF8}));
    // Here the third header byte names the sender: 10 is lower than 18, so 0C 80 is taken although
    // it came second.
    EXPECT_EQ(EngineBytes("48 6B 18 41 0C 00 00 0C\r48 6B 10 41 0C 0C 80 44\r\r>", "010C\r"),
              (Bytes{0x41, 0x0C, 0x0C, 0x80}));
    // A unit that refuses is passed over for one that answers.
    EXPECT_EQ(EngineBytes("7E8 03 7F 01 12 00 00 00 00\r7E9 03 41 05 5A 00 00 00 00\r>", "0105\r"),
              (Bytes{0x41, 0x05, 0x5A}));
}

TEST(ObdReplyReader, JoinsMultiFrameAnswersWithAndWithoutHeaders) {
    // Ten bytes: the reply mark 43, the count 04 and four codes of two bytes each.
    const Bytes codes = {0x43, 0x04, 0x01, 0x33, 0x01, 0x71, 0x03, 0x00, 0x04, 0x20};
    // Gives nothing unless there is exactly one message, so frames left unjoined fail the
    // comparison.
    const auto only = [](const std::vector<ObdMessage>& messages) {
        return messages.size() == 1 ? messages[0].data : Bytes{};
    };
    EXPECT_EQ(only(ReadObdMessages("03\r00A\r0: 43 04 01 33 01 71\r1: 03 00 04 20 00 00 00\r\r>", "03\r")), codes);
    EXPECT_EQ(only(ReadObdMessages("00A\r0:430401330171\r1:03000420000000\r\r>", "03\r")), codes);
    // With headers the length stands in the first frame: 10 0A means a long message of 0x00A
    // bytes, and 21 marks the frame that follows it.
    EXPECT_EQ(only(ReadObdMessages("7E8 10 0A 43 04 01 33 01 71\r7E8 21 03 00 04 20 00 00 00\r\r>", "03\r")),
              codes);
    // Two units' frames interleaved stay apart.
    const auto both = ReadObdMessages(
        "7E8 10 0A 43 04 01 33 01 71\r7E9 02 43 00 00 00 00 00 00\r7E8 21 03 00 04 20 00 00 00\r>", "03\r");
    ASSERT_EQ(both.size(), 2u);
    // The unit with the long message comes first, although the other unit's short one was complete
    // before it.
    EXPECT_EQ(both[0].source, 0x7E8u);
    EXPECT_EQ(both[0].data, codes);
    EXPECT_EQ(both[1].data, (Bytes{0x43, 0x00}));
}

TEST(ObdReplyReader, KeepsAtMost256BytesAMessage) {
    std::string text;
    // 300 bytes are more than a message may hold. The surplus is dropped and the message is still
    // delivered, so it fits the fixed storage of an ObdReply.
    for (int i = 0; i < 300; ++i) text += "AB ";
    const auto messages = ReadObdMessages(text + "\r>", "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].data.size(), ObdReply::kMaxBytes);
}

// The port works on the line and clock declared before it, so this order must be kept. The line is
// opened in the constructor, so a test can send commands at once.
struct ScriptedAdapter : ::testing::Test {
    ScriptedAdapter() { line.Open("adapter"); }
    ReplyingLine line;
    sim::ManualClock clock;
    ObdPort port{line, clock};
};

TEST_F(ScriptedAdapter, ReplyInPiecesIsTakenUpToThePrompt) {
    line.QueuePieces({Text("010C\r41 0C"), Text(" 1A F8 \r"), Text("\r>")});
    EXPECT_EQ(port.Command("010C\r"), 4u);
    EXPECT_EQ(port.reply()[3], 0xF8);
    // A single write shows that the port waited for the rest of the reply and did not repeat the
    // command when the first piece was incomplete.
    ASSERT_EQ(line.writes.size(), 1u);
    EXPECT_EQ(line.writes[0], Text("010C\r"));
}

TEST_F(ScriptedAdapter, LateAnswerOfAnEarlierCommandIsNotTakenForTheNext) {
    // Queued on the inner line, so it is already waiting when the command is written. Taken as the
    // answer, it would give 05 in the second byte.
    line.line.Queue(Text("0105\r41 05 7B \r\r>"));  // came after its command had given up
    line.Queue(Text("010C\r41 0C 1A F8 \r\r>"));
    EXPECT_EQ(port.Command("010C\r"), 4u);
    EXPECT_EQ(port.reply()[1], 0x0C);
}

TEST_F(ScriptedAdapter, NoPromptGivesNoBytesAfterTheWait) {
    line.Queue(Text("010C\r41 0C 1A F8\r"));
    const auto start = clock.TickMs();
    // The text holds a whole answer, but without ">" it may still be unfinished, so none of it is
    // used.
    EXPECT_EQ(port.Command("010C\r"), 0u);
    // 150 pauses of 10 ms, each after a read that waited its 100-ms time-out.
    EXPECT_GE(clock.TickMs() - start, 150u * 110u);
}

TEST_F(ScriptedAdapter, CancelledLinkStopsWaitingForASilentAdapter) {
    const auto start = clock.TickMs();
    // The port has to ask this during the wait. The 200 ms allowed beyond the cancelling leave
    // room for a read and a pause of 110 ms together, against 16.5 s for the full wait.
    port.SetCancel([&] { return clock.TickMs() - start >= 1000; });
    EXPECT_EQ(port.Command("0105\r"), 0u);
    EXPECT_LT(clock.TickMs() - start, 1200u);
}

TEST_F(ScriptedAdapter, ReplyTextBeyond1024CharactersIsDiscarded) {
    // "03\r" and 1021 spaces fill the 1024 characters exactly, so the first digit of the answer is
    // already the 1025th.
    line.QueuePieces({Text("03\r" + std::string(1021, ' ')), Text("43 01 33\r>")});
    // The digits past the 1024th character never arrive in the text, the prompt still ends the wait.
    EXPECT_EQ(port.Command("03\r"), 0u);
}

TEST_F(ScriptedAdapter, ProbeFindsAnAdapterNaming327) {
    line.Queue(Text("ATZ\r\r\rELM327 v1.5\r\r>"));
    EXPECT_TRUE(port.ProbeAdapter());
    // A second line with an empty queue. Its two writes show that probing gives up after a fixed
    // number of attempts.
    ReplyingLine silent;
    silent.Open("adapter");
    ObdPort other(silent, clock);
    EXPECT_FALSE(other.ProbeAdapter());
    EXPECT_EQ(silent.writes.size(), 2u);  // two attempts
}

TEST_F(ScriptedAdapter, PollCycleDecodesTheValues) {
    ObdValues values;
    values.pidMaskA = 0x3F;  // fuel status, coolant, speed, throttle, both trims
    // The line gives its replies out in turn, so this is also the order in which the values must
    // be asked for. It follows the PIDs and not the mask bits: 06 with bit 0x10 comes before 0C
    // with bit 0x04.
    for (const char* reply : {"0103\r41 03 02 00 \r\r>", "0105\r41 05 7B \r\r>", "0106\r41 06 00 \r\r>",
                              "0107\r41 07 FF \r\r>", "010C\r41 0C 1A F8 \r\r>", "0111\r41 11 33 \r\r>"})
        line.Queue(Text(reply));
    PollObdValues(port, values);
    EXPECT_EQ(values.fuelStatus, 2);
    // 0x7B is 123, less the offset of 40.
    EXPECT_EQ(values.coolantTemp, 83);
    // Trims are percentages around 128: 0 gives (0 - 128) * 100 / 128 = -100, and 0xFF gives 99.2,
    // kept as 99.
    EXPECT_EQ(values.shortTrim, -100);
    EXPECT_EQ(values.longTrim, 99);
    // 0x1AF8 is 6904 quarter turns, and 6904 / 4 = 1726.
    EXPECT_EQ(values.engineRpm, 1726);
    // The throttle stays the raw byte; it is not turned into a percentage here.
    EXPECT_EQ(values.throttle, 0x33);
    EXPECT_NE(values.lastReplyMs, 0u);
    EXPECT_FALSE(values.Stale(clock.TickMs()));
}

TEST_F(ScriptedAdapter, TrimOf128IsZeroAndUnansweredValuesBecomeZero) {
    ObdValues values;
    values.pidMaskA = 0x14;  // short trim, engine speed
    // An old value that must not survive: after NO DATA the speed reads 0 instead of the last 900.
    values.engineRpm = 900;
    line.Queue(Text("0106\r41 06 80 \r\r>"));
    line.Queue(Text("010C\rNO DATA\r\r>"));
    PollObdValues(port, values);
    EXPECT_EQ(values.shortTrim, 0);
    EXPECT_EQ(values.engineRpm, 0);
}

TEST_F(ScriptedAdapter, SilentAdapterLeavesTheValuesStale) {
    ObdValues values;
    values.pidMaskA = 0x04;
    line.Queue(Text("010C\r41 0C 0C 80 \r\r>"));
    PollObdValues(port, values);
    EXPECT_EQ(values.engineRpm, 800);
    // The time of the last reply moves only with an answer. The second poll spends its whole wait
    // in vain, so the clock runs on while this time stands still, and that makes the values stale.
    const auto answered = values.lastReplyMs;
    PollObdValues(port, values);  // nothing more comes
    EXPECT_EQ(values.engineRpm, 0);
    EXPECT_EQ(values.lastReplyMs, answered);
    EXPECT_TRUE(values.Stale(clock.TickMs()));
}

// The highest bit of the first byte stands for PID 01, so PID 03 is 0x20 there. PID 0C is the
// fourth of the second byte, 0x10, and PID 11 opens the third, 0x80.
TEST(SupportedValues, BitsOfTheFirstRequestSetTheMasks) {
    struct Case {
        std::uint8_t a, b, c, d;
        std::uint8_t mask;
    };
    const std::vector<Case> cases = {
        {0x20, 0, 0, 0, 0x01},                                           // PID 03
        {0x08, 0, 0, 0, 0x02},                                           // PID 05
        {0x04, 0, 0, 0, 0x10},                                           // PID 06
        {0x02, 0, 0, 0, 0x20},                                           // PID 07
        {0, 0x10, 0, 0, 0x04},                                           // PID 0C
        {0, 0, 0x80, 0, 0x08},                                           // PID 11
        {0xBE, 0x1F, 0xB8, 0x13, 0x3F}, {0xD1, 0xEF, 0x7F, 0xFF, 0x00},  // every other bit
    };
    for (const auto& c : cases) {
        ObdValues values;
        // Starts with all bits set, so the call must clear what is unsupported, including the
        // oxygen sensor bits 0xC0, and not merely add what it finds.
        values.pidMaskA = 0xFF;
        ApplySupportedPids(c.a, c.b, c.c, c.d, values);
        EXPECT_EQ(values.pidMaskA, c.mask) << int(c.a) << ' ' << int(c.b) << ' ' << int(c.c);
    }
}

struct LayoutCase {
    const char* what;
    std::string c, d;                  // bytes C and D of the "0100" answer
    std::vector<std::string> replies;  // further replies in order
    std::uint8_t layout, maskA, maskB;
};

// The upper digit of the layout tells which PID gives the positions, 1 for PID 13 and 2 for PID
// 1D. The lower digit tells the kind: 0 narrow band, 1 wide-band voltage, 2 wide-band current. The
// kind comes from PID 14 in the first list, or from PID 24 or 34 in the list that "0120" returns.
TEST_F(ScriptedAdapter, OxygenSensorLayouts) {
    const std::vector<LayoutCase> cases = {
        {"narrow band by PID 13", "30", "00", {"0113\r41 13 33 \r\r>"}, 0x10, 0xC0, 0x03},
        {"wide-band voltage by PID 13",
         "20",
         "01",
         {"0120\r41 20 10 00 00 00 \r\r>", "0113\r41 13 01 \r\r>"},
         0x11,
         0x40,
         0x00},
        {"wide-band current by PID 13",
         "20",
         "01",
         {"0120\r41 20 00 00 10 00 \r\r>", "0113\r41 13 11 \r\r>"},
         0x12,
         0x40,
         0x01},
        {"no wide band listed", "20", "01", {"0120\r41 20 00 00 00 00 \r\r>"}, 0x00, 0, 0},
        {"PID 13 without 14 and without 21..40", "20", "00", {}, 0x00, 0, 0},
        {"narrow band by PID 1D", "10", "08", {"011D\r41 1D 0F \r\r>"}, 0x20, 0xC0, 0x03},
        {"positions reply of a wrong length", "30", "00", {"0113\r41 13 33 00 \r\r>"}, 0x10, 0, 0},
        {"neither 13 nor 1D", "10", "00", {}, 0x00, 0, 0},
    };
    for (const auto& c : cases) {
        ReplyingLine adapter;
        adapter.Open("adapter");
        ObdPort obd(adapter, clock);
        adapter.Queue(Text("ATH1\rOK\r\r>"));
        adapter.Queue(Text("0100\rSEARCHING...\r41 00 00 00 " + c.c + " " + c.d + " \r\r>"));
        for (const auto& reply : c.replies) adapter.Queue(Text(reply));
        // Has to be the last reply. A request too many during the initialising would use it up,
        // "ATDPN" would get nothing, and the canProtocol check below would fail.
        adapter.Queue(Text("ATDPN\rA6\r\r>"));
        ObdValues values;
        ASSERT_TRUE(InitialiseObd(obd, values)) << c.what;
        EXPECT_EQ(values.o2Layout, c.layout) << c.what;
        // Bank 1's sensors are the top two bits of mask A, bank 2's the low two of mask B.
        // Positions 0x33 by PID 13 give 0xC0 and 0x03, 0x11 gives 0x40 and 0x01. A positions reply
        // of the wrong length leaves both empty although the layout is known.
        EXPECT_EQ(values.pidMaskA & 0xC0, c.maskA) << c.what;
        EXPECT_EQ(values.pidMaskB, c.maskB) << c.what;
        EXPECT_TRUE(values.canProtocol) << c.what;
    }
}

TEST_F(ScriptedAdapter, FirstRequestNeedsSupportedValuesAfterSearching) {
    line.Queue(Text("ATH1\rOK\r\r>"));
    line.Queue(Text("0100\rSEARCHING...\rUNABLE TO CONNECT\r\r>"));
    ObdValues values;
    // A complete reply with a prompt is not enough: without the list of supported values there is
    // nothing to poll, so the initialising fails.
    EXPECT_FALSE(InitialiseObd(port, values));
    const std::uint64_t started = 1'000'000;
    EXPECT_GE(clock.TickMs(), started + 4000);  // the adapter's start pause came first
}

// Only the digit decides: 6, 8 and 9 are CAN, 3 is not, with or without an A in front. An unknown
// or empty answer counts as not CAN.
TEST(AdapterProtocol, CanWithOrWithoutTheAutomaticMarker) {
    for (const auto& [text, can] : std::vector<std::pair<std::string, bool>>{{"ATDPN\rA6\r\r>", true},
                                                                           {"A9\r\r>", true},
                                                                           {"ATDPN\r6\r\r>", true},
                                                                           {"8\r\r>", true},
                                                                           {"A3\r\r>", false},
                                                                           {"3\r\r>", false},
                                                                           {"?\r\r>", false},
                                                                           {"\r>", false}})
        EXPECT_EQ(IsCanProtocol(ObdReplyLines(text, "ATDPN\r")), can) << text;
}

// The remembered port goes to the front and also keeps its place in the list, so it is tried
// twice. The ECU's port is left out of the list, and also when it is itself the remembered one.
TEST(AdapterSearch, LastPortFirstAndNeverTheEcuPort) {
    EXPECT_EQ(
        ObdSearchCandidates("/dev/ttyUSB1", {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"}, "/dev/ttyUSB0"),
        (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB1"}));
    EXPECT_EQ(ObdSearchCandidates("/dev/ttyUSB0", {"/dev/ttyS0"}, "/dev/ttyUSB0"),
              (std::vector<std::string>{"/dev/ttyS0"}));
    EXPECT_EQ(ObdSearchCandidates("", {"/dev/ttyS0"}, ""), (std::vector<std::string>{"/dev/ttyS0"}));
}

}  // namespace
}  // namespace k42
