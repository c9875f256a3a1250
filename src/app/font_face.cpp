/*
 * Falls back through a fixed list of CJK faces only when the name is not installed and is empty or
 * has a non-ASCII character.
 */
#include "app/font_face.hpp"

#include <QFontDatabase>
#include <QStringList>

namespace k42::app {

QString InstalledFontFace(const QString& name) {
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(name)) return name;
    bool latin = true;
    for (QChar c : name) latin = latin && c.unicode() < 0x80;
    // An empty name leaves latin true, hence the extra test that sends it on to the candidates.
    if (latin && !name.isEmpty()) return name;
    for (const QString& candidate :
         {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"),
          QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")}) {
        if (installed.contains(candidate)) return candidate;
    }
    return name;
}

}  // namespace k42::app
