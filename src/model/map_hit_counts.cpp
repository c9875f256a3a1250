/*
 * Adds up running time per MAP cell by rounding each operating point to the closest break point on
 * both axes. Add finds row and column through Nearest, which returns numbers from 1, and turns
 * them into one index into a row-by-row array.
 */
#include "model/map_hit_counts.hpp"

#include <cstdlib>

namespace k42 {

namespace {

template <typename BreakPoint>
int Nearest(int value, BreakPoint breakPoint) {
    int best = 0;
    // The strict comparison leaves a tie with the lower index: 1500 rpm between 1000 and 2000 goes
    // to 1000.
    for (int i = 1; i < int(MapTable::kAxisCount); ++i)
        if (std::abs(value - breakPoint(i)) < std::abs(value - breakPoint(best))) best = i;
    return best + 1;
}

}  // namespace

int MapHitCounts::NearestRow(const MapTable& axes, int injectionTime) {
    return Nearest(injectionTime, [&](int i) { return int(axes.timeAxis(std::size_t(i))); });
}

int MapHitCounts::NearestColumn(const MapTable& axes, int engineSpeed) {
    // The speed axis holds units of 100 rpm, so it is scaled up to match engineSpeed.
    return Nearest(engineSpeed, [&](int i) { return int(axes.rpmAxis(std::size_t(i))) * 100; });
}

void MapHitCounts::Add(const MapTable& axes, int injectionTime, int engineSpeed, int milliseconds) {
    if (engineSpeed <= 0 || milliseconds <= 0) return;
    const int row = NearestRow(axes, injectionTime);
    const int column = NearestColumn(axes, engineSpeed);
    counts_[std::size_t((row - 1) * int(MapTable::kAxisCount) + column - 1)] += std::uint64_t(milliseconds);
}

std::uint64_t MapHitCounts::Milliseconds(int row, int column) const {
    if (row < 1 || column < 1 || row > int(MapTable::kAxisCount) || column > int(MapTable::kAxisCount)) return 0;
    return counts_[std::size_t((row - 1) * int(MapTable::kAxisCount) + column - 1)];
}

}  // namespace k42
