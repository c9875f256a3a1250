/*
 * Turns the typed axis texts into the break points the table stores. Each text is parsed and
 * range-checked on its own, then compared with its predecessor on the same axis. The first failure
 * discards the whole set, so the caller gets both axes complete or nothing.
 */
#include "pages/map_axis_edit.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "model/map_block_edit.hpp"

namespace k42::pages {

namespace {

constexpr int kRpmPerUnit = 100;
// 255 * 100 + 99 = 25599, the highest speed that still divides down to a byte.
constexpr int kRpmMax = std::numeric_limits<std::uint8_t>::max() * kRpmPerUnit + (kRpmPerUnit - 1);
constexpr double kMicrosecondsPerMillisecond = 1000.0;

// The leading decimal number of a text, whatever the process's locale; 0 when there is none.
double ParseLeadingDecimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // std::from_chars reads a minus sign but rejects a plus, so the plus is skipped by hand.
    if (at < text.size() && text[at] == '+') ++at;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // Infinity makes the caller's range check refuse a number too large for a double, which would
    // otherwise read as 0.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
    return error == std::errc() ? value : 0.0;
}

}  // namespace

std::optional<std::uint16_t> ParseTimeBreakPoint(std::string_view milliseconds) {
    const double micro = std::trunc(ParseLeadingDecimal(milliseconds) * kMicrosecondsPerMillisecond);
    // The negated form also refuses NaN, for which every comparison is false.
    if (!(micro >= 0.0 && micro <= std::numeric_limits<std::uint16_t>::max())) return std::nullopt;
    return static_cast<std::uint16_t>(micro);
}

std::optional<std::uint8_t> ParseRpmBreakPoint(std::string_view rpm) {
    const int value = ParseLeadingInt(rpm);
    if (value < 0 || value > kRpmMax) return std::nullopt;
    return static_cast<std::uint8_t>(value / kRpmPerUnit);
}

std::optional<MapAxes> ParseMapAxes(const std::array<std::string, MapTable::kAxisCount>& rpmTexts,
                                    const std::array<std::string, MapTable::kAxisCount>& timeTexts) {
    // The order is checked on the numbers as typed: 1550 after 1500 rises even though both store as 15.
    std::array<int, MapTable::kAxisCount> typedRpm{};
    MapAxes axes;
    for (std::size_t i = 0; i < MapTable::kAxisCount; ++i) {
        const auto rpm = ParseRpmBreakPoint(rpmTexts[i]);
        const auto time = ParseTimeBreakPoint(timeTexts[i]);
        if (!rpm || !time) return std::nullopt;
        typedRpm[i] = ParseLeadingInt(rpmTexts[i]);
        axes.rpm[i] = *rpm;
        axes.time[i] = *time;
        // Speeds are compared as typed, so 1550 followed by 1500 is refused although both store
        // 15; times are compared after truncation to microseconds.
        if (i > 0 && (typedRpm[i] < typedRpm[i - 1] || axes.time[i] < axes.time[i - 1])) return std::nullopt;
    }
    return axes;
}

}  // namespace k42::pages
