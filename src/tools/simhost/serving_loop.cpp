/*
 * Runs a single-threaded loop that sleeps until a terminal has input, a command arrives, a byte is
 * due or the idle time is up. Client bytes go to the device's receive, its answer into the
 * terminal's writer, and the writer sends what is due in the same round. TakeStopSignals must run
 * before Run, since the handler's flag is what ends the loop on a signal.
 */
#include "serving_loop.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace k42::simhost {

namespace {

using SteadyClock = std::chrono::steady_clock;

// sig_atomic_t and volatile, because a signal handler writes it while the loop reads it.
volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

// The devices' own timers (reply delay, split pieces, calibration) need a look now and then while the lines
// are idle.
constexpr std::chrono::milliseconds kIdlePoll{5};
constexpr std::size_t kReadChunk = 256;
// Longer input without a line end is no command; it is dropped rather than kept growing.
constexpr std::size_t kLongestCommand = 4096;

}  // namespace

void ServingLoop::TakeStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    struct sigaction onStop {};
    onStop.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &onStop, nullptr);
    sigaction(SIGINT, &onStop, nullptr);
    // A write to a closed pipe then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

std::uint64_t ServingLoop::NowMs() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count());
}

int ServingLoop::Run(const char* program, std::vector<ServedTerminal*> terminals, const Command& command) {
    sigset_t duringWait;
    // Only reads the current mask; the copy without the two stop signals applies just while ppoll
    // waits.
    sigprocmask(SIG_SETMASK, nullptr, &duringWait);
    sigdelset(&duringWait, SIGTERM);
    sigdelset(&duringWait, SIGINT);
    std::vector<pollfd> fds(terminals.size() + 1);
    bool running = true;
    while (running && !stopRequested) {
        const auto now = SteadyClock::now();
        std::chrono::nanoseconds wait = kIdlePoll;
        for (const ServedTerminal* terminal : terminals)
            wait = std::min(wait, terminal->writer.NextDueIn(now).value_or(kIdlePoll));
        const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                               static_cast<long>(wait.count() % 1'000'000'000)};
        for (std::size_t i = 0; i < terminals.size(); ++i) fds[i] = {terminals[i]->pty.MasterFd(), POLLIN, 0};
        // ppoll skips a negative descriptor, so closed input no longer wakes the loop.
        fds.back() = {inputOpen_ ? STDIN_FILENO : -1, POLLIN, 0};
        const int ready = ppoll(fds.data(), fds.size(), &timeout, &duringWait);
        // EINTR goes on with the round: the ready > 0 checks below skip the input, and the loop
        // condition then sees the stop flag.
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "%s: ppoll: %s\n", program, std::strerror(errno));
            return 1;
        }
        for (std::size_t i = 0; ready > 0 && i < terminals.size(); ++i)
            if (fds[i].revents & POLLIN) Read(*terminals[i]);
        if (ready > 0 && (fds.back().revents & (POLLIN | POLLHUP))) running = ReadCommands(command);
        for (ServedTerminal* terminal : terminals) {
            // What the device says by itself queues behind the answers read in this round.
            terminal->writer.Enqueue(terminal->poll(NowMs()));
            terminal->writer.WriteDue(terminal->pty.MasterFd(), SteadyClock::now());
        }
    }
    return 0;
}

void ServingLoop::Read(ServedTerminal& terminal) {
    std::uint8_t buffer[kReadChunk];
    const ssize_t count = read(terminal.pty.MasterFd(), buffer, sizeof buffer);
    if (count <= 0) return;
    terminal.writer.Enqueue(terminal.receive(std::span(buffer, static_cast<std::size_t>(count)), NowMs()));
}

bool ServingLoop::ReadCommands(const Command& command) {
    char buffer[kReadChunk];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        // End of input or a real error stops the watching of standard input, which would otherwise
        // report ready on every wait; the devices are still served.
        if (count == 0 || errno != EINTR) inputOpen_ = false;
        return true;
    }
    pendingInput_.append(buffer, static_cast<std::size_t>(count));
    std::size_t end = 0;
    // One read may hold several lines or part of one: "a\r\nb" runs "a" and keeps "b" until its
    // line end comes.
    while ((end = pendingInput_.find('\n')) != std::string::npos) {
        std::string line = pendingInput_.substr(0, end);
        pendingInput_.erase(0, end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && !command(line)) return false;
    }
    if (pendingInput_.size() > kLongestCommand) pendingInput_.clear();
    return true;
}

}  // namespace k42::simhost
