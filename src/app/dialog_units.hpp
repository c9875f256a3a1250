#pragma once

#include <QFont>

namespace k42::app {

// The windows are laid out in dialog units of their template font, "宋体" 9 pt. That face's character cell
// is one em high and its Latin letters are half an em wide, so a vertical unit (an eighth of the cell's
// height) and a horizontal unit (a quarter of the letters' average width) are both an eighth of an em:
// 1.5 pixels at 9 pt and 96 dots per inch, which makes the main window's 573 x 369 units 860 x 554 pixels.
//
// The units come from the font's size alone, not from the metrics of the face that stands in for "宋体"
// where it is missing: CJK faces differ widely in line height (WenQuanYi Zen Hei is 16 pixels high at 9 pt
// where the template's face is 12), which would make every window a third taller than its template.
class DialogUnits {
public:
    // logicalDpi: the screen's logical dots per inch, for a font sized in points.
    DialogUnits(const QFont& font, int logicalDpi)
        : emPixels_(font.pixelSize() > 0 ? font.pixelSize()
                                         : static_cast<int>(font.pointSizeF() * logicalDpi / 72.0 + 0.5)) {}

    // Rounded to the nearest pixel, as the template's units are.
    int x(int units) const { return (units * emPixels_ + 4) / 8; }
    int y(int units) const { return (units * emPixels_ + 4) / 8; }

private:
    int emPixels_;
};

}  // namespace k42::app
