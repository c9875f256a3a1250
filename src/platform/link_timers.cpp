#include "platform/link_timers.hpp"

#include "link/link_session.hpp"

namespace k42::platform {

LinkTimers::LinkTimers(LinkSession& session, QObject* parent) : QObject(parent), session_(session) {
    for (QTimer* timer : {&receive_, &sender_, &supervisor_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&receive_, &QTimer::timeout, this, [this] {
        Arm(receive_, LinkSession::kReceivePeriodMs);
        session_.OnReceiveTick();
        FollowPeriods();
        emit ticked();
    });
    connect(&sender_, &QTimer::timeout, this, [this] {
        Arm(sender_, session_.SenderPeriodMs());
        session_.SenderTick();
        emit ticked();
    });
    connect(&supervisor_, &QTimer::timeout, this, [this] {
        Arm(supervisor_, session_.SupervisorPeriodMs());
        session_.SupervisorTick();
        emit ticked();
    });
}

void LinkTimers::Start() {
    Arm(sender_, session_.SenderPeriodMs());
    Arm(supervisor_, session_.SupervisorPeriodMs());
    Arm(receive_, LinkSession::kReceivePeriodMs);
}

void LinkTimers::Stop() {
    receive_.stop();
    sender_.stop();
    supervisor_.stop();
}

void LinkTimers::Arm(QTimer& timer, int periodMs) { timer.start(periodMs); }

// A configuration download changes the sender's and the supervisor's periods: restart them with the new ones.
void LinkTimers::FollowPeriods() {
    if (sender_.interval() != session_.SenderPeriodMs()) Arm(sender_, session_.SenderPeriodMs());
    if (supervisor_.interval() != session_.SupervisorPeriodMs()) Arm(supervisor_, session_.SupervisorPeriodMs());
}

}  // namespace k42::platform
