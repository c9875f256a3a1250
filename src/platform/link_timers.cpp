#include "platform/link_timers.hpp"

#include "link/link_session.hpp"
#include "link/serial_line.hpp"

namespace k42::platform {

LinkTimers::LinkTimers(LinkSession& session, SerialLine& line, QObject* parent)
    : QObject(parent), session_(session), line_(line) {
    for (QTimer* timer : {&receive_, &sender_, &supervisor_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&receive_, &QTimer::timeout, this, &LinkTimers::OnReceiveTimer);
    connect(&sender_, &QTimer::timeout, this, [this] {
        Arm(sender_, session_.SenderPeriodMs());
        session_.SenderTick();
        emit ticked();
        FollowPeriods();
    });
    connect(&supervisor_, &QTimer::timeout, this, [this] {
        Arm(supervisor_, session_.SupervisorPeriodMs());
        session_.SupervisorTick();
        emit ticked();
        FollowPeriods();
    });
}

LinkTimers::~LinkTimers() {
    if (lineTellsArrivals_) line_.NotifyArrival({});
}

void LinkTimers::Start() {
    running_ = true;
    lineTellsArrivals_ = line_.NotifyArrival([this] { OnArrival(); });
    Arm(sender_, session_.SenderPeriodMs());
    Arm(supervisor_, session_.SupervisorPeriodMs());
    if (!lineTellsArrivals_) Arm(receive_, LinkSession::kReceivePeriodMs);
}

// A stopped link leaves the port alone (the updater may take it): unread bytes must not keep telling.
void LinkTimers::Stop() {
    running_ = false;
    if (lineTellsArrivals_) line_.NotifyArrival({});
    receive_.stop();
    sender_.stop();
    supervisor_.stop();
}

void LinkTimers::OnArrival() {
    if (!running_) return;
    if (arrivalsRunning_++ == 0) Arm(receive_, LinkSession::kReceivePeriodMs);
    // The port takes in what arrives during a message box the dispatch opened, without telling: the receive
    // timer reads it meanwhile, and what came after the timer's last look is read here, before the handler
    // returns and the port may tell again. A pass that reads nothing ends it.
    while (session_.OnBytesArrived() && running_) {
    }
    if (--arrivalsRunning_ == 0) receive_.stop();
    emit ticked();
    FollowPeriods();
}

void LinkTimers::OnReceiveTimer() {
    if (!lineTellsArrivals_ || arrivalsRunning_ > 0) Arm(receive_, LinkSession::kReceivePeriodMs);
    session_.OnBytesArrived();
    emit ticked();
    FollowPeriods();
}

void LinkTimers::Arm(QTimer& timer, int periodMs) { timer.start(periodMs); }

// A configuration download changes the sender's and the supervisor's periods: restart them with the new ones,
// whatever handler started or ended it.
void LinkTimers::FollowPeriods() {
    if (!running_) return;
    if (sender_.interval() != session_.SenderPeriodMs()) Arm(sender_, session_.SenderPeriodMs());
    if (supervisor_.interval() != session_.SupervisorPeriodMs()) Arm(supervisor_, session_.SupervisorPeriodMs());
}

}  // namespace k42::platform
