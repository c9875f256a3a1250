#pragma once

#include <functional>
#include <string>

class QWidget;

namespace k42 {
class LinkDriver;
class LinkSession;
class LinkStatusView;
}  // namespace k42

namespace k42::app {

// Hands the ECU's port to the firmware updater and takes it back: meanwhile the window takes no command, the
// link's timers stand still and the status bar says who holds the port. A window closed meanwhile follows
// the updater once it has ended.
//
// Thread: the UI thread.
class UpdaterHandOver {
  public:
    using RunUpdater = std::function<void(const std::string& port, const std::string& firmwareFile)>;

    UpdaterHandOver(QWidget& window, LinkDriver& timers, LinkSession& session, LinkStatusView& status,
                    RunUpdater runUpdater, std::function<void()> closeUpdater);

    // Runs the updater for the port (and a firmware file name, possibly empty) and waits for it.
    void Run(const std::string& port, const std::string& firmwareFile);
    // Whether the window may close now. While the updater runs, the close request goes to the updater, which
    // asks the fitter first while it flashes, and the window closes once the updater has ended.
    bool MayCloseNow();
    bool running() const { return running_; }

  private:
    QWidget& window_;
    LinkDriver& timers_;
    LinkSession& session_;
    LinkStatusView& status_;
    RunUpdater runUpdater_;
    std::function<void()> closeUpdater_;
    bool running_ = false;
    bool closeAfterwards_ = false;
};

}  // namespace k42::app
