#pragma once

#include <QIcon>

namespace k42 {

// The window icon of K42 and Reflasher (icon 128 of their resources): a gas flame rising from an injector
// nozzle, in every size from 16 to 256 pixels, so each place (title bar, task bar, window switcher) takes
// the one that fits it.
QIcon ProgramIcon();

}  // namespace k42
