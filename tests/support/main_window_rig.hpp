#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cr8_dlg.hpp"
#include "link/clock.hpp"
#include "sim/simulated_port_bus.hpp"

namespace k42::test {

// The main window on simulated ports: the ports it lists, the updater it starts, the folders it opens and the
// files its dialogs choose are the rig's, and recorded. A fixture derives from it and resets the window
// before the devices it added to the bus go.
struct MainWindowRig {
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
        return platform;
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

    SystemClock clock;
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
};

}  // namespace k42::test
