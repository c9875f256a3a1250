/*
 * Checks how records A and D are unpacked from reply bytes and how out-of-range values in them are
 * replaced. The unpacking tests number the wire bytes 1, 2, 3 and so on, so each byte's value
 * tells where it came from. The normalising tests plant a bad value, normalise and read the field
 * back, with a few values on the limit to show that those are kept. Record D is normalised against
 * a record A, because its minimum gas rpm is bounded by record A's switchRpm.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/parameter_block.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The wire form has 18 bytes and the record 20. Wire bytes 0 .. 8 keep their offset, later ones
// move up by one: wire byte 9, holding 10, lands at offset 10. Offsets 9 and 19 are padding and
// stay 0.
TEST(RecordA, WireBytesSkipThePadding) {
    std::array<std::uint8_t, 18> wire;
    for (std::size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<std::uint8_t>(i + 1);
    RecordA a;
    a.FromWire(wire);
    EXPECT_EQ(Bytes(a.bytes.begin(), a.bytes.end()),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0}));
}

// The low byte comes first: 0x0C, 0xFE is 0xFE0C, which as a signed 16-bit value is 65036 - 65536
// = -500. 0xF4, 0x01 is 0x01F4 = 500.
TEST(RecordA, CorrectionOffsetIsSignedLittleEndian) {
    RecordA a;
    a.bytes[10] = 0x0C;
    a.bytes[11] = 0xFE;
    EXPECT_EQ(a.Get(RecordA::correctionOffset), -500);
    a.bytes[10] = 0xF4;
    a.bytes[11] = 0x01;
    EXPECT_EQ(a.Get(RecordA::correctionOffset), 500);
}

struct RecordDLengthCase {
    std::size_t payloadBytes;
    Bytes expected;  // offsets 14 .. 21 after a reply of that length over a record holding 0xEE everywhere
};

class RecordDLength : public testing::TestWithParam<RecordDLengthCase> {};

TEST_P(RecordDLength, HalfPairsAndMissingBytesReadAsZeroAndFuelAssistBytesKeptWhenAbsent) {
    RecordD d;
    // The 0xEE fill tells a byte that was set to zero from one that was left alone.
    d.bytes.fill(0xEE);
    // A payload has to hold at least 14 bytes, since the comparison below reads the first 14 of
    // it.
    Bytes payload(GetParam().payloadBytes);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i + 1);
    d.FromWire(payload);
    EXPECT_EQ(Bytes(d.bytes.begin(), d.bytes.begin() + 14), Bytes(payload.begin(), payload.begin() + 14));
    EXPECT_EQ(Bytes(d.bytes.begin() + 14, d.bytes.end()), GetParam().expected);
}

// Offsets 14/15 and 16/17 count only as whole pairs: with 15 bytes, offset 14 reads 0 although its
// byte arrived. Offsets 19 .. 21 keep their old content up to 19 bytes; from 20 bytes on they are
// taken over, and those beyond the end become 0.
INSTANTIATE_TEST_SUITE_P(Lengths, RecordDLength,
                         testing::Values(RecordDLengthCase{14, {0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE}},
                                         RecordDLengthCase{15, {0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE}},
                                         RecordDLengthCase{16, {15, 16, 0, 0, 0, 0xEE, 0xEE, 0xEE}},
                                         RecordDLengthCase{17, {15, 16, 0, 0, 0, 0xEE, 0xEE, 0xEE}},
                                         RecordDLengthCase{18, {15, 16, 17, 18, 0, 0xEE, 0xEE, 0xEE}},
                                         RecordDLengthCase{19, {15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE}},
                                         RecordDLengthCase{20, {15, 16, 17, 18, 19, 20, 0, 0}},
                                         RecordDLengthCase{21, {15, 16, 17, 18, 19, 20, 21, 0}},
                                         RecordDLengthCase{22, {15, 16, 17, 18, 19, 20, 21, 22}}));

struct NormaliseCase {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    std::uint8_t shown;
};

class NormaliseA : public testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseA, OutOfRangeValueReplaced) {
    RecordA a;
    a.Set(RecordA::switchTemperature, 30);
    a.Set(RecordA::switchRpm, 75);
    a.Set(RecordA::correctionRatio, 100);
    // Written as a raw byte so that a pattern such as 0xF6, -10 as a signed byte, can be planted.
    // The fields set above hold the values that normalising falls back to.
    a.bytes[GetParam().offset] = GetParam().value;
    NormaliseRecordA(a);
    EXPECT_EQ(a.bytes[GetParam().offset], GetParam().shown);
}

// Two kinds of replacement appear here: a delay of 51 is cut to the limit 50, while a bad
// temperature, rpm or ratio goes to a fixed value (30, 75, 100) and not to the nearer limit.
INSTANTIATE_TEST_SUITE_P(Fields, NormaliseA,
                         testing::Values(NormaliseCase{"InjectionMode3", 2, 3, 0}, NormaliseCase{"InjectionMode2", 2, 2, 2},
                                         NormaliseCase{"Temperature14", 4, 14, 30}, NormaliseCase{"Temperature91", 4, 91, 30},
                                         NormaliseCase{"TemperatureNegative", 4, 0xF6, 30},
                                         NormaliseCase{"Temperature90", 4, 90, 90}, NormaliseCase{"Rpm200", 5, 200, 75},
                                         NormaliseCase{"Rpm29", 5, 29, 75}, NormaliseCase{"Rpm175", 5, 175, 175},
                                         NormaliseCase{"Delay51", 7, 51, 50}, NormaliseCase{"Ratio49", 8, 49, 100},
                                         NormaliseCase{"Ratio201", 8, 201, 100}),
                         [](const testing::TestParamInfo<NormaliseCase>& info) { return info.param.name; });

TEST(NormaliseA, CorrectionOffsetBeyond500BecomesZero) {
    RecordA a;
    a.Set(RecordA::switchTemperature, 30);
    a.Set(RecordA::switchRpm, 75);
    a.Set(RecordA::correctionRatio, 100);
    a.bytes[10] = 0xF5;
    a.bytes[11] = 0x01;  // 501
    NormaliseRecordA(a);
    EXPECT_EQ(a.Get(RecordA::correctionOffset), 0);
    // The limit itself is in range: -500 stays, whereas 501 above was replaced by 0 and not cut to
    // 500.
    a.Set(RecordA::correctionOffset, -500);
    NormaliseRecordA(a);
    EXPECT_EQ(a.Get(RecordA::correctionOffset), -500);
}

TEST(NormaliseD, RangesAndTheChangeOverSpeedCoupling) {
    RecordA a;
    a.Set(RecordA::switchRpm, 75);
    RecordD d;
    // 80 would be in range by itself but lies above the switchRpm of 75, so it is pulled down to
    // 75. Of the others, sequentialDelay and accelEnrichment are cut to their upper limit, and the
    // rest go to a fixed value.
    d.Set(RecordD::minGasRpm, 80);
    d.Set(RecordD::rpmSignalType, 3);
    d.Set(RecordD::minGasTemperature, -21);
    d.Set(RecordD::sequentialDelay, 251);
    d.Set(RecordD::mapPressureCorrection, 201);
    d.Set(RecordD::idleDriveCorrection, 30);
    d.Set(RecordD::accelEnrichment, 21);
    NormaliseRecordD(d, a);
    EXPECT_EQ(d.Get(RecordD::minGasRpm), 75);
    EXPECT_EQ(d.Get(RecordD::rpmSignalType), 0);
    EXPECT_EQ(d.Get(RecordD::minGasTemperature), 0);
    EXPECT_EQ(d.Get(RecordD::sequentialDelay), 250);
    EXPECT_EQ(d.Get(RecordD::mapPressureCorrection), 100);
    EXPECT_EQ(d.Get(RecordD::idleDriveCorrection), 100);
    EXPECT_EQ(d.Get(RecordD::accelEnrichment), 20);

    d.Set(RecordD::idleDriveCorrection, 0);  // 0 means not used and stays
    d.Set(RecordD::minGasTemperature, -20);
    NormaliseRecordD(d, a);
    EXPECT_EQ(d.Get(RecordD::idleDriveCorrection), 0);
    EXPECT_EQ(d.Get(RecordD::minGasTemperature), -20);
}

}  // namespace
}  // namespace k42
