// The receive path as it runs when bytes arrive: every complete frame taken, in order, whatever the pieces.
#include <utility>

#include "link/link_session_fixture.hpp"

namespace k42::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Joined(std::initializer_list<Bytes> frames) {
    Bytes all;
    for (const Bytes& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

// Each handshake reply is taken only in the state the one before it leads to: one arrival that carries all
// three can only end in the section reads when they are taken in order.
TEST_F(LinkSessionTest, FramesArrivingInOneChunkAreAllTakenInOrder) {
    OpenPort();
    session.SenderTick();
    line.Queue(Joined({BuildEcuFrame(0x02, Bytes{3, 1, 'A'}), BuildEcuFrame(0x03, Bytes{1, 0}),
                       BuildEcuFrame(0x07, Bytes{0})}));
    session.OnBytesArrived();
    EXPECT_EQ(session.linkState(), link_state::kReadRecordA);
    EXPECT_EQ(session.hardware().major, 1);
    EXPECT_TRUE(line.pieces.empty());
}

TEST_F(LinkSessionTest, AnArrivalLargerThanOneReadIsTakenWhole) {
    Handshake();
    ReadEverything();
    Bytes many;
    const Bytes live = BuildEcuFrame(0x10, Bytes(24, 0));
    for (int i = 0; i < 40; ++i)
        many.insert(many.end(), live.begin(), live.end());  // 1120 bytes, beyond the ring
    line.Queue(many);
    const int before = view.liveDataShown;
    session.OnBytesArrived();
    EXPECT_EQ(view.liveDataShown - before, 40);
}

TEST_F(LinkSessionTest, AFrameSplitOverArrivalsIsTakenWhenItsLastByteArrives) {
    const Bytes identity = BuildEcuFrame(0x02, Bytes{3, 1, 'A'});
    for (std::size_t split = 1; split < identity.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        LinkSession fresh(line, clock, view, workingDirectory);
        fresh.RequestPortOpen("/dev/ttyUSB0");
        fresh.SupervisorTick();
        line.Queue(Bytes(identity.begin(), identity.begin() + static_cast<std::ptrdiff_t>(split)));
        fresh.OnBytesArrived();
        EXPECT_FALSE(fresh.flags().Test(LinkFlag::Connected));
        EXPECT_EQ(fresh.linkState(), link_state::kIdentify);
        line.Queue(Bytes(identity.begin() + static_cast<std::ptrdiff_t>(split), identity.end()));
        fresh.OnBytesArrived();
        EXPECT_TRUE(fresh.flags().Test(LinkFlag::Connected));
        EXPECT_EQ(fresh.linkState(), link_state::kHardwareVersion);
    }
}

// While a frame is coming the port may sleep through the rest of it; once nothing of a frame is held, no byte
// is known to be on its way, and the port is watched for the next frame's first byte.
TEST_F(LinkSessionTest, ThePortWaitsForTheRestOfAFrameAndWatchesOnceNoneIsHeld) {
    OpenPort();
    session.SenderTick();
    const Bytes identity = BuildEcuFrame(0x02, Bytes{3, 1, 'A'});  // 7 bytes
    const auto at = [&](std::ptrdiff_t i) { return identity.begin() + i; };
    for (const Bytes& piece : {Bytes(at(0), at(1)), Bytes(at(1), at(2)), Bytes(at(2), at(7))}) {
        line.Queue(piece);
        session.OnBytesArrived();
    }
    EXPECT_TRUE(session.flags().Test(LinkFlag::Connected));
    EXPECT_EQ(line.awaited, (std::vector<std::size_t>{3, 5, 1}));
}

// The firmware question is opened by the dispatch of the identity; the window takes the bytes that arrive
// while it is open (its receive timer runs nested), so the frames behind it are handled before it closes.
TEST_F(LinkSessionTest, AnArrivalInsideANestedMessageBoxIsHandled) {
    OpenPort();
    session.SenderTick();
    std::uint8_t stateSeenInsideTheBox = 0;
    bool boxOpened = false;
    view.onMessage = [&] {
        if (std::exchange(boxOpened, true)) return;
        line.Queue(BuildEcuFrame(0x03, Bytes{1, 0}));
        session.OnBytesArrived();
        stateSeenInsideTheBox = session.linkState();
    };
    line.Queue(BuildEcuFrame(0x02, Bytes{2, 2, 'A'}));  // firmware 2.2: "controller firmware too old"
    session.OnBytesArrived();
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages[0].text, "控制器版本过旧");
    EXPECT_EQ(stateSeenInsideTheBox, link_state::kLockCheck);
    EXPECT_EQ(session.hardware().major, 1);
}

// Two frames in one arrival, the first opening a message box in whose nested loop the arrival handler runs
// again: the second frame is taken once, by whichever run comes to it first, and nothing is taken twice.
TEST_F(LinkSessionTest, FramesBehindAMessageBoxAreTakenOnceAndInOrder) {
    OpenPort();
    session.SenderTick();
    int nestedRuns = 0;
    view.onMessage = [&] {
        if (nestedRuns++ == 0) session.OnBytesArrived();
    };
    line.Queue(Joined({BuildEcuFrame(0x02, Bytes{2, 2, 'A'}), BuildEcuFrame(0x03, Bytes{1, 0}),
                       BuildEcuFrame(0x03, Bytes{9, 9})}));
    session.OnBytesArrived();
    EXPECT_EQ(session.linkState(), link_state::kLockCheck);
    EXPECT_EQ(session.hardware().major, 1)
        << "the second hardware reply came in the wrong state and is ignored";
}

TEST_F(LinkSessionTest, NothingIsReadWhileThePortIsClosed) {
    line.Queue(BuildEcuFrame(0x02, Bytes{3, 1, 'A'}));
    session.OnBytesArrived();
    EXPECT_EQ(line.pieces.size(), 1u);
    EXPECT_FALSE(session.flags().Test(LinkFlag::Connected));
}

}  // namespace
}  // namespace k42::test
