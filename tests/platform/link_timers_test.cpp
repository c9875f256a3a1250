// The configurator's receive path on a real serial port (a pseudo-terminal), in real time: bytes are taken when
// the port tells of them, also inside a message box the dispatch opened, and after the far end hung up.
#include "platform/link_timers.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <stdlib.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "link/ecu_frame.hpp"
#include "link/link_session.hpp"
#include "platform/qt_serial_line.hpp"
#include "sim/manual_clock.hpp"
#include "support/recording_view.hpp"
#include "support/scripted_line.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "platform-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the event loop (nested, when called inside a handler) until the condition holds or the limit passes.
bool RunUntil(const std::function<bool()>& done, int limitMs = 10'000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// The ECU's end of a pseudo-terminal: the test reads what the PC sent and writes the ECU's frames.
class EcuTerminal {
  public:
    EcuTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slavePath_ = ptsname(master_);
    }
    ~EcuTerminal() { HangUp(); }
    const std::string& slavePath() const { return slavePath_; }

    // Whether the PC has sent a request with this code since the last call that found one.
    bool Requested(std::uint8_t code) {
        std::uint8_t buffer[256];
        for (ssize_t n; master_ >= 0 && (n = read(master_, buffer, sizeof buffer)) > 0;) received_.insert(received_.end(), buffer, buffer + n);
        for (std::size_t i = 0; i + 2 < received_.size(); ++i) {
            if (received_[i] == 0xFD && received_[i + 2] == code) {
                received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(i + 3));
                return true;
            }
        }
        return false;
    }
    void Reply(std::uint8_t code, const Bytes& payload) {
        const Bytes frame = BuildEcuFrame(code, payload);
        ASSERT_EQ(write(master_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }
    void HangUp() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string slavePath_;
    Bytes received_;
};

class ReceivePathOnAPort : public testing::Test {
  protected:
    ReceivePathOnAPort() { EnsureApplication(); }
    ~ReceivePathOnAPort() override {
        timers.Stop();
        session.CloseEcuPort();
    }
    void Connect(const std::string& port) {
        session.flags().Set(LinkFlag::SearchIdle);
        session.RequestPortOpen(port);
        timers.Start();
    }

    SystemClock clock;
    test::RecordingView view;
    MessageTexts messages;
    StatusTexts statusTexts;
    platform::QtSerialLine line;
    LinkSession session{line, clock, view, messages, statusTexts, std::filesystem::path(".")};
    platform::LinkTimers timers{session, line};
};

TEST_F(ReceivePathOnAPort, AnArrivalInsideAMessageBoxOpenedByTheDispatchIsHandled) {
    EcuTerminal ecu;
    ASSERT_FALSE(ecu.slavePath().empty());
    Connect(ecu.slavePath());
    ASSERT_TRUE(RunUntil([&] { return ecu.Requested(0x02); }));
    EXPECT_FALSE(timers.receiveTimerActive()) << "nothing looks at the port while no bytes arrive";

    bool boxOpened = false, handledInsideTheBox = false;
    view.onMessage = [&] {
        if (std::exchange(boxOpened, true)) return;
        // The port tells of no arrival while this box's caller, the arrival handler, has not returned.
        ecu.Reply(0x03, {1, 0});
        handledInsideTheBox = RunUntil([&] { return session.linkState() == link_state::kLockCheck; });
    };
    ecu.Reply(0x02, {2, 2, 'A'});  // firmware 2.2: the "too old" message box opens from the dispatch
    ASSERT_TRUE(RunUntil([&] { return view.messages.size() >= 2; }));
    EXPECT_EQ(view.messages[0].text, "控制器版本过旧");
    EXPECT_TRUE(handledInsideTheBox);
    EXPECT_EQ(session.hardware().major, 1);
    EXPECT_FALSE(timers.receiveTimerActive()) << "the receive timer stops once the arrival handler has returned";
}

TEST_F(ReceivePathOnAPort, AfterAHangUpTheReopenedPortIsReadWhenBytesArrive) {
    const auto folder = std::filesystem::temp_directory_path() / ("k42-hangup-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto port = folder / "ecu";
    auto first = std::make_unique<EcuTerminal>();
    std::filesystem::create_symlink(first->slavePath(), port);
    Connect(port.string());
    ASSERT_TRUE(RunUntil([&] {
        if (first->Requested(0x02)) first->Reply(0x02, {3, 1, 'A'});
        return session.flags().Test(LinkFlag::Connected);
    }));

    // The adapter is pulled: the line closes itself, and a new one is plugged in under the same name.
    first->HangUp();
    ASSERT_TRUE(RunUntil([&] { return !line.IsOpen(); }));
    EcuTerminal second;
    std::filesystem::remove(port);
    std::filesystem::create_symlink(second.slavePath(), port);
    ASSERT_TRUE(RunUntil([&] { return !session.flags().Test(LinkFlag::Connected); }, 15'000));
    EXPECT_TRUE(RunUntil(
        [&] {
            if (second.Requested(0x02)) second.Reply(0x02, {3, 1, 'A'});
            return session.flags().Test(LinkFlag::Connected);
        },
        15'000))
        << "the ECU on the reopened port is heard";
    std::filesystem::remove_all(folder);
}

// Inside a message box the port takes in what arrives without telling of it. Bytes taken in after the receive
// timer's last look, just before the box closes, are read before the arrival's handler returns: no later
// arrival may be needed to bring them out.
TEST(ReceivePathOnArrival, BytesTakenInDuringAMessageBoxAreReadBeforeTheHandlerReturns) {
    EnsureApplication();
    test::ScriptedLine line;
    line.tellsArrivals = true;
    sim::ManualClock clock;
    test::RecordingView view;
    MessageTexts messages;
    StatusTexts statusTexts;
    LinkSession session(line, clock, view, messages, statusTexts, std::filesystem::path("."));
    platform::LinkTimers timers(session, line);
    session.flags().Set(LinkFlag::SearchIdle);
    session.RequestPortOpen("/dev/ttyUSB0");
    session.SupervisorTick();
    timers.Start();

    view.onMessage = [&] {
        if (view.messages.size() == 1) line.Arrive(BuildEcuFrame(0x03, Bytes{1, 0}));  // not told: inside
    };
    line.Arrive(BuildEcuFrame(0x02, Bytes{2, 2, 'A'}));  // firmware 2.2: the "too old" box opens from the dispatch
    EXPECT_EQ(session.linkState(), link_state::kLockCheck) << "the hardware reply behind the box was taken";
    EXPECT_EQ(session.hardware().major, 1);
    EXPECT_TRUE(line.pieces.empty());
    EXPECT_FALSE(timers.receiveTimerActive());
    timers.Stop();
}

}  // namespace
}  // namespace k42
