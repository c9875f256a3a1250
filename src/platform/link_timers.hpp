#pragma once

#include <QObject>
#include <QTimer>

#include "link/link_driver.hpp"

namespace k42 {
class LinkSession;
class SerialLine;
}  // namespace k42

namespace k42::platform {

// Drives the link: its receive path when the line tells of arriving bytes, the sender and supervisor ticks at
// the periods the session asks for (faster during a configuration download). Each tick is a single-shot timer
// re-armed at the start of its handler: unlike a periodic QTimer, it also fires while its own handler sits in
// a nested event loop (a message box, the password dialog), which the link relies on to keep receiving.
//
// The line does not tell of new bytes while the handler of an arrival is still running, and the dispatch may
// open a message box whose nested loop outlasts it: for that while the receive timer takes the bytes every
// 5 ms, and the handler reads again until a read finds nothing before it returns. A line that cannot tell of
// arrivals is read by that timer all the time.
//
// Thread: the UI thread, which owns the line.
class LinkTimers : public QObject, public LinkDriver {
    Q_OBJECT
  public:
    LinkTimers(LinkSession& session, SerialLine& line, QObject* parent = nullptr);
    ~LinkTimers() override;
    void Start() override;
    void Stop() override;
    void FollowPeriods() override;

    // Whether the receive timer is armed (it waits for nothing while the line tells of arrivals).
    bool receiveTimerActive() const { return receive_.isActive(); }

  signals:
    // After every tick and every arrival, for front ends that watch the session's state.
    void ticked();

  private:
    void OnArrival();
    void OnReceiveTimer();
    void Arm(QTimer& timer, int periodMs);

    LinkSession& session_;
    SerialLine& line_;
    bool lineTellsArrivals_ = false;
    bool running_ = false;
    int arrivalsRunning_ = 0;
    QTimer receive_;
    QTimer sender_;
    QTimer supervisor_;
};

}  // namespace k42::platform
