// The ecusim program end to end: a client opens the pseudo-terminal it serves like a serial port, talks the
// ECU protocol through it, closes and reopens it, and drives the program through its standard input.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "support/build_paths.hpp"
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/ecu_frame.hpp"

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

// Generous: the test machine may be loaded.
constexpr auto kPatience = std::chrono::seconds(10);

int MsLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The program under test with pipes on its standard input and output; killed if the test leaves it running.
class EcusimProcess {
  public:
    bool Start(const std::string& program, const std::vector<std::string>& arguments) {
        // A program that died early must fail the test, not end it through a write to its closed input.
        signal(SIGPIPE, SIG_IGN);
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        stdin_ = toChild[1];
        stdout_ = fromChild[0];
        if (spawned != 0) pid_ = -1;
        return spawned == 0;
    }

    ~EcusimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
    }

    void Send(const std::string& text) {
        ASSERT_EQ(write(stdin_, text.data(), text.size()), ssize_t(text.size()));
    }

    // The next line the program prints, or nothing when none comes in time.
    std::optional<std::string> ReadLine() {
        const auto deadline = SteadyClock::now() + kPatience;
        for (;;) {
            const std::size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            pollfd fd{stdout_, POLLIN, 0};
            if (poll(&fd, 1, MsLeft(deadline)) <= 0) return std::nullopt;
            char chunk[4096];
            const ssize_t n = read(stdout_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The exit status once the program has ended by itself.
    std::optional<int> WaitForExit() {
        const auto deadline = SteadyClock::now() + kPatience;
        while (SteadyClock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(20'000);
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffered_;
};

// The client side: the terminal opened and set up as the configurator sets up the ECU's port.
class SerialClient {
  public:
    explicit SerialClient(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return;
        termios settings{};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        cfsetispeed(&settings, B19200);
        cfsetospeed(&settings, B19200);
        settings.c_cflag |= CSTOPB | CLOCAL | CREAD;
        tcsetattr(fd_, TCSANOW, &settings);
        tcflush(fd_, TCIOFLUSH);
    }
    ~SerialClient() {
        if (fd_ >= 0) close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }

    // Sends a request and collects bytes until one whole reply frame has come (noise before it skipped).
    std::optional<Bytes> Exchange(const Bytes& payload) {
        const Bytes frame = k42::BuildPcFrame(payload);
        if (write(fd_, frame.data(), frame.size()) != ssize_t(frame.size())) return std::nullopt;
        Bytes got;
        const auto deadline = SteadyClock::now() + kPatience;
        while (SteadyClock::now() < deadline) {
            while (!got.empty() && got.front() != k42::kEcuSync) got.erase(got.begin());
            if (got.size() >= 2 && got.size() >= got[1]) return Bytes(got.begin(), got.begin() + got[1]);
            pollfd fd{fd_, POLLIN, 0};
            if (poll(&fd, 1, MsLeft(deadline)) <= 0) continue;
            std::uint8_t chunk[256];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n > 0) got.insert(got.end(), chunk, chunk + n);
        }
        return std::nullopt;
    }

  private:
    int fd_ = -1;
};

TEST(EcusimProgram, ServesTheEcuOnAPseudoTerminal_AcrossReopens_AndDumpsItsState) {
    const std::string program = (k42::test::BuildDir() / "bin/ecusim").string();
    ASSERT_TRUE(std::filesystem::exists(program)) << program;

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("k42-ecusim-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string linkPath = (folder / "ecu").string();

    EcusimProcess ecusim;
    ASSERT_TRUE(ecusim.Start(program, {"--fw", "3.2B", "--link", linkPath}));
    const std::optional<std::string> slavePath = ecusim.ReadLine();
    ASSERT_TRUE(slavePath);
    EXPECT_EQ(slavePath->rfind("/dev/pts/", 0), 0u) << *slavePath;
    EXPECT_EQ(std::filesystem::read_symlink(linkPath).string(), *slavePath);

    {
        SerialClient client(linkPath);
        ASSERT_TRUE(client.IsOpen());
        const auto probe = client.Exchange({0xFF});
        ASSERT_TRUE(probe);
        EXPECT_EQ((*probe)[0], 0xDA);
        EXPECT_EQ((*probe)[2], 0xFF);
        const auto identity = client.Exchange({0x02});
        ASSERT_TRUE(identity);
        EXPECT_EQ(*identity, k42::BuildEcuFrame(0x02, Bytes{3, 2, 'B'}));
    }
    {
        SerialClient reopened(*slavePath);
        ASSERT_TRUE(reopened.IsOpen());
        const auto recordA = reopened.Exchange({0x11});
        ASSERT_TRUE(recordA);
        EXPECT_EQ(recordA->size(), 22u);
        const auto write = reopened.Exchange({0x85, 40});
        ASSERT_TRUE(write);
        EXPECT_EQ(*write, k42::BuildEcuFrame(0x85, Bytes{}));
    }

    ecusim.Send("dump\n");
    const std::optional<std::string> dump = ecusim.ReadLine();
    ASSERT_TRUE(dump);
    EXPECT_NE(dump->find("\"firmware\":{\"major\":3,\"minor\":2,\"letter\":66}"), std::string::npos) << *dump;
    EXPECT_NE(dump->find("\"recordA\":[15,1,0,62,40,"), std::string::npos) << *dump;
    EXPECT_NE(dump->find("\"writes\":[{\"code\":133,\"data\":[40]}]"), std::string::npos) << *dump;
    EXPECT_NE(dump->find("\"requests\":{\"0x02\":1,\"0x11\":1,\"0x85\":1,\"0xFF\":1}"), std::string::npos)
        << *dump;

    ecusim.Send("quit\n");
    const std::optional<std::string> finalDump = ecusim.ReadLine();
    ASSERT_TRUE(finalDump);
    EXPECT_EQ(finalDump->substr(0, 1), "{");
    EXPECT_EQ(ecusim.WaitForExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linkPath)));
    std::filesystem::remove_all(folder);
}

}  // namespace
