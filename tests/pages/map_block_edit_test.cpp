// The MAP block edit: the value the fitter types, the three modes and the block a selection covers.
#include "pages/map_block_edit.hpp"

#include <gtest/gtest.h>

namespace k42::pages {
namespace {

// Reading stops at the first character that cannot continue an integer, so 1.9 gives 1. Digits too
// long for an int still clamp by their sign, to 255 or -100.
TEST(InputValue, TakesTheLeadingIntegerClampedToMinus100To255) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"", 0},
                 {"abc", 0},
                 {"12", 12},
                 {"+7", 7},
                 {"-5", -5},
                 {"  42x", 42},
                 {"300", 255},
                 {"-250", -100},
                 {"1.9", 1},
                 {"99999999999", 255},
                 {"-99999999999", -100}};
    for (const auto& c : cases) EXPECT_EQ(ParseInputValue(c.text), c.value) << c.text;
}

TEST(InputMode, EveryModeKeepsTheCellWithin0To255) {
    const struct {
        InputMode mode;
        int cell;
        int input;
        int result;
    } cases[] = {
        {InputMode::AddPercent, 132, -10, 119},  // (132 * 90 + 50) / 100
        {InputMode::AddPercent, 200, 100, 255},
        {InputMode::AddPercent, 77, -100, 0},
        {InputMode::AddPercent, 1, -60, 0},  // (40 + 50) / 100 truncates to 0
        {InputMode::Add, 60, -100, 0},
        {InputMode::Add, 10, 255, 255},
        {InputMode::Add, 90, 0, 90},
        {InputMode::Absolute, 90, -50, 0},
        {InputMode::Absolute, 90, 17, 17},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyInputMode(c.mode, c.cell, c.input), c.result)
            << static_cast<int>(c.mode) << " " << c.cell << " " << c.input;
}

}  // namespace
}  // namespace k42::pages
