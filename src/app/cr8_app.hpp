#pragma once

#include <QApplication>

namespace k42::app {

// The configurator's application: our look on every window, then the main window, run until it closes.
class CR8App : public QApplication {
    Q_OBJECT
public:
    CR8App(int& argc, char** argv);
    int Run();

    // The look of every window of the process: the Fusion style with our palette, and the window font
    // "宋体" 9 pt, which falls back to an installed CJK face where it is missing.
    static void ApplySkin(QApplication& app);
};

}  // namespace k42::app
