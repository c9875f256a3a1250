#pragma once

#include <QColor>

class QApplication;

namespace k42::look {

// The window colour of both programs' skin.
inline const QColor kWindowColour(232, 238, 246);

// Both programs stay light whatever the desktop's theme: the tables' heat-map colours, the live values'
// colours and the LEDs are chosen for a light background, and a fitter switching between K42 and Reflasher
// sees one look. The Fusion style with the light palette, applied before the first window is made.
void ApplyLightSkin(QApplication& app);

}  // namespace k42::look
