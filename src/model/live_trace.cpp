/*
 * Keeps a time-ordered run of live samples with their marks, and reduces a visible stretch of it
 * to one extent per pixel column. Append refuses times that run backwards, and that order is what
 * lets FirstAtOrAfter use a binary search; DropBefore, Nearest and DecimateToColumns all build on
 * that search.
 */
#include "model/live_trace.hpp"

#include <algorithm>
#include <cmath>

namespace k42 {

bool LiveTrace::Append(const LiveSample& sample) {
    // An equal time is accepted; only a strictly earlier one is refused, before any mark is set.
    if (!samples_.empty() && sample.seconds < samples_.back().seconds) return false;
    const FuelMode mode = FuelModeOf(sample.live.statusBits);
    if (!samples_.empty() && FuelModeOf(samples_.back().live.statusBits) != mode)
        marks_.push_back({sample.seconds, MarkKind::FuelChange, std::string(FuelModeName(mode))});
    samples_.push_back(sample);
    return true;
}

void LiveTrace::Clear() {
    samples_.clear();
    marks_.clear();
}

void LiveTrace::DropBefore(double seconds) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(FirstAtOrAfter(seconds)));
    // Marks can be added at any time value, so they are not known to be sorted and are all
    // checked.
    std::erase_if(marks_, [seconds](const TraceMark& mark) { return mark.seconds < seconds; });
}

std::size_t LiveTrace::FirstAtOrAfter(double seconds) const {
    const auto it = std::lower_bound(samples_.begin(), samples_.end(), seconds,
                                     [](const LiveSample& s, double t) { return s.seconds < t; });
    return static_cast<std::size_t>(it - samples_.begin());
}

const LiveSample* LiveTrace::Nearest(double seconds) const {
    if (samples_.empty()) return nullptr;
    const std::size_t after = FirstAtOrAfter(seconds);
    if (after == 0) return &samples_.front();
    if (after == samples_.size()) return &samples_.back();
    const LiveSample& before = samples_[after - 1];
    const LiveSample& next = samples_[after];
    // A tie goes to the earlier sample: with samples at 1.0 and 2.0, a time of 1.5 gives the one
    // at 1.0.
    return seconds - before.seconds <= next.seconds - seconds ? &before : &next;
}

std::vector<ColumnExtent> DecimateToColumns(const LiveTrace& trace, LiveChannel channel, double from, double to,
                                            int width) {
    std::vector<ColumnExtent> columns(static_cast<std::size_t>(std::max(width, 0)));
    if (columns.empty() || !(to > from)) return columns;
    const double step = (to - from) / width;
    const auto samples = trace.samples();
    for (std::size_t i = trace.FirstAtOrAfter(from); i < samples.size() && samples[i].seconds < to; ++i) {
        const DisplayValue value = ToDisplayUnit(samples[i].live, channel);
        if (!value) continue;
        // With from = 10 and a step of 0.1, a sample at 12.34 falls into column 23. The min guards
        // the last column, as rounding in the division could yield an index equal to the width.
        const auto x = std::min(static_cast<std::size_t>((samples[i].seconds - from) / step), columns.size() - 1);
        ColumnExtent& column = columns[x];
        if (!column.any) {
            column = {*value, *value, true};
        } else {
            column.min = std::min(column.min, *value);
            column.max = std::max(column.max, *value);
        }
    }
    return columns;
}

}  // namespace k42
