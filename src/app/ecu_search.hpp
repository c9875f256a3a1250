#pragma once

#include <QThread>
#include <string>
#include <vector>

#include "files/ui_texts.hpp"
#include "link/clock.hpp"
#include "link/port_search.hpp"
#include "link/serial_line.hpp"

namespace k42 {
class LinkSession;
}

namespace k42::app {

class CR8Dlg;

// The ECU search on a thread of its own. What the search needs shown, remembered or started is done by the
// main window on the UI thread: closing the wait dialog is posted, the rest waits for the window's answer.
//
// Thread: Start and the destructor on the UI thread; the SearchView calls on the search thread.
class EcuSearch final : public SearchView {
public:
    EcuSearch(CR8Dlg& window, SerialLineFactory& lines, Clock& clock, LinkSession& session,
              const MessageTexts& messages);
    ~EcuSearch() override;

    void Start(const std::vector<std::string>& candidates);

    void CloseSearchWaitDialog() override;
    void RememberEcuPort(const std::string& deviceName) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;
    void RunUpdater(const std::string& port) override;
    void ReportNoAccess(const std::string& port) override;

private:
    // Waits for a search that has been told to stop, serving its requests to the UI thread meanwhile.
    void Join();

    CR8Dlg& window_;
    SerialLineFactory& lines_;
    Clock& clock_;
    LinkSession& session_;
    const MessageTexts& messages_;
    QThread* thread_ = nullptr;
};

}  // namespace k42::app
