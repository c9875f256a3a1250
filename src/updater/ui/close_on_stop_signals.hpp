#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace k42 {

// SIGINT, SIGTERM and SIGHUP end a program at once by default: a Ctrl+C in the terminal the configurator was
// started from reaches the updater too. In the middle of a flash that would leave the ECU without a working
// program, so while this object lives those signals are taken as a request to close the window, which asks
// first when a flash runs. Elsewhere than on POSIX systems it does nothing.
//
// Thread: the UI thread; one instance at a time.
class CloseOnStopSignals final : public QObject {
  public:
    explicit CloseOnStopSignals(QWidget& window);
    ~CloseOnStopSignals() override;

    CloseOnStopSignals(const CloseOnStopSignals&) = delete;
    CloseOnStopSignals& operator=(const CloseOnStopSignals&) = delete;

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace k42
