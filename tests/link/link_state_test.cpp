/*
 * Checks the read sequence as a plain function of the link state: NextReadStep takes a state and
 * returns an optional request code with the state to go to next, so feeding next back in walks the
 * cycle. The last test covers the mask that gathers one bit per section read and equals
 * kSectionMaskComplete once all are in. No session, line or clock takes part.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/link_state.hpp"
#include "link/section_mask.hpp"

namespace k42 {
namespace {

TEST(ReadSequence, HandshakeStatesRepeatTheirRequest) {
    // The step leads back to its own state, for example 6 requests 7 and stays 6, so the request
    // repeats until something other than this function moves the state on.
    for (std::uint8_t state : {1, 2, 6}) {
        const ReadStep step = NextReadStep(state);
        EXPECT_EQ(step.request, state + 1);
        EXPECT_EQ(step.next, state);
    }
}

TEST(ReadSequence, SectionCycleRequestsEveryCodeInOrderAndStartsOver) {
    std::vector<std::uint8_t> requests;
    std::uint8_t state = 16;
    // The cycle holds 19 requests, so the twentieth step shows the wrap from 0x30 back to 0x11.
    for (int i = 0; i < 20; ++i) {
        const ReadStep step = NextReadStep(state);
        requests.push_back(*step.request);
        state = step.next;
    }
    const std::vector<std::uint8_t> expected = {0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                                0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x30, 0x11};
    EXPECT_EQ(requests, expected);
}

TEST(ReadSequence, HeldSendsNothingAndStaysHeld) {
    const ReadStep step = NextReadStep(255);
    EXPECT_FALSE(step.request);
    EXPECT_EQ(step.next, 255);
}

TEST(ReadSequence, AnyOtherStateSendsNothingAndRestartsTheCycle) {
    for (std::uint8_t state : {0, 3, 5, 7, 15, 20, 30, 45, 46, 48, 254}) {
        const ReadStep step = NextReadStep(state);
        EXPECT_FALSE(step.request) << int(state);
        EXPECT_EQ(step.next, 16) << int(state);
    }
}

TEST(SectionMask, EighteenSectionsMakeTheMaskComplete) {
    std::uint32_t mask = 0;
    for (std::uint8_t code : {0x11, 0x12, 0x13, 0x14}) mask |= SectionBit(code);
    for (std::uint8_t code = 0x20; code <= 0x2D; ++code) mask |= SectionBit(code);
    EXPECT_EQ(mask, kSectionMaskComplete);
    EXPECT_EQ(SectionBit(0x13), 0x20000u);
    EXPECT_EQ(SectionBit(0x2D), 0x10000u);
    // 0x30 is requested in the cycle but has no bit, so the mask can be complete without its
    // answer.
    EXPECT_EQ(SectionBit(0x30), 0u);
}

}  // namespace
}  // namespace k42
