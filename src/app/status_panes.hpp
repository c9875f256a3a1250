#pragma once

#include <QLabel>
#include <array>

namespace k42::app {

// The status bar's panes at the window's width: pane 1 is 550 pixels, pane 0 what the window leaves after
// 680 pixels, pane 2 the rest. A window made narrower than its template to fit a small screen shares the
// narrower width among the panes in the same proportions, so the connection time stays in sight.
void SizeStatusPanes(const std::array<QLabel*, 3>& panes, int windowWidth, int templateWidth);

}  // namespace k42::app
