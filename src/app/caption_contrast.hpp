#pragma once

// How well a coloured caption reads on its background, measured as the WCAG 2 contrast ratio: from 1 (the
// same luminance) to 21 (black on white).
namespace k42::app {

struct Rgb {
    int red;
    int green;
    int blue;

    bool operator==(const Rgb&) const = default;
};

// The least contrast of a live value's caption with the panel: WCAG's level for body text.
inline constexpr double kLeastCaptionContrast = 4.5;

// The background of the main window (the skin's window colour), which all captions share.
inline constexpr Rgb kPanelBackground{232, 238, 246};

// Relative luminance of an sRGB colour, 0 (black) .. 1 (white).
double RelativeLuminance(Rgb colour);

// (lighter + 0.05) / (darker + 0.05) of the two luminances, whichever order they come in.
double ContrastRatio(Rgb a, Rgb b);

// The value's colour as the caption's text: unchanged where it reads on the background, else darkened (all
// three channels scaled alike, so the hue stays) just enough to reach the least contrast. The curves of the
// oscilloscope keep the value's own colour; the caption is its darker shade.
Rgb ReadableCaptionColour(Rgb valueColour, Rgb background = kPanelBackground);

}  // namespace k42::app
