#pragma once

#include <array>
#include <cstdint>

#include "model/calibration_tables.hpp"

namespace k42 {

// How long the engine ran in each cell of the MAP table during this session, from the live data: the cell
// whose break points lie nearest to the operating point (injection time in microseconds, engine speed in rpm)
// collects the time. It shows the fitter which cells matter.
class MapHitCounts {
public:
    // Adds the milliseconds to the cell of the operating point; nothing while the engine stands.
    void Add(const MapTable& axes, int injectionTime, int engineSpeed, int milliseconds);
    // Grid row and column counted from 1.
    std::uint64_t Milliseconds(int row, int column) const;
    void Clear() { counts_ = {}; }

    // The grid row (time) and column (speed) nearest to the operating point, counted from 1.
    static int NearestRow(const MapTable& axes, int injectionTime);
    static int NearestColumn(const MapTable& axes, int engineSpeed);

private:
    std::array<std::uint64_t, MapTable::kAxisCount * MapTable::kAxisCount> counts_{};
};

}  // namespace k42
