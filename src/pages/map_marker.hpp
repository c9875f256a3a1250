#pragma once

#include <array>
#include <cstddef>

namespace k42::pages {

// One axis of the MAP grid as the marker sees it: the break points of grid rows (or columns) 1 .. 12, and the
// position and size of every grid row (or column) 0 .. 12 relative to the grid, in the grid's own pixels.
struct MarkerAxis {
    static constexpr std::size_t kBreakPoints = 12;
    static constexpr std::size_t kGridLines = kBreakPoints + 1;

    std::array<int, kBreakPoints> breakPoints{};
    std::array<int, kGridLines> position{};
    std::array<int, kGridLines> size{};
};

// Where the operating point with the live value lies along the axis, in pixels from the grid's edge.
// Between two break points the marker moves from the centre of the lower one's row towards the centre of the
// next in proportion to the value. Below the first break point it stays on the centre of the first row, at
// or above the last on the centre of the last row, so it never leaves the table and never reads past the
// axis; neighbours that are equal hold nothing between them, and a value equal to both sits on the centre of
// the later one.
int MarkerOffset(int value, const MarkerAxis& axis);

}  // namespace k42::pages
