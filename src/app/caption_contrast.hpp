#pragma once

// How well a coloured caption reads on its background, measured as the WCAG 2 contrast ratio: from 1 (the
// same luminance) to 21 (black on white). 3 is the least for text that must be read at a glance.
namespace k42::app {

struct Rgb {
    int red;
    int green;
    int blue;

    bool operator==(const Rgb&) const = default;
};

inline constexpr double kLeastCaptionContrast = 3.0;

// The background of the main window (the skin's window colour).
inline constexpr Rgb kPanelBackground{232, 238, 246};
// The two plates a live-value caption is drawn on, so that every caption reads as a tag of its own.
inline constexpr Rgb kLightCaptionPlate{255, 255, 255};
inline constexpr Rgb kDarkCaptionPlate{20, 24, 32};

// Relative luminance of an sRGB colour, 0 (black) .. 1 (white).
double RelativeLuminance(Rgb colour);

// (lighter + 0.05) / (darker + 0.05) of the two luminances, whichever order they come in.
double ContrastRatio(Rgb a, Rgb b);

// The plate a live-value caption of this colour is drawn on: the one it reads better on. No single
// background serves every value colour: pure blue needs a light one (2.4:1 at best on black), the bright gas
// green a dark one (1.5:1 on the panel's light blue, 1.7:1 on white).
Rgb CaptionBackground(Rgb captionColour);

}  // namespace k42::app
