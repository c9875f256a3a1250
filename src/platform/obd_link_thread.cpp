/*
 * Runs one OBD link at a time on a worker thread, with the obdBusy flag as the gate between
 * starts.
 */
#include "platform/obd_link_thread.hpp"

#include <QCoreApplication>

namespace k42::platform {

ObdLinkThread::~ObdLinkThread() {
    if (data_ && Running()) data_->linkEndRequested.store(true);
    Wait();
}

bool ObdLinkThread::Start(ObdLinkSettings settings, ObdData& data, ObdLinkView& view) {
    bool idle = false;
    if (!data.obdBusy.compare_exchange_strong(idle, true)) return false;
    // An earlier thread that has ended still has its object here: it is joined and deleted before
    // thread_ is overwritten.
    Wait();
    data.searchCancelRequested.store(false);
    data_ = &data;
    end_.Reset();
    thread_ = QThread::create([this, settings = std::move(settings), &data, &view] {
        RunObdLink(settings, lines_, clock_, data, view);
        end_.Mark();
    });
    thread_->start();
    return true;
}

void ObdLinkThread::Wait() {
    if (!thread_) return;
    while (!thread_->wait(10)) QCoreApplication::processEvents();
    end_.Seen();
    delete thread_;
    thread_ = nullptr;
}

}  // namespace k42::platform
