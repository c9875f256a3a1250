#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cr8_dlg.hpp"
#include "link/clock.hpp"
#include "sim/manual_clock.hpp"
#include "sim/simulated_port_bus.hpp"
#include "sim/simulated_timers.hpp"
#include "support/qt_application.hpp"

namespace k42::test {

// How the rig's window passes time.
enum class RigTime {
    Real,  // the system clock and the window's own timers
    // A simulated clock (the bus, the link, the search and OBD threads) and the link's ticks in simulated
    // time: WaitFor and Wait pass it as fast as the window keeps up; any other event loop (a message box's,
    // QTest::qWait) passes it at the pace of real time, so the link lives on there as with real timers.
    Simulated,
};

// The main window on simulated ports: the ports it lists, the updater it starts, the folders it opens and the
// files its dialogs choose are the rig's, and recorded. A fixture derives from it and resets the window
// before the devices it added to the bus go.
struct MainWindowRig {
    explicit MainWindowRig(RigTime time = RigTime::Real)
        : clock(time == RigTime::Simulated ? static_cast<Clock&>(simulatedClock) : systemClock),
          simulated_(time == RigTime::Simulated) {
        TestApplication();
        if (!simulated_) return;
        simulatedClock.DriveFromThisThread();
        realPace_.start();
        paceTimer_.setTimerType(Qt::PreciseTimer);
        // Like an overdue timer that fires once, a late pace tick (the event loop was busy) does not catch up
        // on every millisecond it missed. Without a window (one being closed waits for its search's last
        // probe) nothing keeps pace with the clock but the threads that wait on it.
        QObject::connect(&paceTimer_, &QTimer::timeout, [this] {
            const qint64 realMs = std::min<qint64>(realPace_.restart(), kPaceCatchUpMs);
            const qint64 simulatedMs = realMs * (window ? 1 : kWindowlessPace);
            for (qint64 ms = 0; ms < simulatedMs; ++ms) Step();
        });
        paceTimer_.start(1);
    }
    ~MainWindowRig() { window.reset(); }

    app::MainWindowPlatform Platform(const std::filesystem::path& folder) {
        app::MainWindowPlatform platform{
            bus,
            clock,
            [this] { return listedPorts; },
            [this](const std::string& port, const std::string& file) {
                updaterRuns.push_back(port + "|" + file);
                if (whileUpdaterRuns) whileUpdaterRuns();
            },
            [this](const std::filesystem::path& path) { openedFolders.push_back(path); },
            [this](const std::filesystem::path&) { return chosenFile; },
            [this](const std::filesystem::path&) { return chosenFile; },
            folder,
            codeStore,
        };
        platform.closeUpdater = [this] { ++updaterCloseRequests; };
        platform.chooseReportFile = [this](const std::filesystem::path& suggested) {
            suggestedReport = suggested;
            return chosenFile;
        };
        if (simulated_)
            platform.linkDriver = [this](LinkSession& session,
                                         SerialLine& line) -> std::unique_ptr<LinkDriver> {
                auto* simulatedLine = dynamic_cast<sim::SimulatedSerialLine*>(&line);
                auto timers = simulatedLine ? std::make_unique<sim::SimulatedTimers>(session, simulatedClock,
                                                                                     *simulatedLine)
                                            : std::make_unique<sim::SimulatedTimers>(session, simulatedClock);
                linkTimers_ = timers.get();
                return timers;
            };
        return platform;
    }

    // Runs the window until the condition holds, at most limitMs (real time: QTest::qWaitFor). In simulated
    // time the limit passes a millisecond at a time with the window's events between, as fast as they run;
    // the threads beside the window (the search, the OBD link) run at the machine's pace, so a condition
    // still false then gets the limit in real time as well, at real time's pace.
    bool WaitFor(const std::function<bool()>& condition, int limitMs = 15'000) {
        if (!simulated_) return QTest::qWaitFor(condition, limitMs);
        for (int elapsed = 0; elapsed < limitMs; ++elapsed) {
            PassEvents();
            if (condition()) return true;
            Step();
        }
        return QTest::qWaitFor(condition, limitMs);
    }
    // Lets ms pass with the window running.
    void Wait(int ms) {
        if (!simulated_) return QTest::qWait(ms);
        for (int elapsed = 0; elapsed < ms; ++elapsed) {
            PassEvents();
            Step();
        }
        PassEvents();
    }
    // The window on the working folder, not yet shown.
    app::CR8Dlg& OpenWindow(const std::filesystem::path& folder) {
        window = std::make_unique<app::CR8Dlg>(Platform(folder));
        return *window;
    }
    app::CR8Dlg& ShowWindow(const std::filesystem::path& folder) {
        OpenWindow(folder).show();
        return *window;
    }

    SystemClock systemClock;
    sim::ManualClock simulatedClock;
    Clock& clock;  // one of the two above
    sim::SimulatedPortBus bus{clock};
    std::vector<std::string> listedPorts;
    std::vector<std::string> updaterRuns;  // "port|firmware file"
    std::function<void()> whileUpdaterRuns;
    int updaterCloseRequests = 0;
    std::vector<std::filesystem::path> openedFolders;
    std::optional<std::filesystem::path> chosenFile;  // what the file dialogs answer
    std::filesystem::path suggestedReport;            // where the report's dialog started
    InstallerCodeStore* codeStore = nullptr;          // nullptr: the user's settings
    std::unique_ptr<app::CR8Dlg> window;

  private:
    static void PassEvents() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A simulated millisecond: the window's link ticks, while there is a window.
    void Step() {
        if (window && linkTimers_)
            linkTimers_->Step();
        else
            simulatedClock.Advance(1);
    }

    static constexpr qint64 kPaceCatchUpMs = 5;
    static constexpr int kWindowlessPace = 50;
    bool simulated_;
    sim::SimulatedTimers* linkTimers_ = nullptr;  // the window's, owned by it
    QElapsedTimer realPace_;
    QTimer paceTimer_;
};

}  // namespace k42::test
