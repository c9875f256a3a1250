#pragma once

#include <QThread>
#include <string>
#include <vector>

#include "link/clock.hpp"
#include "link/port_search.hpp"
#include "link/serial_line.hpp"
#include "platform/thread_end.hpp"

namespace k42 {
class LinkSession;
}

namespace k42::app {

// What the ECU search needs of the window it runs for; called on the UI thread.
class EcuSearchHost {
  public:
    virtual ~EcuSearchHost() = default;
    virtual void CloseSearchWaitDialog() = 0;
    // Dev.dat keeps the port where the ECU answered.
    virtual void RememberEcuPort(const std::string& deviceName) = 0;
    // Tells the fitter what the search found, in the window's words and box.
    virtual void TellSearchFinding(const LinkNotice& notice) = 0;
    // The search found the ECU's bootloader: the updater runs for that port, and the search waits for it.
    virtual void RunUpdater(const std::string& port, const std::string& firmwareFile) = 0;
};

// The ECU search on a thread of its own. What the search needs shown, remembered or started is done by its
// host on the UI thread (uiContext's thread): closing the wait dialog is posted, the rest waits for the host.
//
// Thread: Start and the destructor on the UI thread; the SearchView calls on the search thread.
class EcuSearch final : public SearchView {
  public:
    EcuSearch(QObject& uiContext, EcuSearchHost& host, SerialLineFactory& lines, Clock& clock,
              LinkSession& session);
    ~EcuSearch() override;

    void Start(const std::vector<std::string>& candidates);

    void CloseSearchWaitDialog() override;
    void RememberEcuPort(const std::string& deviceName) override;
    void TellFinding(const LinkNotice& notice) override;
    void RunUpdater(const std::string& port) override;
    void ReportNoAccess(const std::string& port) override;

  private:
    // Waits for a search that has been told to stop, serving its requests to the UI thread meanwhile.
    void Join();

    QObject& uiContext_;
    EcuSearchHost& host_;
    SerialLineFactory& lines_;
    Clock& clock_;
    LinkSession& session_;
    QThread* thread_ = nullptr;
    platform::ThreadEnd searchEnded_;  // marked by the search as its last act
};

}  // namespace k42::app
