// obdsim: an ELM327 OBD-II adapter with a simulated vehicle, served on a pseudo-terminal, for end-to-end
// tests and the demo.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "obdsim_options.hpp"
#include "paced_writer.hpp"
#include "pty_endpoint.hpp"
#include "sim/obd_adapter_simulator.hpp"

namespace {

using k42::ecusim::PacedWriter;
using k42::ecusim::PtyEndpoint;
using k42::obdsim::ObdsimOptions;
using SteadyClock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

constexpr std::chrono::milliseconds kIdlePoll{5};
constexpr std::size_t kReadChunk = 256;

// Writes the file whole under a temporary name that nobody else can have made (created exclusively, readable
// by the user only), then puts it in place, so a reader never sees half of it and no existing file or link is
// written through.
void ReplaceFile(const std::string& path, std::string_view content) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        std::cerr << "obdsim: cannot write next to " << path << '\n';
        return;
    }
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == content.size() && close(fd) == 0;
    if (!complete || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::cerr << "obdsim: cannot write " << path << '\n';
    }
}

class Server {
  public:
    Server(const ObdsimOptions& options, PtyEndpoint& pty)
        : options_(options), pty_(pty), adapter_(options.adapter), start_(SteadyClock::now()) {}

    int Run() {
        sigset_t unblocked;
        sigprocmask(SIG_SETMASK, nullptr, &unblocked);
        sigdelset(&unblocked, SIGTERM);
        sigdelset(&unblocked, SIGINT);
        while (!stopRequested && !quit_) {
            const auto now = SteadyClock::now();
            const std::chrono::nanoseconds wait = writer_.NextDueIn(now).value_or(kIdlePoll);
            const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                                   static_cast<long>(wait.count() % 1'000'000'000)};
            pollfd fds[2] = {{pty_.MasterFd(), POLLIN, 0}, {stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0}};
            const int ready = ppoll(fds, 2, &timeout, &unblocked);
            if (ready < 0 && errno != EINTR) {
                std::perror("obdsim: ppoll");
                return 1;
            }
            if (ready > 0 && (fds[0].revents & POLLIN)) ReadTerminal();
            if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP))) ReadCommands();
            writer_.Enqueue(adapter_.Poll(NowMs()));
            writer_.WriteDue(pty_.MasterFd(), SteadyClock::now());
        }
        Dump();
        return 0;
    }

  private:
    std::uint64_t NowMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count());
    }

    void Dump() const {
        const std::string json = adapter_.DumpJson() + '\n';
        if (options_.dumpPath)
            ReplaceFile(*options_.dumpPath, json);
        else
            std::cout << json << std::flush;
    }

    void ReadTerminal() {
        std::uint8_t buffer[kReadChunk];
        const ssize_t count = read(pty_.MasterFd(), buffer, sizeof buffer);
        if (count <= 0) return;
        writer_.Enqueue(adapter_.Receive(std::span(buffer, static_cast<std::size_t>(count)), NowMs()));
    }

    void ReadCommands() {
        char buffer[kReadChunk];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            if (count == 0 || errno != EINTR) stdinOpen_ = false;
            return;
        }
        pendingInput_.append(buffer, static_cast<std::size_t>(count));
        if (pendingInput_.size() > 4096) pendingInput_.clear();
        std::size_t end = 0;
        while ((end = pendingInput_.find('\n')) != std::string::npos) {
            std::string line = pendingInput_.substr(0, end);
            pendingInput_.erase(0, end + 1);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            RunCommand(line);
        }
    }

    void RunCommand(const std::string& line) {
        if (line.empty()) return;
        if (line == "dump") {
            Dump();
        } else if (line == "quit") {
            quit_ = true;
        } else if (line == "gas on" || line == "gas off") {
            adapter_.vehicle().SetOnGas(line == "gas on");
        } else if (line.rfind("error ", 0) == 0) {
            char* end = nullptr;
            const double percent = std::strtod(line.c_str() + 6, &end);
            if (end == line.c_str() + 6 || *end != '\0' || !(percent >= -50 && percent <= 50)) {
                std::cerr << "obdsim: error wants a percentage (-50..50): " << line << '\n';
                return;
            }
            adapter_.vehicle().SetGasMixtureError(percent);
        } else {
            std::cerr << "obdsim: unknown command: " << line
                      << " (dump, gas on, gas off, error PERCENT, quit)\n";
        }
    }

    const ObdsimOptions& options_;
    PtyEndpoint& pty_;
    k42::sim::ObdAdapterSimulator adapter_;
    PacedWriter writer_;
    const SteadyClock::time_point start_;
    bool stdinOpen_ = true;
    bool quit_ = false;
    std::string pendingInput_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = k42::obdsim::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.helpWanted) {
        std::cout << k42::obdsim::UsageText();
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "obdsim: " << parsed.error << '\n' << k42::obdsim::UsageText();
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    struct sigaction onStop {};
    onStop.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &onStop, nullptr);
    sigaction(SIGINT, &onStop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string error;
    const std::unique_ptr<PtyEndpoint> pty = PtyEndpoint::Open(error);
    if (!pty) {
        std::cerr << "obdsim: " << error << '\n';
        return 1;
    }
    std::unique_ptr<k42::ecusim::TerminalLink> link;
    if (parsed.options->linkPath) {
        link = k42::ecusim::TerminalLink::Create(*parsed.options->linkPath, pty->SlavePath(), error);
        if (!link) {
            std::cerr << "obdsim: " << error << '\n';
            return 1;
        }
    }
    std::cout << pty->SlavePath() << '\n' << std::flush;

    Server server(*parsed.options, *pty);
    return server.Run();
}
