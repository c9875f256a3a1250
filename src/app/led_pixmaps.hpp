#pragma once

#include <QPixmap>

// The live panel's pictures, drawn here rather than loaded, so the program carries no image files for them.
namespace k42::app {

enum class LedColour { Off, Red, Yellow, Green };

inline constexpr int kLedSize = 15;

// A round 15 x 15 lamp on a transparent background: grey when off, else lit in its colour.
QPixmap LedPixmap(LedColour colour);

// The face of the red Switch button (bitmap 155): a red lamp-like button with two opposed arrows, the
// change between petrol and gas.
QPixmap SwitchButtonPixmap();

}  // namespace k42::app
