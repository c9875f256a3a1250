#pragma once

#include <string>
#include <vector>

#include "files/link_words.hpp"
#include "link/clock.hpp"
#include "link/serial_line.hpp"

namespace k42 {

class LinkSession;

enum class ProbeAnswer {
    Ecu,         // the ECU answered the probe
    Bootloader,  // the ECU's bootloader answered: its firmware is missing or damaged
    Nothing,
    CannotOpen,
    NoAccess,  // the port exists but the user lacks the rights to open it
};

// Probes one port as the search does: up to three probe frames, 200 ms apart. The line is closed again.
ProbeAnswer ProbePort(SerialLine& line, Clock& clock, const std::string& deviceName);

// The ports in the order the search tries them: the last port the ECU answered on, then the listed ones.
std::vector<std::string> SearchCandidates(const std::string& lastEcuPort,
                                          const std::vector<std::string>& listedPorts);

// The device name under which a listed port is opened, and the form a found port is remembered in.
std::string SearchDeviceName(const std::string& listedName);
std::string RememberedPortName(const std::string& deviceName);

// What the search needs done on the UI thread.
//
// Thread: called on the search thread; an implementation hands each call to the UI thread (waiting for the
// blocking ones) and never touches a widget from the search thread.
class SearchView {
  public:
    virtual ~SearchView() = default;
    virtual void CloseSearchWaitDialog() = 0;
    // Records the port in Dev.dat (its first line; the second is kept).
    virtual void RememberEcuPort(const std::string& deviceName) = 0;
    // What the search found that the fitter must be told; the view picks the words and the box.
    virtual void TellFinding(const LinkNotice& notice) = 0;
    virtual void RunUpdater(const std::string& port) = 0;
    // A port that exists but cannot be opened for lack of rights; the search goes on with the others.
    virtual void ReportNoAccess(const std::string& port) = 0;
};

// The body of the search thread: tries every candidate until one answers or SearchIdle is set from outside,
// then hands the result to the link (PortToOpen, SearchFound, SearchIdle, NoReplyCountdown).
//
// Thread: the search thread; it uses only the session's thread-safe handover.
void RunEcuSearch(const std::vector<std::string>& candidates, SerialLineFactory& lines, Clock& clock,
                  LinkSession& session, SearchView& view);

}  // namespace k42
