// The configurator's receive path on a real serial port (a pseudo-terminal), in real time, with each line
// class the programs use (ours on POSIX, QSerialPort's on Windows): bytes are taken when the port tells of
// them, also inside a message box the dispatch opened, after the far end hung up, and when a reply comes in
// slow pieces.
#include "platform/link_timers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <utility>

#include "link/ecu_frame.hpp"
#include "link/link_session.hpp"
#include "platform/posix_serial_line.hpp"
#include "platform/qt_serial_line.hpp"
#include "sim/manual_clock.hpp"
#include "support/ecu_terminal.hpp"
#include "support/recording_view.hpp"
#include "support/scripted_line.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::EcuTerminal;
using test::RunUntil;

template <class Line>
class ReceivePathOnAPort : public testing::Test {
  protected:
    ReceivePathOnAPort() { test::EnsureCoreApplication(); }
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
    Line line;
    LinkSession session{line, clock, view, std::filesystem::path(".")};
    platform::LinkTimers timers{session, line};
};

using Lines = testing::Types<platform::PosixSerialLine, platform::QtSerialLine>;
class LineNames {
  public:
    template <class Line>
    static std::string GetName(int) {
        return std::is_same_v<Line, platform::PosixSerialLine> ? "PosixSerialLine" : "QtSerialLine";
    }
};
TYPED_TEST_SUITE(ReceivePathOnAPort, Lines, LineNames);

TYPED_TEST(ReceivePathOnAPort, AnArrivalInsideAMessageBoxOpenedByTheDispatchIsHandled) {
    EcuTerminal ecu;
    ASSERT_FALSE(ecu.slavePath().empty());
    this->Connect(ecu.slavePath());
    ASSERT_TRUE(RunUntil([&] { return ecu.Requested(0x02); }));
    EXPECT_FALSE(this->timers.receiveTimerActive()) << "nothing looks at the port while no bytes arrive";

    bool boxOpened = false, handledInsideTheBox = false;
    this->view.onMessage = [&] {
        if (std::exchange(boxOpened, true)) return;
        // The port tells of no arrival while this box's caller, the arrival handler, has not returned.
        ecu.Reply(0x03, {1, 0});
        handledInsideTheBox = RunUntil([&] { return this->session.linkState() == link_state::kLockCheck; });
    };
    ecu.Reply(0x02, {2, 2, 'A'});  // firmware 2.2: the "too old" message box opens from the dispatch
    ASSERT_TRUE(RunUntil([&] { return this->view.messages.size() >= 2; }));
    EXPECT_EQ(this->view.messages[0].text, "控制器版本过旧");
    EXPECT_TRUE(handledInsideTheBox);
    EXPECT_EQ(this->session.hardware().major, 1);
    EXPECT_FALSE(this->timers.receiveTimerActive())
        << "the receive timer stops once the arrival handler has returned";
}

TYPED_TEST(ReceivePathOnAPort, AfterAHangUpTheReopenedPortIsReadWhenBytesArrive) {
    const test::TempFolder folder("k42-hangup");
    const auto port = folder / "ecu";
    auto first = std::make_unique<EcuTerminal>();
    std::filesystem::create_symlink(first->slavePath(), port);
    this->Connect(port.string());
    ASSERT_TRUE(RunUntil([&] {
        if (first->Requested(0x02)) first->Reply(0x02, {3, 1, 'A'});
        return this->session.flags().Test(LinkFlag::Connected);
    }));

    // The adapter is pulled: the line closes itself, and a new one is plugged in under the same name.
    first->HangUp();
    ASSERT_TRUE(RunUntil([&] { return !this->line.IsOpen(); }));
    EcuTerminal second;
    std::filesystem::remove(port);
    std::filesystem::create_symlink(second.slavePath(), port);
    ASSERT_TRUE(RunUntil([&] { return !this->session.flags().Test(LinkFlag::Connected); }, 15'000));
    EXPECT_TRUE(RunUntil(
        [&] {
            if (second.Requested(0x02)) second.Reply(0x02, {3, 1, 'A'});
            return this->session.flags().Test(LinkFlag::Connected);
        },
        15'000))
        << "the ECU on the reopened port is heard";
}

// An ECU that pauses inside its reply (100 to 500 ms between pieces), after line noise: every byte is read,
// and the frame is taken once its last piece is there.
TYPED_TEST(ReceivePathOnAPort, AReplyInSlowPiecesAfterNoiseIsTaken) {
    EcuTerminal ecu;
    this->Connect(ecu.slavePath());
    ASSERT_TRUE(RunUntil([&] { return ecu.Requested(0x02); }));
    const Bytes reply = BuildEcuFrame(0x02, Bytes{3, 1, 'A'});
    const std::vector<std::pair<Bytes, int>> pieces = {
        {{0x00, 0x17, 0xFD}, 100},   {{reply[0]}, 300},
        {{reply[1], reply[2]}, 500}, {Bytes(reply.begin() + 3, reply.end() - 1), 200},
        {{reply.back()}, 0},
    };
    for (const auto& [piece, pauseMs] : pieces) {
        ASSERT_TRUE(ecu.Write(piece));
        test::RunFor(pauseMs);
    }
    EXPECT_TRUE(RunUntil([&] { return this->session.firmware().major == 3; }));
    EXPECT_EQ(this->session.firmware().minor, 1);
    EXPECT_EQ(this->session.firmware().letter, 'A');
}

TEST(ReceivePathOnArrival, BytesTakenInDuringAMessageBoxAreReadBeforeTheHandlerReturns) {
    test::EnsureCoreApplication();
    test::ScriptedLine line;
    line.tellsArrivals = true;
    sim::ManualClock clock;
    test::RecordingView view;
    MessageTexts messages;
    LinkSession session(line, clock, view, std::filesystem::path("."));
    platform::LinkTimers timers(session, line);
    session.flags().Set(LinkFlag::SearchIdle);
    session.RequestPortOpen("/dev/ttyUSB0");
    session.SupervisorTick();
    timers.Start();

    view.onMessage = [&] {
        if (view.messages.size() == 1) line.Arrive(BuildEcuFrame(0x03, Bytes{1, 0}));  // not told: inside
    };
    line.Arrive(
        BuildEcuFrame(0x02, Bytes{2, 2, 'A'}));  // firmware 2.2: the "too old" box opens from the dispatch
    EXPECT_EQ(session.linkState(), link_state::kLockCheck) << "the hardware reply behind the box was taken";
    EXPECT_EQ(session.hardware().major, 1);
    EXPECT_TRUE(line.pieces.empty());
    EXPECT_FALSE(timers.receiveTimerActive());
    timers.Stop();
}

}  // namespace
}  // namespace k42
