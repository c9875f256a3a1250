#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace k42::look {

// What a desktop draws around a window that has not been shown yet (title bar and borders), so that a
// window is fitted with its frame before the window manager has told us the frame's real size.
inline constexpr QSize kFrameAllowance(16, 40);

// Marks a fixed-size window whose contents scroll: it may be made smaller than its fixed size to fit.
inline constexpr const char* kScrollsToFitProperty = "k42ScrollsToFit";

// The frame moved inside the free area (the screen less its taskbars); where the frame is larger than the
// area, its top left corner goes to the area's, so that the title bar can always be reached.
QRect FrameInside(const QRect& frame, const QRect& available);

// Fits a top-level window and its frame into the free area: a larger window is made as small as the area
// allows (no smaller than its least size, except a window that scrolls to fit), then moved inside.
void FitWindowInside(QWidget& window, const QRect& available);

// Fits every top-level window of the program into its screen's free area as it is shown: the main windows,
// the dialogs, the message boxes and the file dialogs alike. Installed on the application.
class WindowFitter final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace k42::look
