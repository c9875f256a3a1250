#pragma once

#include <QObject>
#include <QTimer>

namespace k42 {
class LinkSession;
}

namespace k42::platform {

// Drives the link's ticks: receive every 5 ms, sender and supervisor at the periods the session asks for
// (faster during a configuration download). Each tick is a single-shot timer re-armed at the start of its
// handler: unlike a periodic QTimer, it also fires while its own handler sits in a nested event loop (a
// message box, the password dialog), which the link relies on to keep receiving.
//
// Thread: the UI thread.
class LinkTimers : public QObject {
    Q_OBJECT
public:
    explicit LinkTimers(LinkSession& session, QObject* parent = nullptr);
    void Start();
    void Stop();

signals:
    // After every tick, for front ends that watch the session's state.
    void ticked();

private:
    void Arm(QTimer& timer, int periodMs);
    void FollowPeriods();

    LinkSession& session_;
    QTimer receive_;
    QTimer sender_;
    QTimer supervisor_;
};

}  // namespace k42::platform
