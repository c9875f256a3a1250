#pragma once

// A program started by a test, with pipes to its standard input and output; shared by the end-to-end tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace k42::test {

using SteadyClock = std::chrono::steady_clock;

inline int MsLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// This process's environment with some variables replaced or added.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : overrides) replaced = replaced || text.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(text);
    }
    for (const auto& [name, value] : overrides) environment.push_back(name + "=" + value);
    return environment;
}

inline std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A program started by the test. Its standard input and output may be pipes to the test, its standard error
// goes to a log file shown when the test fails. It is killed if the test leaves it running.
class ChildProcess {
  public:
    struct Setup {
        std::vector<std::string> environment = EnvironmentWith({});
        std::optional<std::filesystem::path> workingDirectory;
        bool pipeInput = false;
        bool pipeOutput = false;
        std::filesystem::path log = "/dev/null";
        int inheritedFd = -1;  // left open in the child (Xvfb's -displayfd)
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
    }

    bool Start(const std::filesystem::path& program, std::vector<std::string> arguments, Setup setup) {
        // A program that died early must fail the test, not end it through a write to its closed input.
        signal(SIGPIPE, SIG_IGN);
        int toChild[2] = {-1, -1};
        int fromChild[2] = {-1, -1};
        if (setup.pipeInput && pipe2(toChild, O_CLOEXEC) != 0) return false;
        if (setup.pipeOutput && pipe2(fromChild, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (setup.pipeInput) {
            posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        if (setup.pipeOutput) {
            posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, setup.log.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, setup.log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (setup.workingDirectory)
            posix_spawn_file_actions_addchdir_np(&actions, setup.workingDirectory->c_str());
        arguments.insert(arguments.begin(), program.string());
        std::vector<char*> argv = CStrings(arguments);
        std::vector<char*> envp = CStrings(setup.environment);
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (setup.pipeInput) {
            close(toChild[0]);
            input_ = toChild[1];
        }
        if (setup.pipeOutput) {
            close(fromChild[1]);
            output_ = fromChild[0];
        }
        if (spawned != 0) pid_ = -1;
        return spawned == 0;
    }

    pid_t Pid() const { return pid_; }

    bool Send(const std::string& text) const {
        return write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next line the program prints, or nothing when none comes in time.
    std::optional<std::string> ReadLine(SteadyClock::duration patience) {
        const auto deadline = SteadyClock::now() + patience;
        for (;;) {
            const std::size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            pollfd fd{output_, POLLIN, 0};
            if (poll(&fd, 1, MsLeft(deadline)) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = read(output_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Everything the program prints until it closes its output (or the time is up).
    std::string ReadAll(SteadyClock::duration patience) {
        const auto deadline = SteadyClock::now() + patience;
        std::string all = std::exchange(buffered_, {});
        for (;;) {
            pollfd fd{output_, POLLIN, 0};
            if (poll(&fd, 1, MsLeft(deadline)) <= 0) return all;
            char chunk[4096];
            const ssize_t n = read(output_, chunk, sizeof chunk);
            if (n <= 0) return all;
            all.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The exit status once the program has ended by itself (-1 when a signal ended it), or nothing while it
    // still runs after the given time.
    std::optional<int> WaitForExit(SteadyClock::duration patience) {
        const auto deadline = SteadyClock::now() + patience;
        for (;;) {
            int status = 0;
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (exitStatus_ || SteadyClock::now() >= deadline) return exitStatus_;
            usleep(20'000);
        }
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> exitStatus_;
};

}  // namespace k42::test
