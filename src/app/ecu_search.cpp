#include "app/ecu_search.hpp"

#include <QCoreApplication>
#include <QMessageBox>

#include "app/cr8_dlg.hpp"
#include "link/link_session.hpp"

namespace k42::app {

EcuSearch::EcuSearch(CR8Dlg& window, SerialLineFactory& lines, Clock& clock, LinkSession& session,
                     const MessageTexts& messages)
    : window_(window), lines_(lines), clock_(clock), session_(session), messages_(messages) {}

EcuSearch::~EcuSearch() {
    session_.flags().Set(LinkFlag::SearchIdle);  // the search stops after the port it is probing
    Join();
}

void EcuSearch::Start(const std::vector<std::string>& candidates) {
    Join();
    thread_ = QThread::create([this, candidates] { RunEcuSearch(candidates, lines_, clock_, session_, *this, messages_); });
    thread_->start();
}

void EcuSearch::Join() {
    if (!thread_) return;
    while (!thread_->wait(10)) QCoreApplication::processEvents();
    delete thread_;
    thread_ = nullptr;
}

void EcuSearch::CloseSearchWaitDialog() {
    QMetaObject::invokeMethod(&window_, [this] { window_.CloseSearchWaitDialog(); }, Qt::QueuedConnection);
}

void EcuSearch::RememberEcuPort(const std::string& deviceName) {
    QMetaObject::invokeMethod(&window_, [this, deviceName] { window_.RememberEcuPort(deviceName); },
                              Qt::BlockingQueuedConnection);
}

void EcuSearch::ShowWarning(const std::string& text, const std::string& caption) {
    QMetaObject::invokeMethod(
        &window_,
        [this, text, caption] { window_.ShowMessage(text, caption, MessageIcon::Exclamation, MessageButtons::Ok); },
        Qt::BlockingQueuedConnection);
}

void EcuSearch::ReportNoAccess(const std::string& port) {
    const std::string text = FormatText(messages_[message::kPortNoAccess], port);
    QMetaObject::invokeMethod(&window_, [this, text] { session_.ReportPortProblem(text); }, Qt::QueuedConnection);
}

void EcuSearch::RunUpdater(const std::string& port) {
    QMetaObject::invokeMethod(
        &window_,
        [this, port] {
            session_.NoteBootloaderPort(port);
            window_.RunUpdater(port, "");
        },
        Qt::BlockingQueuedConnection);
}

}  // namespace k42::app
