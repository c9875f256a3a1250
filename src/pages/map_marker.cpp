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

MarkerAxis UniformMarkerAxis(const std::array<int, MarkerAxis::kBreakPoints>& breakPoints, int headerSize,
                             int lineSize) {
    MarkerAxis axis;
    axis.breakPoints = breakPoints;
    int at = 0;
    for (std::size_t line = 0; line < MarkerAxis::kGridLines; ++line) {
        axis.position[line] = at;
        axis.size[line] = line == 0 ? headerSize : lineSize;
        at += axis.size[line];
    }
    return axis;
}

}  // namespace k42::pages
