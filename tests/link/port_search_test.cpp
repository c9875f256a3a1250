/*
 * Runs the ECU search against simulated ports and checks what it reports and what it leaves for
 * the link. SearchCandidates orders the port names, and RunEcuSearch probes them on lines from a
 * factory and reports through a SearchView. The outcome also goes into the LinkSession, which acts
 * on it only at its next SupervisorTick; that is why several tests tick after the search. One
 * fixture runs both on a single thread with a manual clock, the other puts the search on its own
 * thread.
 */
#include "link/port_search.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "link/link_session.hpp"
#include "sim/bootloader_simulator.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/greeting_bootloader.hpp"
#include "support/recording_view.hpp"
#include "support/scripted_line.hpp"

namespace k42::test {
namespace {

// A clock whose pauses can act, as another thread would meanwhile.
class HookedClock final : public Clock {
  public:
    std::uint64_t TickMs() const override { return clock.TickMs(); }
    LocalTime Now() const override { return clock.Now(); }
    // Time moves on before the hook runs, so the hook sees the clock as it stands after the pause.
    // The test for an empty hook is needed because calling an empty std::function throws.
    void Sleep(int ms) override {
        clock.Sleep(ms);
        if (onSleep) onSleep();
    }
    sim::ManualClock clock;
    std::function<void()> onSleep;
};

// Keeps every call instead of acting on it. Findings are stored as the worded text, so tests
// compare what a user would read.
class RecordingSearchView final : public SearchView {
  public:
    void CloseSearchWaitDialog() override { ++dialogCloses; }
    void RememberEcuPort(const std::string& name) override { remembered.push_back(name); }
    void TellFinding(const LinkNotice& notice) override {
        warnings.push_back(WordLinkNotice(messages, notice).text);
    }
    void RunUpdater(const std::string& port) override { updaterPorts.push_back(port); }
    void ReportNoAccess(const std::string& port) override { noAccess.push_back(port); }

    int dialogCloses = 0;
    MessageTexts messages;
    std::vector<std::string> remembered, warnings, updaterPorts, noAccess;
};

// The session has a scripted line of its own, apart from the bus the search probes. Names in
// linkLine.openedNames therefore come from the link, and open counts on the bus from the search.
class PortSearch : public testing::Test {
  protected:
    void Search(const std::string& lastEcuPort, const std::vector<std::string>& listed) {
        RunEcuSearch(SearchCandidates(lastEcuPort, listed), bus, clock, session, searchView);
    }

    // Declared before the bus and the session because both are built from it, and members are
    // constructed in this order.
    HookedClock clock;
    sim::SimulatedPortBus bus{clock};
    ScriptedLine linkLine;
    RecordingView view;
    LinkSession session{linkLine, clock, view, "."};
    RecordingSearchView searchView;
    sim::EcuSimulator ecu;
};

TEST_F(PortSearch, LastPortIsTriedFirstAndFoundOnTheFirstProbe) {
    bus.AddSilentPort("/dev/ttyS0");
    bus.AddDevice("/dev/ttyUSB1", ecu);
    // The candidates are /dev/ttyUSB1, /dev/ttyS0, /dev/ttyUSB1. The first one answers, so the
    // search ends before it opens the silent port or comes to the repeated name.
    Search("/dev/ttyUSB1", bus.PortNames());
    EXPECT_EQ(bus.OpenCount("/dev/ttyS0"), 0);
    EXPECT_EQ(ecu.RequestCount(0xFF), 1);
    EXPECT_EQ(searchView.remembered, (std::vector<std::string>{"/dev/ttyUSB1"}));
    EXPECT_TRUE(session.flags().Test(LinkFlag::SearchFound));
    EXPECT_TRUE(session.flags().Test(LinkFlag::SearchIdle));
    EXPECT_EQ(searchView.dialogCloses, 0) << "the link closes the wait dialog once everything is read";
    EXPECT_FALSE(bus.IsHeld("/dev/ttyUSB1")) << "the search hands the port over closed";

    // The search only leaves a request in the session; the link's own line opens the port at this
    // tick.
    session.SupervisorTick();
    EXPECT_EQ(linkLine.openedNames, (std::vector<std::string>{"/dev/ttyUSB1"}));
}

TEST_F(PortSearch, ThreeSilentPortsThenTheNoEcuWarning) {
    for (const char* name : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}) bus.AddSilentPort(name);
    const std::uint64_t start = clock.TickMs();
    Search("", bus.PortNames());
    EXPECT_EQ(clock.TickMs() - start, 3u * 600u) << "three probes 200 ms apart on each port";
    EXPECT_EQ(searchView.dialogCloses, 1);
    EXPECT_TRUE(session.flags().Test(LinkFlag::SearchIdle));
    EXPECT_FALSE(session.flags().Test(LinkFlag::SearchFound));
    EXPECT_EQ(session.noReplyCountdown(), 2);
    // The warning is shown by the link through the session's view, not by the search, so it
    // appears only with this tick.
    session.SupervisorTick();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "没有可连接的燃气ECU！");
}

TEST_F(PortSearch, PortsThatCannotBeOpenedAreSkipped) {
    bus.AddDevice("/dev/ttyUSB1", ecu);
    const std::uint64_t start = clock.TickMs();
    // Neither of the first two names was added to the bus, so opening them fails. The 400 ms
    // measured below belong to /dev/ttyUSB1 alone.
    Search("/dev/ttyGONE", {"/dev/ttyMISSING", "/dev/ttyUSB1"});
    EXPECT_TRUE(session.flags().Test(LinkFlag::SearchFound));
    EXPECT_EQ(clock.TickMs() - start, 400u) << "no time is spent on ports that do not open";
}

TEST_F(PortSearch, DisconnectDuringTheSearchStopsAfterThePortBeingProbed) {
    for (const char* name : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}) bus.AddSilentPort(name);
    // The hook first fires in a pause while /dev/ttyS0 is being probed. Setting SearchIdle there
    // stands for the user's disconnect, and the search heeds it before it opens the next port.
    clock.onSleep = [&] { session.flags().Set(LinkFlag::SearchIdle); };
    Search("", bus.PortNames());
    EXPECT_EQ(bus.OpenCount("/dev/ttyS0"), 1);
    EXPECT_EQ(bus.OpenCount("/dev/ttyS1"), 0);
    EXPECT_EQ(searchView.dialogCloses, 1);
    // A search that was stopped leaves the same countdown as one that found nothing.
    EXPECT_EQ(session.noReplyCountdown(), 2);
}

TEST_F(PortSearch, BootloaderAnsweringStartsTheUpdaterAndThenConnects) {
    GreetingBootloader bootloader;
    bus.AddSilentPort("/dev/ttyS0");
    bus.AddDevice("/dev/ttyUSB0", bootloader);
    Search("", bus.PortNames());
    EXPECT_EQ(searchView.remembered, (std::vector<std::string>{"/dev/ttyUSB0"}));
    EXPECT_EQ(searchView.warnings, (std::vector<std::string>{"ECU固件已损坏，请重新下载！"}));
    EXPECT_EQ(searchView.updaterPorts, (std::vector<std::string>{"/dev/ttyUSB0"}));
    EXPECT_EQ(searchView.dialogCloses, 1);
    EXPECT_TRUE(session.flags().Test(LinkFlag::SearchIdle));
    // A bootloader does not count as a found ECU, yet its port is remembered and handed over, so
    // the tick below opens it.
    EXPECT_FALSE(session.flags().Test(LinkFlag::SearchFound));
    session.SupervisorTick();
    EXPECT_EQ(linkLine.openedNames, (std::vector<std::string>{"/dev/ttyUSB0"}));
}

// The simulated ECU's bootloader answers the search's probe as a real one does, whether or not it also
// announces itself on its own while it waits.
TEST_F(PortSearch, SimulatedBootloaderIsRecognisedByTheProbe) {
    // Held by pointer so that each simulator keeps its address when the vector grows; the bus is
    // given a reference to it.
    std::vector<std::unique_ptr<sim::BootloaderSimulator>> bootloaders;
    for (const int announceMs : {500, 0}) {
        sim::BootloaderSimulatorOptions options;
        options.startInBootloader = true;
        options.announceIntervalMs = announceMs;
        bootloaders.push_back(std::make_unique<sim::BootloaderSimulator>(options));
        const std::string name = "/dev/ttyBOOT" + std::to_string(announceMs);
        bus.AddDevice(name, *bootloaders.back());
        auto line = bus.CreateLine();
        EXPECT_EQ(ProbePort(*line, clock, name), ProbeAnswer::Bootloader) << announceMs;
    }
}

TEST(SearchCandidates, LastPortFirstThenTheListedOnes) {
    // The last port is not taken out of the listed ones, so it comes up twice. An empty last port
    // adds no candidate, as the next check shows.
    EXPECT_EQ(SearchCandidates("/dev/ttyUSB1", {"/dev/ttyS0", "/dev/ttyUSB1"}),
              (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyUSB1"}));
    EXPECT_EQ(SearchCandidates("", {"/dev/ttyS0"}), (std::vector<std::string>{"/dev/ttyS0"}));
}

TEST(ProbePort, AnswerOtherThanTheEcusIsNoEcu) {
    ScriptedLine line;
    sim::ManualClock clock;
    line.Queue({0xDA, 0x05, 0x10});  // a frame, but not the probe's answer
    EXPECT_EQ(ProbePort(line, clock, "/dev/ttyS0"), ProbeAnswer::Nothing);
    // A wrong answer does not cut the probing short: all three requests are still written, and the
    // line is closed afterwards.
    EXPECT_EQ(line.writes.size(), 3u);
    EXPECT_FALSE(line.open);
}

// The lines of the bus, except that the named ports exist but refuse this user.
class PortsWithoutRights final : public SerialLineFactory {
  public:
    PortsWithoutRights(SerialLineFactory& bus, std::vector<std::string> denied)
        : bus_(bus), denied_(std::move(denied)) {}
    std::unique_ptr<SerialLine> CreateLine() override {
        class Line final : public SerialLine {
          public:
            Line(std::unique_ptr<SerialLine> inner, const std::vector<std::string>& denied)
                : inner_(std::move(inner)), denied_(denied) {}
            bool Open(const std::string& name) override {
                // Set anew at each Open, so OpenDeniedAccess speaks of the latest attempt only and
                // a refusal does not stick to the next port.
                denied = std::find(denied_.begin(), denied_.end(), name) != denied_.end();
                // A refused name never reaches the inner line, so the bus does not see an attempt
                // to open it.
                return !denied && inner_->Open(name);
            }
            bool OpenDeniedAccess() const override { return denied; }
            void Close() override { inner_->Close(); }
            bool IsOpen() const override { return inner_->IsOpen(); }
            void Write(std::span<const std::uint8_t> bytes) override { inner_->Write(bytes); }
            std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_->Read(buffer); }

          private:
            std::unique_ptr<SerialLine> inner_;
            // Refers to the factory's own list, so the factory must outlive the lines it creates.
            const std::vector<std::string>& denied_;
            bool denied = false;
        };
        return std::make_unique<Line>(bus_.CreateLine(), denied_);
    }

  private:
    SerialLineFactory& bus_;
    std::vector<std::string> denied_;
};

TEST_F(PortSearch, PortWithoutRightsIsReportedAndTheSearchGoesOn) {
    bus.AddSilentPort("/dev/ttyS0");
    bus.AddDevice("/dev/ttyUSB1", ecu);
    PortsWithoutRights lines(bus, {"/dev/ttyS0"});
    // The refusing factory takes the place of the bus, while the names still come from the bus, so
    // the refused port is listed like any other.
    RunEcuSearch(SearchCandidates("", bus.PortNames()), lines, clock, session, searchView);
    EXPECT_EQ(searchView.noAccess, (std::vector<std::string>{"/dev/ttyS0"}));
    EXPECT_EQ(searchView.remembered, (std::vector<std::string>{"/dev/ttyUSB1"}));
    EXPECT_TRUE(session.flags().Test(LinkFlag::SearchFound));
}

// The search on a thread of its own while the link's supervisor ticks on this one, as in the program: the
// session's handover is all they share. Each side has its own clock, as the real clock needs no guarding.
class PortSearchThread : public testing::Test {
  protected:
    void SearchWhileTheLinkTicks(const std::vector<std::string>& candidates) {
        std::atomic<bool> done{false};
        std::thread search([&] {
            RunEcuSearch(candidates, bus, searchClock, session, searchView);
            // Set last, so the loop below keeps ticking until the search has handed over its whole
            // outcome.
            done = true;
        });
        while (!done) {
            session.SupervisorTick();
            std::this_thread::yield();
        }
        // Joined before the tests read searchView, which the search thread writes without a lock.
        // Destroying a thread that is still joinable would end the program.
        search.join();
        // The handover may come after the loop's last tick, so the link needs at least one more to
        // act on it. The further ticks would expose a port opened twice or a warning shown twice.
        for (int tick = 0; tick < 3; ++tick) session.SupervisorTick();
    }

    sim::ManualClock searchClock;
    sim::SimulatedPortBus bus{searchClock};
    sim::ManualClock linkClock;
    ScriptedLine linkLine;
    RecordingView view;
    LinkSession session{linkLine, linkClock, view, "."};
    RecordingSearchView searchView;
    sim::EcuSimulator ecu;
};

TEST_F(PortSearchThread, FoundPortIsOpenedOnceByTheTickingLink) {
    bus.AddSilentPort("/dev/ttyS0");
    bus.AddDevice("/dev/ttyUSB1", ecu);
    SearchWhileTheLinkTicks({"/dev/ttyS0", "/dev/ttyUSB1"});
    EXPECT_TRUE(session.flags().Test(LinkFlag::SearchFound));
    // One entry only, however the ticks fell between the steps of the search: the request is used
    // up by the tick that opens the port.
    EXPECT_EQ(linkLine.openedNames, (std::vector<std::string>{"/dev/ttyUSB1"}));
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(PortSearchThread, SilentPortsEndInOneNoEcuWarningFromTheTickingLink) {
    for (const char* name : {"/dev/ttyS0", "/dev/ttyS1"}) bus.AddSilentPort(name);
    SearchWhileTheLinkTicks(bus.PortNames());
    EXPECT_FALSE(session.flags().Test(LinkFlag::SearchFound));
    EXPECT_TRUE(linkLine.openedNames.empty());
    // Must stop the test here if it fails, since the next line reads the first message.
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, "没有可连接的燃气ECU！");
}

}  // namespace
}  // namespace k42::test
