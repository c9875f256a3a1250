#include "pages/map_marker.hpp"

namespace k42::pages {

int MarkerOffset(int value, const MarkerAxis& axis) {
    // r = how many break points lie at or below the value, counting up to the first one above it.
    std::size_t r = 0;
    while (r < MarkerAxis::kBreakPoints && axis.breakPoints[r] <= value) ++r;
    const auto centre = [&](std::size_t line) { return axis.position[line] + axis.size[line] / 2; };
    if (r == 0) return centre(1);
    if (r == MarkerAxis::kBreakPoints) return centre(MarkerAxis::kBreakPoints);
    // Here breakPoints[r - 1] <= value < breakPoints[r], so the span is never zero.
    const long long below = axis.breakPoints[r - 1];
    const long long span = axis.breakPoints[r] - below;
    const long long shift = (value - below) * axis.size[r] / span;
    return static_cast<int>(shift) + centre(r);
}

}  // namespace k42::pages
