#pragma once

#include <QString>

namespace k42::app {

// The installed face for a face name from the template or a language file: the face itself where it is
// installed; for a Chinese face name that is not ("宋体" on Linux) the first installed face that has the
// Chinese characters; otherwise the name as it stands, which the system's font matching replaces with a
// face of the same kind (Arial with a metric-compatible sans face).
QString InstalledFontFace(const QString& name);

}  // namespace k42::app
