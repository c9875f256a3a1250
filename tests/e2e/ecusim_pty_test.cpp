// The ecusim program end to end: a client opens the pseudo-terminal it serves like a serial port, talks the
// ECU protocol through it, closes and reopens it, and drives the program through its standard input.

#include <fcntl.h>
#include <gtest/gtest.h>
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
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using k42::test::ChildProcess;
using k42::test::MsLeft;
using k42::test::SteadyClock;

// Generous: the test machine may be loaded.
constexpr auto kPatience = std::chrono::seconds(10);

// The client side: the terminal opened and set up as the configurator sets up the ECU's port.
class SerialClient {
  public:
    explicit SerialClient(const std::string& path) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and
        // O_NONBLOCK keeps reads from hanging past the deadline. A failed open leaves fd_
        // negative, which IsOpen reports.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return;
        termios settings{};
        tcgetattr(fd_, &settings);
        // Raw mode is needed because frames are binary: the terminal would otherwise echo bytes,
        // translate some and hold input back until a line end.
        cfmakeraw(&settings);
        cfsetispeed(&settings, B19200);
        cfsetospeed(&settings, B19200);
        // Two stop bits, modem control lines ignored, receiver enabled.
        settings.c_cflag |= CSTOPB | CLOCAL | CREAD;
        tcsetattr(fd_, TCSANOW, &settings);
        // Drops bytes left over from before this client, so that they are not taken for a reply.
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
            // The second byte is the length of the whole frame, sync byte included: a record A
            // reply has 22 there and is complete at 22 bytes. Anything received after the frame is
            // dropped with the local buffer.
            if (got.size() >= 2 && got.size() >= got[1]) return Bytes(got.begin(), got.begin() + got[1]);
            pollfd fd{fd_, POLLIN, 0};
            // Waits no longer than the time left. A timeout or an interrupted wait goes back to
            // the loop condition, which ends the exchange at the deadline.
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

    const k42::test::TempFolder folder("k42-ecusim");
    const std::string linkPath = (folder / "ecu").string();

    ChildProcess ecusim;
    ChildProcess::Setup setup;
    setup.pipeInput = true;
    setup.pipeOutput = true;
    ASSERT_TRUE(ecusim.Start(program, {"--fw", "3.2B", "--link", linkPath}, setup));
    // The program's first output line is the path of its terminal. Reading it also makes the test
    // wait until there is something to open.
    const std::optional<std::string> slavePath = ecusim.ReadLine(kPatience);
    ASSERT_TRUE(slavePath);
    // With position 0, rfind tests whether the path starts with this text.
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
        // The three bytes are the version given as --fw 3.2B.
        EXPECT_EQ(*identity, k42::BuildEcuFrame(0x02, Bytes{3, 2, 'B'}));
    }
    {
        // The first client was closed at the end of its block. This one uses the terminal's own
        // path instead of the link, so both names are tried.
        SerialClient reopened(*slavePath);
        ASSERT_TRUE(reopened.IsOpen());
        const auto recordA = reopened.Exchange({0x11});
        ASSERT_TRUE(recordA);
        EXPECT_EQ(recordA->size(), 22u);
        // Writes the value 40 under code 0x85; the acknowledgement repeats the code with no data.
        const auto write = reopened.Exchange({0x85, 40});
        ASSERT_TRUE(write);
        EXPECT_EQ(*write, k42::BuildEcuFrame(0x85, Bytes{}));
    }

    ASSERT_TRUE(ecusim.Send("dump\n"));
    const std::optional<std::string> dump = ecusim.ReadLine(kPatience);
    ASSERT_TRUE(dump);
    EXPECT_NE(dump->find("\"firmware\":{\"major\":3,\"minor\":2,\"letter\":66}"), std::string::npos) << *dump;
    // The fifth number is the 40 written above, so the write changed the record and was not merely
    // logged.
    EXPECT_NE(dump->find("\"recordA\":[15,1,0,62,40,"), std::string::npos) << *dump;
    EXPECT_NE(dump->find("\"writes\":[{\"code\":133,\"data\":[40]}]"), std::string::npos) << *dump;
    // The counts cover both clients, which shows that the state outlives the reopening.
    EXPECT_NE(dump->find("\"requests\":{\"0x02\":1,\"0x11\":1,\"0x85\":1,\"0xFF\":1}"), std::string::npos)
        << *dump;

    // On quit the program prints a last dump, exits with 0 and removes its link.
    ASSERT_TRUE(ecusim.Send("quit\n"));
    const std::optional<std::string> finalDump = ecusim.ReadLine(kPatience);
    ASSERT_TRUE(finalDump);
    EXPECT_EQ(finalDump->substr(0, 1), "{");
    EXPECT_EQ(ecusim.WaitForExit(kPatience), 0);
    // symlink_status looks at the link itself. Following it would report a dangling link as absent
    // and hide one left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(linkPath)));
}

}  // namespace
