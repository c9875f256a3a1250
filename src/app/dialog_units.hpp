#pragma once

#include <QFont>
#include <QFontMetrics>

namespace k42::app {

// The windows are laid out in dialog units of their font, as their templates give them: a horizontal unit is
// a quarter of the average width of the Latin letters, a vertical unit an eighth of the font's height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const int letters =
            metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        averageCharWidth_ = (letters / 26 + 1) / 2;
        height_ = metrics.height();
    }
    int x(int units) const { return units * averageCharWidth_ / 4; }
    int y(int units) const { return units * height_ / 8; }

private:
    int averageCharWidth_;
    int height_;
};

}  // namespace k42::app
