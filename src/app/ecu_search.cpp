/*
 * Runs RunEcuSearch on a worker thread and passes its view calls to the UI thread as invocations
 * on uiContext. Remembering a port, telling a finding and running the updater block the search
 * until the host has returned, so a UI thread that waits for the search has to go on processing
 * events. Start and the destructor both wait through Join, which does this.
 */
#include "app/ecu_search.hpp"

#include <QCoreApplication>
#include <QScopeGuard>

#include "link/link_session.hpp"

namespace k42::app {

EcuSearch::EcuSearch(QObject& uiContext, EcuSearchHost& host, SerialLineFactory& lines, Clock& clock,
                     LinkSession& session)
    : uiContext_(uiContext), host_(host), lines_(lines), clock_(clock), session_(session) {}

EcuSearch::~EcuSearch() {
    session_.flags().Set(LinkFlag::SearchIdle);  // the search stops after the port it is probing
    Join();
}

void EcuSearch::Start(const std::vector<std::string>& candidates) {
    // No stop flag is set here, so an earlier search still running is waited for until it ends by
    // itself.
    Join();
    searchEnded_.Reset();
    thread_ = QThread::create([this, candidates] {
        const auto ended = qScopeGuard([this] { searchEnded_.Mark(); });
        RunEcuSearch(candidates, lines_, clock_, session_, *this);
    });
    thread_->start();
}

// What the search used (the port list, the lines) is freed after Join: see ThreadEnd.
void EcuSearch::Join() {
    // A plain wait() would deadlock with a search blocked in a BlockingQueuedConnection call, so
    // each turn waits 10 ms at most and then serves the events.
    if (!thread_) return;
    while (!thread_->wait(10) || !searchEnded_.Seen()) QCoreApplication::processEvents();
    delete thread_;
    thread_ = nullptr;
}

void EcuSearch::CloseSearchWaitDialog() {
    QMetaObject::invokeMethod(
        &uiContext_, [this] { host_.CloseSearchWaitDialog(); }, Qt::QueuedConnection);
}

void EcuSearch::RememberEcuPort(const std::string& deviceName) {
    QMetaObject::invokeMethod(
        &uiContext_, [this, deviceName] { host_.RememberEcuPort(deviceName); }, Qt::BlockingQueuedConnection);
}

void EcuSearch::TellFinding(const LinkNotice& notice) {
    QMetaObject::invokeMethod(
        &uiContext_, [this, notice] { host_.TellSearchFinding(notice); }, Qt::BlockingQueuedConnection);
}

void EcuSearch::ReportNoAccess(const std::string& port) {
    QMetaObject::invokeMethod(
        &uiContext_, [this, port] { session_.ReportPortNoAccess(port); }, Qt::QueuedConnection);
}

void EcuSearch::RunUpdater(const std::string& port) {
    QMetaObject::invokeMethod(
        &uiContext_,
        [this, port] {
            session_.NoteBootloaderPort(port);
            host_.RunUpdater(port, "");
        },
        Qt::BlockingQueuedConnection);
}

}  // namespace k42::app
