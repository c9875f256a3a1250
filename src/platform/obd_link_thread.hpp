#pragma once

#include <QThread>

#include "calib/obd_link.hpp"
#include "platform/thread_end.hpp"

namespace k42::platform {

// The OBD adapter link on a thread of its own (a QThread, since on Windows its port is a QSerialPort of that
// thread).
// The link reaches the UI thread only through its ObdLinkView, whose implementation posts or blocks on
// queued calls; so waiting for the thread on the UI thread keeps serving the UI thread's events.
//
// Thread: the UI thread; the link itself runs on the thread this starts.
class ObdLinkThread {
  public:
    ObdLinkThread(SerialLineFactory& lines, Clock& clock) : lines_(lines), clock_(clock) {}
    // Asks a running link to end (it leaves the fault-code and smart-calibration loops) and waits for it.
    ~ObdLinkThread();

    ObdLinkThread(const ObdLinkThread&) = delete;
    ObdLinkThread& operator=(const ObdLinkThread&) = delete;

    // Starts the link unless one runs (obdBusy set); sets obdBusy and clears an earlier search's cancel.
    // False when one already runs. The thread gets its own copy of the settings and reaches nothing else of
    // the UI thread but data and view.
    bool Start(ObdLinkSettings settings, ObdData& data, ObdLinkView& view);
    bool Running() const { return thread_ && thread_->isRunning(); }
    // Waits until the link has ended, serving the UI thread's events meanwhile.
    void Wait();

  private:
    SerialLineFactory& lines_;
    Clock& clock_;
    ObdData* data_ = nullptr;
    QThread* thread_ = nullptr;
    ThreadEnd end_;
};

}  // namespace k42::platform
