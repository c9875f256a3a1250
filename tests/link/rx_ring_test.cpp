#include <gtest/gtest.h>

#include <vector>

#include "link/ecu_frame.hpp"
#include "link/rx_ring.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes LiveFrame() { return BuildEcuFrame(0x10, Bytes(24, 0x11)); }

std::vector<std::uint8_t> Extracted(RxRing& ring) {
    RxFrame frame;
    if (!ring.ExtractFrame(frame)) return {};
    Bytes bytes = {frame.length(), frame.code()};
    bytes.insert(bytes.end(), frame.payload().begin(), frame.payload().end());
    return bytes;
}

TEST(ExtractFrame, FrameSplitOverTwoReads_ExtractedOnlyWhenComplete) {
    RxRing ring;
    const Bytes frame = LiveFrame();
    ring.Append(std::span(frame).first(5));
    RxFrame out;
    EXPECT_FALSE(ring.ExtractFrame(out));
    EXPECT_EQ(ring.readIndex(), 0u) << "the incomplete frame keeps its sync byte";
    ring.Append(std::span(frame).subspan(5));
    ASSERT_TRUE(ring.ExtractFrame(out));
    EXPECT_EQ(out.length(), 28);
    EXPECT_EQ(out.code(), 0x10);
    EXPECT_EQ(out.payload().size(), 24u);
}

// What the receive path asks the port to hold back its telling for: the rest of the frame held, once its
// length is known; the rest of the shortest frame before. Never more than the hunt needs before it can act.
TEST(ExtractFrame, BytesStillNeededAfterAHuntAreTheRestOfTheHeldFrame) {
    const Bytes frame = LiveFrame();  // 28 bytes
    struct Case {
        const char* name;
        std::size_t held;
        std::size_t needed;
    };
    for (const Case& c : {Case{"nothing", 0, 4}, Case{"the sync byte alone", 1, 3}, Case{"sync and length", 2, 26},
                          Case{"all but the check byte", 27, 1}}) {
        SCOPED_TRACE(c.name);
        RxRing ring;
        ring.ResetTo(RxRing::kSize - 3);  // across the ring's end
        ring.Append(std::span(frame).first(c.held));
        RxFrame out;
        EXPECT_FALSE(ring.ExtractFrame(out));
        EXPECT_EQ(ring.BytesStillNeeded(), c.needed);
        ring.Append(std::span(frame).subspan(c.held, c.needed));
        if (c.held + c.needed == frame.size()) {
            EXPECT_TRUE(ring.ExtractFrame(out));
        }
    }
    RxRing noisy;
    const Bytes noise = {0x00, 0x55, kEcuSync, 0x02};  // a sync byte with a length no frame has
    noisy.Append(noise);
    RxFrame out;
    EXPECT_FALSE(noisy.ExtractFrame(out));
    EXPECT_EQ(noisy.BytesStillNeeded(), 4u);
}

TEST(ExtractFrame, NoiseBeforeSyncIsDropped) {
    RxRing ring;
    Bytes bytes = {0x00, 0x55, 0xFD, 0x12};
    const Bytes frame = BuildEcuFrame(0x02, Bytes{3, 1, 'A'});
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    ring.Append(bytes);
    EXPECT_EQ(Extracted(ring), (Bytes{7, 0x02, 3, 1, 'A'}));
    EXPECT_EQ(ring.readIndex(), ring.writeIndex());
}

TEST(ExtractFrame, FrameAcrossTheRingsEndIsIntact) {
    RxRing ring;
    ring.ResetTo(1020);
    const Bytes frame = BuildEcuFrame(0x03, Bytes{1, 0, 9, 9});
    ring.Append(frame);
    EXPECT_EQ(ring.writeIndex(), (1020 + frame.size()) % RxRing::kSize);
    EXPECT_EQ(Extracted(ring), (Bytes{8, 0x03, 1, 0, 9, 9}));
}

TEST(ExtractFrame, TwoFramesInOneRead_OnePerCall) {
    RxRing ring;
    Bytes bytes = BuildEcuFrame(0x02, Bytes{3, 1, 'A'});
    const Bytes second = BuildEcuFrame(0x03, Bytes{1, 0});
    bytes.insert(bytes.end(), second.begin(), second.end());
    ring.Append(bytes);
    EXPECT_EQ(Extracted(ring)[1], 0x02);
    EXPECT_EQ(Extracted(ring)[1], 0x03);
    EXPECT_TRUE(Extracted(ring).empty());
}

// A frame whose bytes do not add up to 0 is dropped and counted; the hunt goes on from the byte after its
// sync byte, since a corrupted length byte may have swallowed the start of the next frame.
TEST(ExtractFrame, FrameFailingTheCheckByteIsDroppedAndCounted) {
    struct Case {
        const char* what;
        std::size_t corruptAt;
        std::uint8_t flip;
    };
    for (const Case& c : {Case{"check byte", 5, 0x5A}, Case{"payload bit", 3, 0x01}, Case{"code", 2, 0x20},
                          Case{"length grown", 1, 0x08}, Case{"length shrunk", 1, 0x01}}) {
        RxRing ring;
        Bytes bytes = BuildEcuFrame(0x11, Bytes{7, 8});
        bytes[c.corruptAt] ^= c.flip;
        const Bytes next = BuildEcuFrame(0x07, Bytes{1});
        bytes.insert(bytes.end(), next.begin(), next.end());
        bytes.resize(bytes.size() + 8, 0x00);  // later bytes, so a grown length can complete
        ring.Append(bytes);
        EXPECT_EQ(Extracted(ring), (Bytes{5, 0x07, 1})) << c.what;
        EXPECT_EQ(ring.droppedFrames(), 1u) << c.what;
    }
}

// A length byte that cannot describe a frame is noise: the sync byte is skipped and the hunt goes on to the
// next real frame, without reading or writing past the frame buffer.
class ImpossibleLength : public testing::TestWithParam<std::uint8_t> {};

TEST_P(ImpossibleLength, SyncSkippedAndNextFrameFound) {
    RxRing ring;
    Bytes bytes = {0xDA, GetParam(), 0x01, 0x02};
    const Bytes frame = BuildEcuFrame(0x07, Bytes{1});
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    ring.Append(bytes);
    EXPECT_EQ(Extracted(ring), (Bytes{5, 0x07, 1}));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ImpossibleLength, testing::Values(0, 1, 2, 3, 65, 200, 255));

TEST(ExtractFrame, LongestFrameThatFitsTheBufferIsTaken) {
    RxRing ring;
    ring.Append(BuildEcuFrame(0x30, Bytes(60, 0x42)));
    RxFrame out;
    ASSERT_TRUE(ring.ExtractFrame(out));
    EXPECT_EQ(out.length(), 64);
    EXPECT_EQ(out.payloadByte(59), 0x42);
    EXPECT_EQ(out.payloadByte(60), 0) << "bytes beyond the frame read as 0";
}

}  // namespace
}  // namespace k42
