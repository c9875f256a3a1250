/*
 * Drives the simulated ECU through its byte interface and checks both the reply frames and the
 * state left inside it. The Ecu wrapper frames a payload, hands it over at nowMs and parses what
 * comes back, so time passes there only when a test moves nowMs. A request is a code followed by
 * its data; a reply repeats the code, and an acknowledgement is a reply without data. Tests of
 * delayed, split or noisy replies call Receive and Poll themselves, because there a request no
 * longer brings one whole frame at once.
 */
#include "sim/ecu_simulator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "link/ecu_frame.hpp"
#include "model/standard_configuration.hpp"
#include "sim/ecu_frames.hpp"
#include "sim/ecu_live_data.hpp"
#include "sim/ecu_sections.hpp"

namespace k42::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::EcuReply;
using testing::ParseEcuFrames;
using testing::Word;

// Delays and silences are given as offsets from this moment; its own value does not matter to the
// checks.
constexpr std::uint64_t kStartMs = 1'000'000;

// An ECU on a perfect line: each request goes in whole and the replies due at that moment come back.
class Ecu {
  public:
    explicit Ecu(EcuOptions options = {}) : ecu(std::move(options)) {}

    std::vector<EcuReply> Send(const Bytes& payload) {
        // Takes what is due at nowMs and does not poll later, so a delayed reply would look like
        // silence and the first piece of a split one like a malformed frame.
        const Bytes out = ecu.Receive(BuildPcFrame(payload), nowMs);
        // The flag is needed because the parser still returns a frame whose bytes do not add up to
        // zero; the list of replies alone would not show it.
        bool malformed = false;
        auto replies = ParseEcuFrames(out, &malformed);
        EXPECT_FALSE(malformed);
        return replies;
    }

    // The one reply to a request, or nothing when the ECU stays silent.
    std::optional<EcuReply> Ask(const Bytes& payload) {
        auto replies = Send(payload);
        // A second reply fails the test here, but the first is still returned and the caller goes
        // on.
        EXPECT_LE(replies.size(), 1u);
        if (replies.empty()) return std::nullopt;
        return replies.front();
    }

    // The tests read these offsets of the 24 bytes, words being low byte first: 0 to 7 a word per
    // cylinder, 8 to 15 the gas injection time per cylinder, 18 the reducer temperature, 19 the
    // gas temperature and 23 the status bits.
    Bytes Live() {
        const auto reply = Ask({0x10});
        EXPECT_TRUE(reply);
        return reply ? reply->payload : Bytes{};
    }

    // A write or command that the ECU must acknowledge with a frame of its own code.
    void Acked(const Bytes& payload) {
        const auto reply = Ask(payload);
        // ASSERT_TRUE leaves this helper but not the calling test, which continues with the
        // failure recorded. It also needs a function returning void, which is why Ask and Live use
        // EXPECT instead.
        ASSERT_TRUE(reply) << "code " << int(payload[0]);
        EXPECT_EQ(reply->code, payload[0]);
        EXPECT_TRUE(reply->payload.empty());
    }

    // Open to the tests so that they can look at stored state without sending a request, which
    // would itself be counted.
    EcuSimulator ecu;
    // Goes to the simulator with the next request; moving it has no effect on the ECU until then.
    std::uint64_t nowMs = kStartMs;
};

// Copies count bytes starting at from. The whole range must lie inside bytes, as nothing here
// checks it.
Bytes Part(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// ---- Reads
// -------------------------------------------------------------------------------------------------

struct ReadCase {
    std::uint8_t code;
    // Payload bytes alone. Sync, length, code and check byte come on top, so the 24 of code 0x10
    // are 28 bytes on the line.
    std::size_t length;
};

class EcuRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(EcuRead, AnswersWithItsOwnCodeAndWireLength) {
    Ecu ecu;
    const auto reply = ecu.Ask({GetParam().code});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, GetParam().code);
    EXPECT_EQ(reply->payload.size(), GetParam().length);
}

// Code 0x21 gives twice as much as 0x20 because its twelve axis values are two-byte words. 0x2D is
// the last code of the cell columns that start at 0x22; the next one, 0x2E, is in the list of
// silent codes further down.
INSTANTIATE_TEST_SUITE_P(Codes, EcuRead,
                         ::testing::Values(ReadCase{0xFF, 0}, ReadCase{0x02, 3}, ReadCase{0x03, 2},
                                           ReadCase{0x07, 1}, ReadCase{0x10, 24}, ReadCase{0x11, 18},
                                           ReadCase{0x12, 17}, ReadCase{0x13, 22}, ReadCase{0x14, 17},
                                           ReadCase{0x20, 12}, ReadCase{0x21, 24}, ReadCase{0x22, 12},
                                           ReadCase{0x27, 12}, ReadCase{0x2D, 12}, ReadCase{0x30, 6},
                                           ReadCase{0x40, 3}));

TEST(EcuSimulator, ProbeReply_IsSyncThenLengthThenProbeCode) {
    EcuSimulator ecu;
    // The frame is spelled out so that the test does not lean on BuildPcFrame. 0xFD + 0x04 + 0xFF
    // is 0x200, whose low byte is already zero, so the check byte is 0x00.
    const Bytes out = ecu.Receive(Bytes{0xFD, 0x04, 0xFF, 0x00}, kStartMs);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], 0xDA);
    EXPECT_EQ(out[2], 0xFF);
}

TEST(EcuSimulator, IdentityAndHardwareVersion_ComeFromTheOptions) {
    EcuOptions options;
    options.fwMajor = 2;
    options.fwMinor = 3;
    options.fwLetter = '6';
    options.hwMajor = 4;
    options.hwMinor = 2;
    Ecu ecu(options);
    // The letter goes out as its character code, 0x36 for '6', after the two plain numbers.
    EXPECT_EQ(ecu.Ask({0x02})->payload, (Bytes{2, 3, '6'}));
    EXPECT_EQ(ecu.Ask({0x03})->payload, (Bytes{4, 2}));
}

TEST(EcuSimulator, SectionReads_CarryTheStoredBytesInWireLayout) {
    Ecu ecu;
    const EcuSections& s = ecu.ecu.Sections();
    EXPECT_EQ(ecu.Ask({0x11})->payload, Bytes(s.recordA.begin(), s.recordA.end()));
    EXPECT_EQ(ecu.Ask({0x12})->payload, Bytes(s.reducerTable.begin(), s.reducerTable.end()));
    EXPECT_EQ(ecu.Ask({0x14})->payload, Bytes(s.gasTable.begin(), s.gasTable.end()));
    // The factory MAP table: speed axis 500 .. 6000 rpm, time axis 2.0 .. 18.0 ms low byte first, cells by
    // column.
    EXPECT_EQ(ecu.Ask({0x20})->payload, (Bytes{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
    // Twelve words, two bytes apart, in microseconds: offset 8 is the fifth point, 4.5 ms, and
    // offset 22 the last, 18.0 ms.
    const Bytes time = ecu.Ask({0x21})->payload;
    EXPECT_EQ(Word(time, 0), 2000);
    EXPECT_EQ(Word(time, 8), 4500);
    EXPECT_EQ(Word(time, 22), 18000);
    // A cell request returns one column of twelve bytes: 0x22 the first column, and 0x2D, eleven
    // codes later, the twelfth.
    EXPECT_EQ(ecu.Ask({0x22})->payload, (Bytes{132, 134, 146, 155, 159, 156, 151, 139, 130, 126, 126, 124}));
    EXPECT_EQ(ecu.Ask({0x2D})->payload, (Bytes{134, 136, 148, 155, 160, 159, 155, 142, 132, 128, 128, 126}));
}

TEST(EcuSimulator, InitialSections_AreWhatTheEcuReports) {
    EcuOptions options;
    options.initialSections.recordA[5] = 200;
    options.initialSections.recordD[1] = 80;
    Ecu ecu(options);
    EXPECT_EQ(ecu.Ask({0x11})->payload[5], 200);
    EXPECT_EQ(ecu.Ask({0x13})->payload[1], 80);
}

TEST(EcuSimulator, CodesThatReadNothing_GetNoReply) {
    Ecu ecu;
    // Several of these sit just past a code that does answer: 0x15 after 0x14, 0x2E after 0x2D,
    // 0x31 after 0x30. 0xC0 and 0xC1 would be offsets 16 and 17 of record D, which have no write
    // code.
    for (std::uint8_t code : {0x00, 0x05, 0x15, 0x2E, 0x31, 0x7F, 0xC0, 0xC1, 0xE0, 0xF1, 0xF5}) {
        EXPECT_FALSE(ecu.Ask({code})) << int(code);
    }
    // Silence alone would not show that a code had no effect, so the stored state is compared too.
    EXPECT_EQ(ecu.ecu.Sections(), EcuSections::FactoryDefaults());
}

// ---- Writes
// ------------------------------------------------------------------------------------------------

struct WriteCase {
    Bytes payload;  // code, then data
    EcuSection section;
    // Where the first data byte lands, counted from the start of the section.
    std::size_t offset;
};

class EcuWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(EcuWrite, AppliedToItsBytesOnlyAndAcknowledged) {
    const WriteCase& c = GetParam();
    Ecu ecu;
    EcuSections expected = EcuSections::FactoryDefaults();
    // The expected state is a full copy of the defaults with just the data bytes laid over it, the
    // leading code skipped. A write that spills into a neighbouring byte or another section
    // therefore fails as surely as one that misses.
    std::copy(c.payload.begin() + 1, c.payload.end(), expected.Bytes(c.section).begin() + c.offset);
    ecu.Acked(c.payload);
    EXPECT_EQ(ecu.ecu.Sections(), expected);
}

// Builds a write of twelve rising values: Twelve(0xA1, 50) is the code followed by 50 to 61.
Bytes Twelve(std::uint8_t code, std::uint8_t first) {
    Bytes payload{code};
    for (std::uint8_t i = 0; i < 12; ++i) payload.push_back(static_cast<std::uint8_t>(first + i));
    return payload;
}

// Offsets follow the codes. Record A starts at 0x81, but 0x8A covers two bytes, so 0x8B is offset
// 11 and not 10, and 0x8E covers four, 14 to 17. The reducer table counts from 0x8F, record D from
// 0xB0 and the gas table from 0xCF. The map is out of order: 0xA2 writes its first twelve bytes,
// 0xA0 and 0xA1 the two halves of the time axis behind them, and cell columns run from 0xA3 at
// offset 36, so 0xA7 is 36 + 4 * 12 = 84.
INSTANTIATE_TEST_SUITE_P(
    Codes, EcuWrite,
    ::testing::Values(
        WriteCase{{0x81, 7}, EcuSection::RecordA, 0}, WriteCase{{0x82, 0}, EcuSection::RecordA, 1},
        WriteCase{{0x85, 60}, EcuSection::RecordA, 4}, WriteCase{{0x89, 150}, EcuSection::RecordA, 8},
        WriteCase{{0x8A, 0x0C, 0xFE}, EcuSection::RecordA, 9}, WriteCase{{0x8B, 0}, EcuSection::RecordA, 11},
        WriteCase{{0x8C, 2}, EcuSection::RecordA, 12},
        WriteCase{{0x8E, 5, 10, 15, 250}, EcuSection::RecordA, 14},
        WriteCase{{0x8F, 0xF4}, EcuSection::ReducerTable, 0},
        WriteCase{{0x97, 33}, EcuSection::ReducerTable, 8},
        WriteCase{{0x9F, 0x80}, EcuSection::ReducerTable, 16},
        WriteCase{Twelve(0xA0, 1), EcuSection::Map, 12}, WriteCase{Twelve(0xA1, 50), EcuSection::Map, 24},
        WriteCase{Twelve(0xA2, 6), EcuSection::Map, 0}, WriteCase{Twelve(0xA3, 90), EcuSection::Map, 36},
        WriteCase{Twelve(0xA7, 200), EcuSection::Map, 84}, WriteCase{Twelve(0xAE, 30), EcuSection::Map, 168},
        WriteCase{{0xB0, 3}, EcuSection::RecordD, 0}, WriteCase{{0xB8, 0xEC}, EcuSection::RecordD, 8},
        WriteCase{{0xBF, 99}, EcuSection::RecordD, 15}, WriteCase{{0xC2, 20}, EcuSection::RecordD, 18},
        WriteCase{{0xC5, 60}, EcuSection::RecordD, 21}, WriteCase{{0xCF, 0xEC}, EcuSection::GasTable, 0},
        WriteCase{{0xDF, 7}, EcuSection::GasTable, 16}));

TEST(EcuSimulator, WrittenValue_ReadBackByTheSectionRequest) {
    Ecu ecu;
    ecu.Acked({0x8A, 0xF4, 0x01});
    EXPECT_EQ(Part(ecu.Ask({0x11})->payload, 9, 2), (Bytes{0xF4, 0x01}));
    ecu.Acked(Twelve(0xA1, 100));
    // 0x21 returns the whole 24-byte time axis, which starts at map offset 12. 0xA1 writes map
    // offset 24, so its bytes come back in the second half of the reply.
    EXPECT_EQ(Part(ecu.Ask({0x21})->payload, 12, 12), Part(Twelve(0xA1, 100), 1, 12));
}

TEST(EcuSimulator, WriteWithTheWrongNumberOfBytes_IgnoredWithoutAcknowledgement) {
    Ecu ecu;
    // No data, too much data, then too little for codes that take several bytes. The count must
    // match exactly: bytes that did arrive are not stored in part.
    EXPECT_FALSE(ecu.Ask({0x85}));
    EXPECT_FALSE(ecu.Ask({0x85, 1, 2}));
    EXPECT_FALSE(ecu.Ask({0x8E, 1, 2, 3}));
    EXPECT_FALSE(ecu.Ask({0xA2, 1, 2, 3}));
    EXPECT_EQ(ecu.ecu.Sections(), EcuSections::FactoryDefaults());
}

TEST(EcuSimulator, RefusedWrite_AcknowledgedButNotApplied) {
    EcuOptions options;
    options.refusedWrites = {0x85, 0xA3};
    Ecu ecu(options);
    // Acked passes here although nothing is stored, so an acknowledgement is no proof of a write;
    // that takes reading the section back.
    ecu.Acked({0x85, 60});
    ecu.Acked(Twelve(0xA3, 1));
    EXPECT_EQ(ecu.ecu.Sections(), EcuSections::FactoryDefaults());
    // The refusal holds per code, not for the section: 0x86 writes record A next to the refused
    // 0x85 and is applied.
    ecu.Acked({0x86, 100});
    EXPECT_EQ(ecu.ecu.Sections().recordA[5], 100);
}

TEST(EcuSimulator, LevelSensorType_BringsTheEcusOwnVoltages) {
    Ecu ecu;
    const Bytes before = Part(ecu.Ask({0x11})->payload, 14, 4);
    ecu.Acked({0x8D, 2});
    const Bytes after = ecu.Ask({0x11})->payload;
    // The command carries one byte, stored at offset 13, yet the ECU also replaces the four
    // voltage bytes behind it.
    EXPECT_EQ(after[13], 2);
    EXPECT_NE(Part(after, 14, 4), before);
    // Five units make 0.1 V, so these four are 1.0, 2.0, 3.0 and 4.0 V.
    EXPECT_EQ(Part(after, 14, 4), (Bytes{50, 100, 150, 200}));
    // Each listed type has a curve of its own; every voltage is on the page's 0.1 V grid.
    std::vector<Bytes> curves;
    for (std::uint8_t type : {0, 2, 5, 3, 128}) {
        ecu.Acked({0x8D, type});
        curves.push_back(Part(ecu.Ask({0x11})->payload, 14, 4));
        for (std::uint8_t v : curves.back()) EXPECT_EQ(v % 5, 0);
    }
    // std::unique compares neighbours, so equal curves must first be brought together by the sort.
    // Getting the end back means that no two were equal.
    std::sort(curves.begin(), curves.end());
    EXPECT_EQ(std::unique(curves.begin(), curves.end()), curves.end());
}

TEST(EcuSimulator, UnknownLevelSensorType_KeepsTheVoltages) {
    Ecu ecu;
    // Sets voltages by hand first. Type 7 has no curve in the ECU, so the type byte changes and
    // these four must survive.
    ecu.Acked({0x8E, 5, 10, 15, 20});
    ecu.Acked({0x8D, 7});
    EXPECT_EQ(Part(ecu.Ask({0x11})->payload, 13, 5), (Bytes{7, 5, 10, 15, 20}));
}

// ---- Record D length
// ---------------------------------------------------------------------------------------

class RecordDLength : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RecordDLength, ReplyCarriesThatManyBytes_WritesBeyondAcknowledgedWithoutEffect) {
    const std::size_t length = GetParam();
    EcuOptions options;
    options.recordDLength = length;
    Ecu ecu(options);
    const auto reply = ecu.Ask({0x13});
    ASSERT_TRUE(reply);
    // A shorter record is the front part of the full one, without padding.
    EXPECT_EQ(reply->payload, Part(EcuSections::FactoryDefaults().recordD, 0, length));
    for (std::size_t offset = 0; offset < kRecordDSize; ++offset) {
        // These offsets have no write code; 0xC0 and 0xC1 get no reply, so Acked would fail on
        // them.
        if (offset == 16 || offset == 17) continue;
        const auto code = static_cast<std::uint8_t>(0xB0 + offset);
        // One more than the stored value differs from it even when it wraps from 255 to 0, so a
        // write without effect cannot pass for an applied one.
        const std::uint8_t value = static_cast<std::uint8_t>(ecu.ecu.Sections().recordD[offset] + 1);
        ecu.Acked({code, value});
        const bool applied = ecu.ecu.Sections().recordD[offset] == value;
        // With a length of 16, offset 15 takes its write, while offset 18, code 0xC2, is
        // acknowledged and keeps its old byte.
        EXPECT_EQ(applied, offset < length) << "offset " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordDLength, ::testing::Values(14, 16, 18, 19, 20, 22));

TEST(EcuSimulator, RecordDLengthOutsideItsRange_TakenAsTheNearestEnd) {
    EcuOptions shortOptions;
    shortOptions.recordDLength = 3;
    EXPECT_EQ(Ecu(shortOptions).Ask({0x13})->payload.size(), 14u);
    EcuOptions longOptions;
    longOptions.recordDLength = 40;
    EXPECT_EQ(Ecu(longOptions).Ask({0x13})->payload.size(), 22u);
}

// ---- Lock and password
// -------------------------------------------------------------------------------------

EcuOptions Locked() {
    EcuOptions options;
    // All four bytes take part in the comparison, zeros included: 'A', 'B', 'C', 0 does not open
    // this ECU.
    options.password = EcuPassword{'A', 'B', 0, 0};
    return options;
}

TEST(EcuSimulator, PasswordSet_StartsLockedAndAnswersOnlyTheHandshake) {
    Ecu ecu(Locked());
    EXPECT_TRUE(ecu.ecu.Locked());
    // Code 0x07 reports the lock: 1 while locked, 0 once open.
    EXPECT_EQ(ecu.Ask({0x07})->payload, (Bytes{1}));
    EXPECT_TRUE(ecu.Ask({0x02}));
    EXPECT_TRUE(ecu.Ask({0x03}));
    EXPECT_TRUE(ecu.Ask({0xFF}));
    // Section reads, live data, a write and commands all meet silence. The checks after the loop
    // make sure that silence also meant no effect: 0xF2 did not switch the fuel, 0xF7 did not
    // clear the password and 0xF9 did not set the clock.
    for (const Bytes& request : {Bytes{0x10}, Bytes{0x11}, Bytes{0x13}, Bytes{0x21}, Bytes{0x30}, Bytes{0x40},
                                 Bytes{0x85, 50}, Bytes{0xF0}, Bytes{0xF2}, Bytes{0xF3, 1},
                                 Bytes{0xF7, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0xF9, 26, 12, 15, 9, 30}}) {
        EXPECT_FALSE(ecu.Ask(request)) << "code " << int(request[0]);
    }
    EXPECT_EQ(ecu.ecu.Sections(), EcuSections::FactoryDefaults());
    EXPECT_EQ(ecu.ecu.Password(), (EcuPassword{'A', 'B', 0, 0}));
    EXPECT_EQ(ecu.ecu.Fuel(), FuelMode::Petrol);
    EXPECT_FALSE(ecu.ecu.ClockBytes());
}

TEST(EcuSimulator, WrongUnlockCode_AcknowledgedAndStaysLocked_RightCodeOpens) {
    Ecu ecu(Locked());
    // A wrong code gets the same acknowledgement as the right one, so a caller has to ask 0x07 to
    // learn whether the ECU opened.
    ecu.Acked({0xF6, 'A', 'B', 'C', 0});
    ecu.Acked({0xF6, 0, 0, 0, 0});
    EXPECT_EQ(ecu.Ask({0x07})->payload, (Bytes{1}));
    ecu.Acked({0xF6, 'A', 'B', 0, 0});
    EXPECT_EQ(ecu.Ask({0x07})->payload, (Bytes{0}));
    EXPECT_TRUE(ecu.Ask({0x11}));
}

TEST(EcuSimulator, SetPassword_ChangesTheCodeTheEcuExpects) {
    Ecu ecu(Locked());
    ecu.Acked({0xF6, 'A', 'B', 0, 0});
    ecu.Acked({0xF7, '1', '2', '3', '4'});
    EXPECT_EQ(ecu.ecu.Password(), (EcuPassword{'1', '2', '3', '4'}));
    EXPECT_FALSE(ecu.ecu.Locked());
    // Four 0xFF bytes remove the password instead of setting one.
    ecu.Acked({0xF7, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(ecu.ecu.Password());

    // The first ECU stays open after the change and cannot show which code opens it. A second one,
    // starting locked with the new password, can.
    EcuOptions fresh;
    fresh.password = EcuPassword{'1', '2', '3', '4'};
    Ecu relocked(fresh);
    relocked.Acked({0xF6, 'A', 'B', 0, 0});
    EXPECT_TRUE(relocked.ecu.Locked());
    relocked.Acked({0xF6, '1', '2', '3', '4'});
    EXPECT_FALSE(relocked.ecu.Locked());
}

TEST(EcuSimulator, NoPasswordOption_StartsOpen) {
    EcuOptions options;
    // This marker ends up as an empty Password(), not as a code to be matched.
    options.password = kNoPassword;
    Ecu ecu(options);
    EXPECT_FALSE(ecu.ecu.Locked());
    EXPECT_FALSE(ecu.ecu.Password());
}

// ---- Commands
// ----------------------------------------------------------------------------------------------

TEST(EcuSimulator, FactoryReset_RestoresEverySection) {
    // The writes below touch record A, record D, the reducer table and the map, in that order.
    Ecu ecu;
    ecu.Acked({0x85, 60});
    ecu.Acked({0xB3, 200});
    ecu.Acked({0x9F, 1});
    ecu.Acked(Twelve(0xA5, 0));
    // Without this check the test would pass even if none of the writes had been applied.
    ASSERT_NE(ecu.ecu.Sections(), EcuSections::FactoryDefaults());
    ecu.Acked({0xF0});
    EXPECT_EQ(ecu.ecu.Sections(), EcuSections::FactoryDefaults());
}

// The configurator reads a factory-new ECU as the standard configuration its reports compare with.
TEST(EcuSimulator, FactoryDefaultsReadAsTheStandardConfiguration) {
    // Two types share a name here: plain EcuSections is the simulator's, k42::EcuSections the
    // configurator's. The two records are decoded with FromWire, while the tables and the map are
    // raw bytes on both sides and are simply copied.
    const EcuSections defaults = EcuSections::FactoryDefaults();
    k42::EcuSections read;
    read.recordA.FromWire(defaults.recordA);
    read.recordD.FromWire(defaults.recordD);
    read.reducerTempTable.bytes = defaults.reducerTable;
    read.gasTempTable.bytes = defaults.gasTable;
    read.map.bytes = defaults.map;
    EXPECT_EQ(read, k42::StandardConfiguration());
}

TEST(EcuSimulator, ClockCommand_Stored) {
    Ecu ecu;
    ecu.Acked({0xF9, 26, 12, 15, 9, 30});
    EXPECT_EQ(ecu.ecu.ClockBytes(), (std::array<std::uint8_t, 5>{26, 12, 15, 9, 30}));
}

TEST(EcuSimulator, FuelSwitch_TogglesGasAndItsStatusBits) {
    Ecu ecu;
    // Bit 0x20 says that gas is selected and bit 0x80 that gas is being injected; 0xA0 tests both
    // together.
    EXPECT_EQ(ecu.Live()[23] & 0xA0, 0);
    ecu.Acked({0xF2});
    EXPECT_EQ(ecu.ecu.Fuel(), FuelMode::Gas);
    const Bytes selected = ecu.Live();
    EXPECT_EQ(selected[23] & 0x20, 0x20);
    // Gas injection starts after the change-over delay of record A (2.0 s by default).
    EXPECT_EQ(selected[23] & 0x80, 0);
    EXPECT_EQ(Word(selected, 8), 0);
    // Exactly the change-over delay: injection is already on at 2000 ms, not first after it.
    ecu.nowMs += 2000;
    const Bytes running = ecu.Live();
    EXPECT_EQ(running[23] & 0xA0, 0xA0);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_GT(Word(running, 8 + 2 * i), 0) << "cylinder " << i + 1;
    // The command carries no target state. The same code sent again goes back to petrol, so a
    // repeated send undoes the first.
    ecu.Acked({0xF2});
    EXPECT_EQ(ecu.ecu.Fuel(), FuelMode::Petrol);
    const Bytes petrol = ecu.Live();
    EXPECT_EQ(petrol[23] & 0xA0, 0);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Word(petrol, 8 + 2 * i), 0);
}

TEST(EcuSimulator, InjectorTestMask_SwitchesThoseGasInjectorsOff) {
    Ecu ecu;
    ecu.Acked({0xF2});
    // Well past the change-over delay. Before it, all gas times are zero and the mask could not be
    // seen to work.
    ecu.nowMs += 5000;
    // 0x05 has bits 0 and 2 set, which turns off the first and third cylinder, the words at
    // offsets 8 and 12.
    ecu.Acked({0xF4, 0x05});
    EXPECT_EQ(ecu.ecu.InjectorOffMask(), 0x05);
    const Bytes live = ecu.Live();
    EXPECT_EQ(Word(live, 8), 0);
    EXPECT_GT(Word(live, 10), 0);
    EXPECT_EQ(Word(live, 12), 0);
    EXPECT_GT(Word(live, 14), 0);
    ecu.Acked({0xF4, 0x00});
    EXPECT_GT(Word(ecu.Live(), 8), 0);
}

TEST(EcuSimulator, LiveData_ChangesOverTimeAndFollowsTheCylinderCount) {
    Ecu ecu;
    const Bytes idle = ecu.Live();
    // Nothing but time changes between the two reads, so this offset has to fall where the
    // simulated engine runs faster. A change to its speed curve may call for another moment.
    ecu.nowMs += 11'000;
    const Bytes revving = ecu.Live();
    EXPECT_GE(Word(idle, 16), 700);
    EXPECT_GT(Word(revving, 16), Word(idle, 16) + 500);
    EXPECT_GT(Word(revving, 0), Word(idle, 0));
    EXPECT_NE(revving[18], idle[18]);  // the reducer warms up
    // The factory value of this byte is 15, with which four cylinders run. 7 leaves three, so the
    // fourth word, at offset 6, drops to zero.
    ecu.Acked({0x81, 7});
    const Bytes threeCylinders = ecu.Live();
    EXPECT_GT(Word(threeCylinders, 4), 0);
    EXPECT_EQ(Word(threeCylinders, 6), 0);
}

TEST(EcuSimulator, GasTemperature_Reads0x80OnlyWithoutTheSensor) {
    // 0x80 means that there is no sensor, so a fitted one must read something else.
    EXPECT_NE(Ecu().Live()[19], 0x80);
    EcuOptions options;
    options.gasSensorPresent = false;
    EXPECT_EQ(Ecu(options).Live()[19], 0x80);
}

TEST(EcuSimulator, AutoCalibration_WalksThroughSixStagesThenReportsResultAndGrade) {
    EcuOptions options;
    options.calibrationStageMs = 500;
    options.calibrationResult = 3;
    options.calibrationGrade = 8;
    Ecu ecu(options);
    EXPECT_EQ(ecu.Ask({0x40})->payload, (Bytes{0, 0, 0}));
    ecu.Acked({0xF3, 2});
    // Looks at each stage as it begins and halfway through. Stage 1 covers 0 to 499 ms and stage 6
    // 2500 to 2999 ms, so the loop ends at 3000 ms, the first moment with a result.
    for (std::uint8_t stage = 1; stage <= 6; ++stage) {
        EXPECT_EQ(ecu.Ask({0x40})->payload, (Bytes{stage, 0, 0}));
        ecu.nowMs += 250;
        EXPECT_EQ(ecu.Ask({0x40})->payload, (Bytes{stage, 0, 0}));
        ecu.nowMs += 250;
    }
    EXPECT_EQ(ecu.Ask({0x40})->payload, (Bytes{0, 3, 8}));
    // The result does not expire: it is still there long after the run.
    ecu.nowMs += 10'000;
    EXPECT_EQ(ecu.ecu.Calibration(), (CalibrationStatus{0, 3, 8}));
    EXPECT_EQ(ecu.Ask({0x40})->payload, (Bytes{0, 3, 8}));
}

TEST(EcuSimulator, AutoCalibrationStopped_ReportsFinishedWithoutResult) {
    Ecu ecu;
    ecu.Acked({0xF3, 1});
    // Needs a default stage length above 750 ms and at most 1500 ms, or this moment falls outside
    // stage 2.
    ecu.nowMs += 1500;
    EXPECT_EQ(ecu.Ask({0x40})->payload[0], 2);
    ecu.Acked({0xF3, 0});
    // The same three zeros as before any run, so the reply does not tell a stopped calibration
    // from one that was not started.
    EXPECT_EQ(ecu.Ask({0x40})->payload, (Bytes{0, 0, 0}));
    // Data 7 is refused by silence, unlike the 0, 1 and 2 used in these tests.
    EXPECT_FALSE(ecu.Ask({0xF3, 7}));
}

TEST(EcuSimulator, EnterBoot_RecordedAndTheApplicationFallsSilent) {
    Ecu ecu;
    // The command is taken without an acknowledgement, so the recorded flag is what proves that it
    // arrived.
    EXPECT_FALSE(ecu.Ask({0xFA}));
    EXPECT_TRUE(ecu.ecu.EnterBootRequested());
    EXPECT_FALSE(ecu.Ask({0xFF}));
    EXPECT_FALSE(ecu.Ask({0x02}));
}

// ---- Silence
// -----------------------------------------------------------------------------------------------

TEST(EcuSimulator, Silence_NothingAnsweredOrAppliedUntilItEnds) {
    Ecu ecu;
    // The end is exclusive: still silent at 4999 ms, answering at 5000 ms.
    ecu.ecu.SetSilentUntil(kStartMs + 5000);
    EXPECT_FALSE(ecu.Ask({0x02}));
    EXPECT_FALSE(ecu.Ask({0x85, 60}));
    ecu.nowMs = kStartMs + 4999;
    EXPECT_FALSE(ecu.Ask({0x11}));
    ecu.nowMs = kStartMs + 5000;
    EXPECT_TRUE(ecu.Ask({0x02}));
    EXPECT_EQ(ecu.ecu.Sections().recordA[4], EcuSections::FactoryDefaults().recordA[4]);
    // The same request was sent during the silence and is not counted. What arrives then is lost,
    // neither queued nor recorded.
    EXPECT_EQ(ecu.ecu.RequestCount(0x02), 1);
    EXPECT_TRUE(ecu.ecu.Received().empty());

    // No time is passed in, so the silence runs from the last moment the ECU was given: 999 ms
    // later it still holds, 1000 ms later it is over.
    ecu.ecu.SilenceFor(1000);
    ecu.nowMs += 999;
    EXPECT_FALSE(ecu.Ask({0x02}));
    ecu.nowMs += 1;
    EXPECT_TRUE(ecu.Ask({0x02}));
}

// ---- Record of what arrived
// --------------------------------------------------------------------------------

TEST(EcuSimulator, WritesAndCommands_RecordedInOrderAndRequestsCounted) {
    EcuOptions options = Locked();
    options.refusedWrites = {0x86};
    Ecu ecu(options);
    ecu.Ask({0x85, 40});  // ignored while locked, still received
    ecu.Acked({0xF6, 'A', 'B', 0, 0});
    ecu.Acked({0x86, 90});
    ecu.Ask({0x11});
    ecu.Ask({0x11});
    ecu.Ask({0xFF});
    // Lists what arrived, not what was stored: the write ignored under the lock and the refused
    // 0x86 are both in it. The reads 0x11 and 0xFF are counted but not listed.
    const std::vector<ReceivedCommand> expected{{0x85, {40}}, {0xF6, {'A', 'B', 0, 0}}, {0x86, {90}}};
    EXPECT_EQ(ecu.ecu.Received(), expected);
    EXPECT_EQ(ecu.ecu.RequestCount(0x11), 2);
    EXPECT_EQ(ecu.ecu.RequestCount(0xFF), 1);
    EXPECT_EQ(ecu.ecu.RequestCount(0x85), 1);
    EXPECT_EQ(ecu.ecu.RequestCount(0x12), 0);
}

TEST(EcuSimulator, DumpJson_HoldsSectionsLockWritesAndCounts) {
    EcuOptions options = Locked();
    options.recordDLength = 16;
    Ecu ecu(options);
    ecu.Acked({0xF6, 'A', 'B', 0, 0});
    ecu.Acked({0x85, 40});
    ecu.Acked({0xF9, 26, 1, 2, 3, 4});
    ecu.Ask({0x11});
    const std::string json = ecu.ecu.DumpJson();
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.back(), '}');
    // The factory record A with 40 at offset 4, where the 0x85 write put it.
    EXPECT_NE(json.find("\"recordA\":[15,1,0,62,40,75,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"recordDLength\":16"), std::string::npos);
    EXPECT_NE(json.find("\"password\":[65,66,0,0]"), std::string::npos);
    EXPECT_NE(json.find("\"locked\":false"), std::string::npos);
    EXPECT_NE(json.find("\"clock\":[26,1,2,3,4]"), std::string::npos);
    EXPECT_NE(json.find("\"fuel\":\"petrol\""), std::string::npos);
    // Codes are decimal here, 246 for 0xF6 and 133 for 0x85, whereas the request counts below use
    // hexadecimal keys in rising order.
    EXPECT_NE(json.find("\"writes\":[{\"code\":246,\"data\":[65,66,0,0]},{\"code\":133,\"data\":[40]},"),
              std::string::npos);
    EXPECT_NE(json.find("\"requests\":{\"0x11\":1,\"0x85\":1,\"0xF6\":1,\"0xF9\":1}"), std::string::npos);
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'), std::count(json.begin(), json.end(), '}'));
    EXPECT_EQ(std::count(json.begin(), json.end(), '['), std::count(json.begin(), json.end(), ']'));
}

// ---- Line faults
// -------------------------------------------------------------------------------------------

TEST(EcuSimulator, ReplyDelay_HoldsTheReplyUntilItsTime) {
    EcuOptions options;
    options.replyDelayMs = 30;
    EcuSimulator ecu(options);
    EXPECT_TRUE(ecu.Receive(BuildPcFrame(Bytes{0x02}), kStartMs).empty());
    // The delay runs from the moment of Receive, and the reply is due at exactly 30 ms, not a
    // millisecond earlier.
    EXPECT_TRUE(ecu.Poll(kStartMs + 29).empty());
    const auto replies = ParseEcuFrames(ecu.Poll(kStartMs + 30));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 0x02);
}

TEST(EcuSimulator, ReplyDelayOfOneRequestCode_OnlyThatReplyWaits) {
    EcuOptions options;
    // A code without an entry keeps the general delay, which is zero here, so 0x02 is answered at
    // once.
    options.replyDelayByCode[0x11] = 260;
    EcuSimulator ecu(options);
    EXPECT_FALSE(ecu.Receive(BuildPcFrame(Bytes{0x02}), kStartMs).empty());
    EXPECT_TRUE(ecu.Receive(BuildPcFrame(Bytes{0x11}), kStartMs).empty());
    EXPECT_TRUE(ecu.Poll(kStartMs + 259).empty());
    const auto replies = ParseEcuFrames(ecu.Poll(kStartMs + 260));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].code, 0x11);
}

TEST(EcuSimulator, SplitIntoPieces_EachFollowsTheGapAndTheyJoinToTheFrame) {
    EcuOptions options;
    options.splitReplies = true;
    options.splitPieces = 4;
    options.splitGapMs = 40;
    EcuSimulator split(options);
    // An ECU without faults gives the frame that the pieces must add up to.
    EcuSimulator whole;
    const Bytes expected = whole.Receive(BuildPcFrame(Bytes{0x11}), kStartMs);
    Bytes joined = split.Receive(BuildPcFrame(Bytes{0x11}), kStartMs);
    ASSERT_FALSE(joined.empty());
    // The first piece came with Receive; the other three are due at 40, 80 and 120 ms. Polling one
    // millisecond before each shows that none comes early.
    for (int piece = 1; piece < 4; ++piece) {
        EXPECT_TRUE(split.Poll(kStartMs + 40 * piece - 1).empty());
        const Bytes next = split.Poll(kStartMs + 40 * piece);
        EXPECT_FALSE(next.empty()) << "piece " << piece;
        joined.insert(joined.end(), next.begin(), next.end());
    }
    EXPECT_EQ(joined, expected);
}

TEST(EcuSimulator, SplitReplies_ComeInTwoPiecesThatJoinToTheFrame) {
    EcuOptions options;
    options.splitReplies = true;
    options.splitGapMs = 10;
    EcuSimulator split(options);
    EcuSimulator whole;
    // The tail is collected before the next code is sent, so no piece of one frame can mix with
    // another. 0xFF has the shortest reply, four bytes, and must still be cut in two.
    for (std::uint8_t code : {0x02, 0x11, 0x21, 0xFF}) {
        const Bytes expected = whole.Receive(BuildPcFrame(Bytes{code}), kStartMs);
        const Bytes head = split.Receive(BuildPcFrame(Bytes{code}), kStartMs);
        ASSERT_FALSE(head.empty());
        ASSERT_LT(head.size(), expected.size());
        EXPECT_TRUE(split.Poll(kStartMs + 9).empty());
        Bytes joined = head;
        const Bytes tail = split.Poll(kStartMs + 10);
        joined.insert(joined.end(), tail.begin(), tail.end());
        EXPECT_EQ(joined, expected) << "code " << int(code);
    }
}

TEST(EcuSimulator, LineNoise_NeverASyncByteAndTheFramesSurvive) {
    EcuOptions options;
    options.lineNoise = true;
    options.seed = 7;
    EcuSimulator ecu(options);
    std::size_t noiseBytes = 0;
    for (int i = 0; i < 200; ++i) {
        const Bytes out = ecu.Receive(BuildPcFrame(Bytes{0x02}), kStartMs);
        // The reply to 0x02 is seven bytes, three of payload and four of framing. Whatever follows
        // them is noise.
        ASSERT_GE(out.size(), 7u);
        EXPECT_EQ(Part(out, 0, 3), (Bytes{0xDA, 0x07, 0x02}));
        // A sync byte in the noise would look like the start of a frame to a reader that hunts for
        // one.
        for (std::size_t k = 7; k < out.size(); ++k) EXPECT_NE(out[k], 0xDA);
        noiseBytes += out.size() - 7;
    }
    // Makes sure that there was noise at all; on a quiet line the loop above would have nothing to
    // check.
    EXPECT_GT(noiseBytes, 100u);
}

TEST(EcuSimulator, SameSeed_SameFaultyLine) {
    EcuOptions options;
    options.lineNoise = true;
    options.splitReplies = true;
    options.seed = 99;
    EcuSimulator first(options);
    EcuSimulator second(options);
    // Both get the same calls at the same times. The faults may depend on the seed and these
    // inputs, not on anything outside them.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(first.Receive(BuildPcFrame(Bytes{0x11}), kStartMs + 20 * i),
                  second.Receive(BuildPcFrame(Bytes{0x11}), kStartMs + 20 * i));
    }
}

}  // namespace
}  // namespace k42::sim
