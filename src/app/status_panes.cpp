/*
 * Fits the status bar to its window by setting the widths of the first two panes and shortening
 * long text inside a pane.
 */
#include "app/status_panes.hpp"

#include <QFontMetrics>
#include <algorithm>

namespace k42::app {

namespace {

constexpr int kPane1Width = 550;
constexpr int kPane0Reserve = 680;

}  // namespace

void SizeStatusPanes(const std::array<QLabel*, 3>& panes, int windowWidth, int templateWidth) {
    // This also keeps a zero template width out of the division below.
    if (windowWidth >= templateWidth || templateWidth <= 0) {
        panes[0]->setFixedWidth(templateWidth - kPane0Reserve);
        panes[1]->setFixedWidth(kPane1Width);
        return;
    }
    // Multiplying first keeps the integer division exact enough: 550 at a window of 700 and a
    // template of 1400 gives 275.
    const auto share = [&](int width) { return width * windowWidth / templateWidth; };
    panes[0]->setFixedWidth(share(templateWidth - kPane0Reserve));
    panes[1]->setFixedWidth(share(kPane1Width));
}

QString ElidePartToFit(const QString& text, const QString& part, const QFontMetrics& metrics, int width) {
    // The last occurrence is taken, so the same words in a leading caption stay untouched.
    const qsizetype at = part.isEmpty() ? -1 : text.lastIndexOf(part);
    if (at < 0 || metrics.horizontalAdvance(text) <= width) return text;
    const QString before = text.left(at);
    const QString after = text.mid(at + part.size());
    const int room = width - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after);
    return before + metrics.elidedText(part, Qt::ElideMiddle, std::max(room, 0)) + after;
}

}  // namespace k42::app
