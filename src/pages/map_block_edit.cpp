/*
 * Reads the number typed for a block edit and works out a cell's new value from it. The text is
 * cut to its leading integer, clamped to the dialog's range and combined with the cell according
 * to the mode. A last clamp keeps the result within a byte.
 */
#include "pages/map_block_edit.hpp"

#include <algorithm>
#include <limits>

namespace k42::pages {

namespace {

constexpr int kCellMax = 255;

}  // namespace

int ParseLeadingInt(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    constexpr long long kLimit = std::numeric_limits<int>::max();
    long long magnitude = 0;
    // Saturating after each digit keeps magnitude within an int, so the next multiplication by ten
    // cannot overflow.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        magnitude = std::min(kLimit, magnitude * 10 + (text[at] - '0'));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int ParseInputValue(std::string_view text) {
    return std::clamp(ParseLeadingInt(text), kInputValueMin, kInputValueMax);
}

std::uint8_t ApplyInputMode(InputMode mode, int cellValue, int inputValue) {
    long long value = inputValue;
    switch (mode) {
        case InputMode::Absolute:
            break;
        case InputMode::Add:
            value = static_cast<long long>(cellValue) + inputValue;
            break;
        // Adding 50 before the division rounds: 55 raised by 10 percent gives (6050 + 50) / 100 =
        // 61.
        case InputMode::AddPercent:
            // Rounded to the nearest whole value for growing cells; C++ division truncates toward zero.
            value = (static_cast<long long>(cellValue) * (inputValue + 100) + 50) / 100;
            break;
    }
    return static_cast<std::uint8_t>(std::clamp<long long>(value, 0, kCellMax));
}

}  // namespace k42::pages
