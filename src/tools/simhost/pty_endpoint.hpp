#pragma once

#include <memory>
#include <string>

namespace k42::simhost {

// The pseudo-terminal a simulated device (the ECU, the OBD-II adapter) hangs on. The program reads and
// writes the master side; a client opens the slave path like a serial port. The program keeps a slave
// descriptor of its own open, so the terminal survives a client closing and reopening the port (without it
// the master reports a hang-up and the slave would be torn down between clients).
//
// Thread: the serving loop's thread only.
class PtyEndpoint {
  public:
    // Opens a new terminal in raw mode at 19200 baud, 8 data bits, 2 stop bits; nothing and a message on
    // failure.
    static std::unique_ptr<PtyEndpoint> Open(std::string& error);
    ~PtyEndpoint();

    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

  private:
    PtyEndpoint(int master, int slave, std::string slavePath);

    int master_;
    int slave_;
    std::string slavePath_;
};

// A symlink to the terminal under a chosen name. A symlink already there (left by an earlier run) is
// replaced; any other file is left alone and the link fails. The link is removed on destruction if it still
// points at the terminal.
class TerminalLink {
  public:
    static std::unique_ptr<TerminalLink> Create(const std::string& linkPath, const std::string& target,
                                                std::string& error);
    ~TerminalLink();

    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

  private:
    TerminalLink(std::string linkPath, std::string target);

    std::string linkPath_;
    std::string target_;
};

}  // namespace k42::simhost
