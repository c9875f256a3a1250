#pragma once

#include <QLabel>
#include <QString>
#include <array>

class QFontMetrics;

namespace k42::app {

// The status bar's panes at the window's width: pane 1 is 550 pixels, pane 0 what the window leaves after
// 680 pixels, pane 2 the rest. A window made narrower than its template to fit a small screen shares the
// narrower width among the panes in the same proportions, so the connection time stays in sight.
void SizeStatusPanes(const std::array<QLabel*, 3>& panes, int windowWidth, int templateWidth);

// A pane's text made to fit its width by shortening one part of it in the middle ("golf…2019.r8d"): what
// stands before and after that part (a caption, a change mark) stays whole. The text unchanged when it fits
// or when the part is not in it.
QString ElidePartToFit(const QString& text, const QString& part, const QFontMetrics& metrics, int width);

}  // namespace k42::app
