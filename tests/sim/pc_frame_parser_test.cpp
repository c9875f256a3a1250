/*
 * Feeds the parser for PC-to-ECU frames with whole, split, damaged and surrounded frames and
 * checks which payloads come out. Push adds bytes to a buffer, and Next takes one payload from it
 * or returns nothing until a whole frame is there, so the tests drain it in a loop.
 */
#include "sim/pc_frame_parser.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "link/ecu_frame.hpp"

namespace k42::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> Drain(PcFrameParser& parser) {
    std::vector<Bytes> payloads;
    while (auto payload = parser.Next()) payloads.push_back(*payload);
    return payloads;
}

TEST(PcFrameParser, FrameSplitAtAnyPoint_ExtractedOnceItsLastByteArrives) {
    const Bytes frame = BuildPcFrame(Bytes{0x8E, 10, 20, 30, 40});
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        PcFrameParser parser;
        // Next must not give up on the first part or consume it, wherever the cut falls, even
        // right after the sync byte.
        parser.Push(std::span(frame).first(cut));
        EXPECT_FALSE(parser.Next()) << "cut " << cut;
        parser.Push(std::span(frame).subspan(cut));
        EXPECT_EQ(Drain(parser), (std::vector<Bytes>{{0x8E, 10, 20, 30, 40}})) << "cut " << cut;
    }
}

TEST(PcFrameParser, FrameFedByteByByte_Extracted) {
    PcFrameParser parser;
    std::vector<Bytes> payloads;
    for (std::uint8_t b : Bytes{0xFD, 0x04, 0x10, 0xEF}) {
        parser.Push(std::span(&b, 1));
        for (auto& p : Drain(parser)) payloads.push_back(p);
    }
    EXPECT_EQ(payloads, (std::vector<Bytes>{{0x10}}));
}

TEST(PcFrameParser, GarbageAroundFrames_Skipped) {
    // 0xDA starts frames in the other direction and must not be taken for a start here.
    Bytes stream{0x00, 0x13, 0xDA, 0x44};
    const Bytes first = BuildPcFrame(Bytes{0x81, 0x05});
    const Bytes second = BuildPcFrame(Bytes{0xFF});
    stream.insert(stream.end(), first.begin(), first.end());
    stream.insert(stream.end(), {0x99, 0xFE});
    stream.insert(stream.end(), second.begin(), second.end());
    PcFrameParser parser;
    parser.Push(stream);
    EXPECT_EQ(Drain(parser), (std::vector<Bytes>{{0x81, 0x05}, {0xFF}}));
    // Skipped bytes leave the buffer too, so garbage does not pile up.
    EXPECT_EQ(parser.Buffered(), 0u);
}

struct RejectCase {
    const char* name;
    Bytes bad;
};

class PcFrameParserRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(PcFrameParserRejects, BadFrameDropped_FollowingFrameStillFound) {
    Bytes stream = GetParam().bad;
    const Bytes good = BuildPcFrame(Bytes{0x02});
    stream.insert(stream.end(), good.begin(), good.end());
    PcFrameParser parser;
    parser.Push(stream);
    EXPECT_EQ(Drain(parser), (std::vector<Bytes>{{0x02}}));
}

// The right check byte in the first case is 0x78. In the last, the length of 5 makes the parser
// test FD 05 81 FD 04, whose sum is not zero; it may then drop just the first sync byte, because
// the good frame begins at the second FD.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcFrameParserRejects,
    ::testing::Values(RejectCase{"WrongChecksum", {0xFD, 0x05, 0x81, 0x05, 0x79}},
                      RejectCase{"LengthBelowFour", {0xFD, 0x03, 0x00}},
                      RejectCase{"LengthZero", {0xFD, 0x00}},
                      // A length no frame of the protocol has would otherwise swallow the frames after it.
                      RejectCase{"LengthTooLong", {0xFD, 0x40, 0x11}},
                      // The sync byte of a frame cut short: the real frame starts inside the rejected bytes.
                      RejectCase{"TruncatedFrameBeforeGoodOne", {0xFD, 0x05, 0x81}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PcFrameParser, IncompleteFrame_WaitsWithoutLosingBytes) {
    PcFrameParser parser;
    parser.Push(Bytes{0xFD, 0x05, 0x81});
    EXPECT_FALSE(parser.Next());
    // All three bytes stay buffered for the missing two.
    EXPECT_EQ(parser.Buffered(), 3u);
    parser.Push(Bytes{0x05, 0x78});
    EXPECT_EQ(Drain(parser), (std::vector<Bytes>{{0x81, 0x05}}));
}

}  // namespace
}  // namespace k42::sim
