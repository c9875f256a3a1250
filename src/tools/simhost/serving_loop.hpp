#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "paced_writer.hpp"
#include "pty_endpoint.hpp"

namespace k42::simhost {

// A simulated device on its pseudo-terminal: what it answers to bytes from the client, and what it says of
// its own accord as time passes (delayed replies, split pieces, its timers). Times are milliseconds since
// the loop started.
struct ServedTerminal {
    PtyEndpoint& pty;
    std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> bytes, std::uint64_t nowMs)> receive;
    std::function<std::vector<std::uint8_t>(std::uint64_t nowMs)> poll;
    PacedWriter writer{};
};

// Serves devices on their terminals and takes commands typed on standard input, one per line, until a
// command asks to stop or SIGTERM/SIGINT arrives. The stop signals are blocked outside the wait, so a stop
// is never lost between a check and the wait.
//
// Thread: the program's main thread only.
class ServingLoop {
  public:
    // command: called with each non-empty input line (line end and trailing blanks removed); returns false
    // to end the loop. Without standard input the loop serves until signalled.
    using Command = std::function<bool(const std::string& line)>;

    // Blocks the stop signals and installs their handler; call once before anything is served.
    static void TakeStopSignals();

    // The program name goes in front of the loop's own error messages. Returns the exit code.
    int Run(const char* program, std::vector<ServedTerminal*> terminals, const Command& command);

    std::uint64_t NowMs() const;

  private:
    void Read(ServedTerminal& terminal);
    bool ReadCommands(const Command& command);

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool inputOpen_ = true;
    std::string pendingInput_;
};

}  // namespace k42::simhost
