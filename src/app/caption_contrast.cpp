#include "app/caption_contrast.hpp"

#include <algorithm>
#include <cmath>

namespace k42::app {

namespace {

double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(Rgb colour) {
    return 0.2126 * Linear(colour.red) + 0.7152 * Linear(colour.green) + 0.0722 * Linear(colour.blue);
}

double ContrastRatio(Rgb a, Rgb b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb ReadableCaptionColour(Rgb valueColour, Rgb background) {
    // Darkening only ever raises the contrast with a light background, so the largest scale that reaches
    // the least contrast is found by halving the interval.
    const auto scaled = [&](double factor) {
        return Rgb{static_cast<int>(valueColour.red * factor), static_cast<int>(valueColour.green * factor),
                   static_cast<int>(valueColour.blue * factor)};
    };
    if (ContrastRatio(valueColour, background) >= kLeastCaptionContrast) return valueColour;
    double readable = 0.0, unreadable = 1.0;
    for (int step = 0; step < 20; ++step) {
        const double middle = (readable + unreadable) / 2;
        (ContrastRatio(scaled(middle), background) >= kLeastCaptionContrast ? readable : unreadable) = middle;
    }
    return scaled(readable);
}

}  // namespace k42::app
