// Our serial line on a pseudo-terminal, in real time: how it opens a port, what it refuses, a hang-up, and
// when it tells its owner of arrivals while the owner awaits the rest of a frame.
#include "platform/posix_serial_line.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "link/ecu_frame.hpp"
#include "link/rx_ring.hpp"
#include "platform/port_holder.hpp"
#include "support/ecu_terminal.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::PosixSerialLine;
using test::EcuTerminal;
using test::RunFor;
using test::RunUntil;

// The line settings the terminal holds, read through a descriptor of the test's own.
termios SettingsOf(const std::string& path) {
    termios settings{};
    // The settings belong to the terminal, not to a descriptor, so this second one sees what the
    // line has set. O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and
    // O_NONBLOCK keeps the open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    ::close(fd);
    return settings;
}

TEST(PosixSerialLineOpen, TakesTheLineSettingsAtEachRate) {
    for (const auto& [baud, speed] :
         {std::pair{platform::kEcuBaud, B19200}, std::pair{platform::kObdBaud, B38400}}) {
        SCOPED_TRACE(baud);
        // A new terminal for each rate, so settings left by the first pass cannot satisfy the
        // second.
        EcuTerminal ecu;
        PosixSerialLine line(baud);
        ASSERT_TRUE(line.Open(ecu.slavePath()));
        const termios settings = SettingsOf(ecu.slavePath());
        EXPECT_EQ(cfgetospeed(&settings), speed);
        EXPECT_EQ(cfgetispeed(&settings), speed);
        // Compared as a whole because CSIZE masks a field of several bits: CS7 would leave a bit
        // set there too.
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_TRUE(settings.c_cflag & CSTOPB) << "2 stop bits";
        EXPECT_FALSE(settings.c_cflag & PARENB) << "no parity";
        EXPECT_FALSE(settings.c_cflag & CRTSCTS) << "no flow control";
        // CLOCAL ignores the modem control lines, so no carrier is needed; CREAD turns the
        // receiver on.
        EXPECT_TRUE((settings.c_cflag & CLOCAL) && (settings.c_cflag & CREAD));
        // Any of these would damage binary frames: ISTRIP turns 0xFD into 0x7D, ICRNL turns 0x0D
        // into 0x0A, and IXON swallows 0x11 and 0x13.
        EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP)) << "raw input";
        EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO | ISIG)) << "raw input";
        EXPECT_FALSE(settings.c_oflag & OPOST) << "raw output";
        EXPECT_EQ(settings.c_cc[VTIME], 0);
    }
}

TEST(PosixSerialLineOpen, OpensBySymlinkAndByAPathFromTheWorkingFolder) {
    EcuTerminal ecu;
    const test::TempFolder folder("k42-line");
    std::filesystem::create_symlink(ecu.slavePath(), folder.path() / "ecu");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    PosixSerialLine line;
    const bool opened = line.Open("./ecu");
    // The working folder belongs to the whole process, so it is put back before the assertion,
    // which may leave the test early. The write below then works from another folder, through the
    // port already open.
    std::filesystem::current_path(before);
    ASSERT_TRUE(opened);
    line.Write(Bytes{0xFD, 0x04, 0x02});
    EXPECT_EQ(ecu.Received(), (Bytes{0xFD, 0x04, 0x02}));
}

TEST(PosixSerialLineOpen, APortAnotherLineHoldsFailsToOpenUntilItIsClosed) {
    EcuTerminal ecu;
    PosixSerialLine holder, other;
    ASSERT_TRUE(holder.Open(ecu.slavePath()));
    // Both lines live in one process, so the hold has to count for each open line and not for each
    // process.
    EXPECT_FALSE(other.Open(ecu.slavePath()));
    EXPECT_FALSE(other.OpenDeniedAccess()) << "a port in use is no matter of rights";
    EXPECT_TRUE(other.OpenFoundInUse());
    // The system tells who holds it: this very program.
    const auto holding = platform::FindPortHolder(ecu.slavePath());
    ASSERT_TRUE(holding);
    EXPECT_EQ(holding->pid, getpid());
    // The kernel's own short name is the one to compare with, as Linux cuts it to 15 characters
    // and it may differ from the file name.
    std::ifstream comm("/proc/self/comm");
    std::string program;
    std::getline(comm, program);
    EXPECT_EQ(holding->program, program);
    EXPECT_EQ(platform::InUseText(holding),
              "in use by " + program + " (process " + std::to_string(getpid()) + ")");
    holder.Close();
    EXPECT_EQ(platform::FindPortHolder(ecu.slavePath()), std::nullopt);
    EXPECT_TRUE(other.Open(ecu.slavePath()));
    // The successful open has cleared the mark that the refused one left.
    EXPECT_FALSE(other.OpenFoundInUse());
}

TEST(PosixSerialLineOpen, ARegularFileOrAMissingPathIsRefusedAndNeverWritten) {
    const test::TempFolder folder("k42-line");
    const auto file = folder.path() / "not-a-port";
    std::ofstream(file) << "kept";
    PosixSerialLine line;
    EXPECT_FALSE(line.Open(file.string()));
    EXPECT_FALSE(line.IsOpen());
    // The refused open left the line closed, so these bytes must be dropped; the file's text is
    // read back to prove it.
    line.Write(Bytes{1, 2, 3});
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    EXPECT_FALSE(line.Open((folder.path() / "missing").string()));
    // A missing path sets neither mark, so a caller can tell it from a port without rights and
    // from one in use.
    EXPECT_FALSE(line.OpenDeniedAccess());
    EXPECT_FALSE(line.OpenFoundInUse());
}

TEST(PosixSerialLineOpen, BytesWaitingBeforeTheOpenArePurged) {
    EcuTerminal ecu;
    PosixSerialLine line;
    ASSERT_TRUE(line.Open(ecu.slavePath()));
    line.Close();
    // Sent while the line is closed, between two opens, so the second open is what has to discard
    // them.
    ASSERT_TRUE(ecu.Write({0x55, 0x66}));
    ASSERT_TRUE(line.Open(ecu.slavePath()));
    std::uint8_t buffer[8];
    EXPECT_EQ(line.Read(buffer), 0u);
}

TEST(PosixSerialLineHangUp, TheLineClosesItselfAndOpensAgainOnANewTerminal) {
    auto ecu = std::make_unique<EcuTerminal>();
    PosixSerialLine line;
    ASSERT_TRUE(line.Open(ecu->slavePath()));
    std::uint8_t buffer[8];
    // Read returns 0 both for an empty port and after a hang-up; IsOpen() tells the two apart.
    EXPECT_EQ(line.Read(buffer), 0u) << "nothing has come";
    EXPECT_TRUE(line.IsOpen()) << "an empty port is no hang-up";
    ecu->HangUp();
    // The wait returns true although no byte came, which sends the owner on to Read; after that
    // read the line is closed.
    EXPECT_TRUE(line.WaitForArrival(std::chrono::seconds(10))) << "a hang-up ends a wait";
    EXPECT_EQ(line.Read(buffer), 0u);
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(line.WaitForArrival(std::chrono::seconds(10))) << "a closed line cannot wait";

    ecu = std::make_unique<EcuTerminal>();
    ASSERT_TRUE(line.Open(ecu->slavePath()));
    ASSERT_TRUE(ecu->Write({0x42}));
    ASSERT_TRUE(line.WaitForArrival(std::chrono::seconds(10)));
    EXPECT_EQ(line.Read(buffer), 1u);
    EXPECT_EQ(buffer[0], 0x42);
}

TEST(PosixSerialLineWait, ArrivalOrAWakeFromAnotherThreadEndsTheWait) {
    EcuTerminal ecu;
    PosixSerialLine line;
    ASSERT_TRUE(line.Open(ecu.slavePath()));
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        line.WakeWaiter();
    });
    // Ended by the wake with no byte sent, so true does not promise data and the caller still has
    // to read.
    EXPECT_TRUE(line.WaitForArrival(std::chrono::seconds(60)));
    waker.join();
    ASSERT_TRUE(ecu.Write({0x01}));
    EXPECT_TRUE(line.WaitForArrival(std::chrono::seconds(60)));
    std::uint8_t buffer[8];
    EXPECT_EQ(line.Read(buffer), 1u);
}

// Reads as the link does when told: everything there is, every whole frame out of the ring, then the bytes
// the frame it holds still lacks awaited.
class FrameOwner {
  public:
    explicit FrameOwner(PosixSerialLine& line) : line_(line) {
        // The callback holds a pointer to this object, so the destructor takes it back. The line
        // must therefore outlive the owner.
        line_.NotifyArrival([this] { OnArrival(); });
    }
    ~FrameOwner() { line_.NotifyArrival({}); }
    void OnArrival() {
        ++calls;
        std::uint8_t buffer[256];
        bool read = false;
        // Reads until the port is empty, since more bytes may be waiting than the buffer's 256.
        for (std::size_t count; (count = line_.Read(buffer)) > 0;) {
            read = true;
            bytesRead += count;
            ring_.Append(std::span<const std::uint8_t>(buffer, count));
        }
        // One arrival can complete several frames, and all are taken out before the missing bytes
        // are counted, so only an unfinished frame is awaited.
        for (RxFrame frame; ring_.ExtractFrame(frame);) codes.push_back(frame.code());
        // A telling that brought no bytes starts no new wait.
        if (read) line_.AwaitBytes(ring_.BytesStillNeeded());
    }

    int calls = 0;
    std::size_t bytesRead = 0;
    std::vector<std::uint8_t> codes;

  private:
    PosixSerialLine& line_;
    RxRing ring_;
};

class PosixSerialLineArrivals : public testing::Test {
  protected:
    PosixSerialLineArrivals() {
        test::EnsureCoreApplication();
        // The result is kept for the tests to assert, because a fatal gtest assertion cannot be
        // used in a constructor.
        opened = line.Open(ecu.slavePath());
    }
    // Writes from a thread of its own while the test's event loop runs, as a far end does.
    void SendFromTheEcu(std::function<void()> send) {
        done = false;
        sender = std::thread([this, send = std::move(send)] {
            send();
            // Set after the last write, so a test that sees it knows that everything has been
            // sent.
            done = true;
        });
    }
    ~PosixSerialLineArrivals() override {
        // Joined before the members go, as the thread writes to the terminal, and destroying a
        // std::thread that is still joinable ends the program.
        if (sender.joinable()) sender.join();
    }

    EcuTerminal ecu;
    PosixSerialLine line;
    bool opened = false;
    std::thread sender;
    std::atomic<bool> done = false;
};

TEST_F(PosixSerialLineArrivals, FramesSentAtLinePaceArriveWholeWithAFewTellingsEach) {
    ASSERT_TRUE(opened);
    FrameOwner owner(line);
    Bytes sent;
    // Each frame is 56 payload bytes and 4 more, so five make 300 bytes, and the limit below is
    // fewer than 75 calls.
    for (std::uint8_t code = 0x10; code < 0x15; ++code) {
        const Bytes frame = BuildEcuFrame(code, Bytes(56, code));
        sent.insert(sent.end(), frame.begin(), frame.end());
    }
    SendFromTheEcu([&] { ecu.WriteAtLinePace(sent); });
    ASSERT_TRUE(RunUntil([&] { return done && owner.codes.size() == 5; }, 30'000));
    EXPECT_EQ(owner.codes, (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14}));
    EXPECT_EQ(owner.bytesRead, sent.size());
    // Told of every byte, the owner would run once per byte (300); awaiting each frame's rest, about 3 times
    // a frame, more when the sender falls behind the line's pace on a busy machine.
    EXPECT_LT(owner.calls, static_cast<int>(sent.size()) / 4);
}

// An ECU that pauses inside its frames (100 to 500 ms), with line noise before and between them: every byte
// is read and every frame taken, though the awaited bytes come late.
TEST_F(PosixSerialLineArrivals, SlowPiecesAndNoiseAreAllDelivered) {
    ASSERT_TRUE(opened);
    FrameOwner owner(line);
    const Bytes first = BuildEcuFrame(0x21, Bytes(20, 7));
    const Bytes second = BuildEcuFrame(0x22, Bytes{1, 2, 3});
    // The stray 0xFD after the first frame looks like a frame start, with the second frame's own
    // first byte where a length would stand; the ring has to get past it to find 0x22. The pieces
    // add up to 35 bytes: frames of 24 and 7, and 4 of noise.
    const std::vector<std::pair<Bytes, int>> pieces = {
        {{0x00, 0x33}, 100},
        {{first[0]}, 300},
        {Bytes(first.begin() + 1, first.begin() + 5), 500},
        {Bytes(first.begin() + 5, first.end() - 1), 200},
        {{first.back(), 0x77, 0xFD}, 150},
        {second, 0},
    };
    std::size_t total = 0;
    for (const auto& piece : pieces) total += piece.first.size();
    SendFromTheEcu([&] {
        for (const auto& [piece, pauseMs] : pieces) {
            ecu.Write(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    });
    ASSERT_TRUE(RunUntil([&] { return done && owner.bytesRead == total && owner.codes.size() == 2; }, 30'000))
        << owner.bytesRead << " of " << total << " bytes read";
    EXPECT_EQ(owner.codes, (std::vector<std::uint8_t>{0x21, 0x22}));
}

// While the owner awaits the rest of a frame the port is not watched: ending the telling, or closing the
// port, then must leave no wake-up behind, and the port is watched again when asked.
TEST_F(PosixSerialLineArrivals, EndingTheTellingWhileAwaitingLosesNothing) {
    ASSERT_TRUE(opened);
    FrameOwner owner(line);
    const Bytes frame = BuildEcuFrame(0x31, Bytes(40, 9));
    ASSERT_TRUE(ecu.Write({frame[0], frame[1]}));
    // Waits until the owner has read the two bytes, so that the telling is ended while the rest of
    // the frame is awaited.
    ASSERT_TRUE(RunUntil([&] { return owner.bytesRead == 2; }));
    const int calls = owner.calls;
    line.NotifyArrival({});
    ASSERT_TRUE(ecu.Write(Bytes(frame.begin() + 2, frame.end())));
    // Outlasts the wait for the whole frame: 44 bytes take 25.2 ms, so AwaitMs gives 27 and the
    // loop runs for 127 ms.
    RunFor(line.AwaitMs(frame.size()) + 100);
    EXPECT_EQ(owner.calls, calls) << "nobody is told after the telling ended";

    // The rest of the frame has stayed unread in the port, and the owner's ring still holds the
    // first two bytes, so the frame can be completed.
    line.NotifyArrival([&] { owner.OnArrival(); });
    EXPECT_TRUE(RunUntil([&] { return owner.codes == std::vector<std::uint8_t>{0x31}; }))
        << "the bytes that came meanwhile are told once the port is watched again";
}

TEST_F(PosixSerialLineArrivals, ClosingWhileAwaitingLeavesNoTellingAndAReopenedPortIsWatched) {
    ASSERT_TRUE(opened);
    FrameOwner owner(line);
    // The start of a frame that announces 60 bytes; the other 58 never come, so the port is closed
    // in the middle of the wait.
    ASSERT_TRUE(ecu.Write({0xFD, 60}));
    ASSERT_TRUE(RunUntil([&] { return owner.bytesRead == 2; }));
    const int calls = owner.calls;
    line.Close();
    RunFor(line.AwaitMs(60) + 100);
    EXPECT_EQ(owner.calls, calls) << "the awaited time passed on a closed port";

    EcuTerminal next;
    // NotifyArrival is not called again, so the callback has to survive both the close and the
    // open. Nothing here clears the owner's ring of the old port's two bytes either.
    ASSERT_TRUE(line.Open(next.slavePath()));
    const Bytes frame = BuildEcuFrame(0x41, Bytes{5});
    ASSERT_TRUE(next.Write(frame));
    EXPECT_TRUE(RunUntil([&] { return owner.codes == std::vector<std::uint8_t>{0x41}; }));
}

TEST(PosixSerialLineAwait, TheAwaitedTimeIsTheBytesAtTheLineRateBoundedByTheLongestLength) {
    // A byte takes 11 bits on the wire: a start bit, 8 data bits and 2 stop bits. The time is
    // rounded up to whole milliseconds and one is added, so 4 bytes at 19200 baud are 44 bits,
    // 2.29 ms, and give 4.
    const PosixSerialLine ecuLine(platform::kEcuBaud);
    EXPECT_EQ(ecuLine.AwaitMs(4), 3 + 1);      // 2.29 ms
    EXPECT_EQ(ecuLine.AwaitMs(60), 35 + 1);    // 34.4 ms
    EXPECT_EQ(ecuLine.AwaitMs(255), 147 + 1);  // 146.1 ms
    EXPECT_EQ(ecuLine.AwaitMs(1024), ecuLine.AwaitMs(255))
        << "a garbage length waits no longer than 255 bytes";
    // Twice the rate halves the time before rounding: 44 bits take 1.15 ms, which becomes 2, and 3
    // with the extra one.
    EXPECT_EQ(PosixSerialLine(platform::kObdBaud).AwaitMs(4), 2 + 1);
}

}  // namespace
}  // namespace k42
