/*
 * Pins the frame layout in both directions: 0xFD opens a PC frame and 0xDA an ECU frame, then come
 * the length, the contents and a checksum.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "link/ecu_frame.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct KnownFrame {
    Bytes payload;
    Bytes frame;
};

class PcFrameKnownBytes : public testing::TestWithParam<KnownFrame> {};

TEST_P(PcFrameKnownBytes, BuildsExactlyTheWireBytes) {
    EXPECT_EQ(BuildPcFrame(GetParam().payload), GetParam().frame);
}

// First case: 0xFD + 0x04 + 0x10 = 0x111, and the checksum 0xEF brings the sum to 0x200, whose low
// byte is zero.
INSTANTIATE_TEST_SUITE_P(Requests, PcFrameKnownBytes,
                         testing::Values(KnownFrame{{0x10}, {0xFD, 0x04, 0x10, 0xEF}},        // live data
                                         KnownFrame{{0xFF}, {0xFD, 0x04, 0xFF, 0x00}},        // search probe
                                         KnownFrame{{0x81, 0x05}, {0xFD, 0x05, 0x81, 0x05, 0x78}}));  // field write

TEST(PcFrame, ChecksumWrapsAndAllBytesSumToZero) {
    Bytes payload = {0xA3, 0xFF, 0xFE, 0xF0, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    Bytes frame = BuildPcFrame(payload);
    ASSERT_EQ(frame.size(), payload.size() + 3);
    // The length counts the whole frame: 13 payload bytes plus start, length and checksum.
    EXPECT_EQ(frame[1], 16);
    EXPECT_EQ(std::accumulate(frame.begin(), frame.end(), 0u) % 256, 0u);
}

TEST(EcuFrame, CarriesLengthCodeAndPayload) {
    Bytes payload = {3, 1, 'A'};
    // The code byte adds one more: 3 payload bytes give length 7.
    EXPECT_EQ(BuildEcuFrame(0x02, payload), (Bytes{0xDA, 0x07, 0x02, 3, 1, 'A', static_cast<std::uint8_t>(
                                                 0u - (0xDA + 0x07 + 0x02 + 3 + 1 + 'A'))}));
}

}  // namespace
}  // namespace k42
