#include "app/updater_hand_over.hpp"

#include <QMetaObject>
#include <QWidget>
#include <utility>

#include "link/link_driver.hpp"
#include "link/link_session.hpp"

namespace k42::app {

UpdaterHandOver::UpdaterHandOver(QWidget& window, LinkDriver& timers, LinkSession& session,
                                 LinkStatusView& status, RunUpdater runUpdater,
                                 std::function<void()> closeUpdater)
    : window_(window),
      timers_(timers),
      session_(session),
      status_(status),
      runUpdater_(std::move(runUpdater)),
      closeUpdater_(std::move(closeUpdater)) {}

void UpdaterHandOver::Run(const std::string& port, const std::string& firmwareFile) {
    // The window is repainted while the updater runs, but takes no command and leaves the port alone. The
    // updater holds the port: the ECU is not connected to K42 meanwhile, and the status bar says who has it.
    timers_.Stop();
    window_.setEnabled(false);
    running_ = true;
    session_.flags().Clear(LinkFlag::Connected);
    session_.SetLinkStatus(LinkStatus::UpdaterRunning);
    status_.ShowConnectionTime(std::nullopt);
    runUpdater_(port, firmwareFile);
    running_ = false;
    session_.SetLinkStatus(LinkStatus::Connecting);
    window_.setEnabled(true);
    timers_.Start();
    // Closed meanwhile: the window closes now that the updater has ended, once the command has finished.
    if (closeAfterwards_) QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
}

bool UpdaterHandOver::MayCloseNow() {
    if (!running_) return true;
    // Ending K42 would end the updater with it, perhaps in the middle of a flash.
    closeAfterwards_ = true;
    if (closeUpdater_) closeUpdater_();
    return false;
}

}  // namespace k42::app
