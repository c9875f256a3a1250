#pragma once

#include <QMenu>
#include <QMenuBar>
#include <map>

namespace k42::app {

// Command ids of the main window's menu.
namespace command {
inline constexpr int kUpgrade = 32774;
inline constexpr int kManual = 32775;
inline constexpr int kOpen = 32780;
inline constexpr int kSave = 32785;
inline constexpr int kExit = 32786;
inline constexpr int kAbout = 32788;
inline constexpr int kFactoryReset = 32794;
inline constexpr int kChinese = 32797;
inline constexpr int kPasswordSetting = 32802;
inline constexpr int kAdditionalParameters = 32803;
inline constexpr int kManufacturerPassword = 32804;
inline constexpr int kFuelAssist = 32807;
inline constexpr int kCompare = 33001;
inline constexpr int kRestoreBackup = 33002;
inline constexpr int kReport = 33003;
inline constexpr int kLibrary = 33004;
inline constexpr int kFirstLanguage = 33101;
// Beyond the ranges of the commands, the port items and the language items.
inline constexpr int kScope = 34001;
inline constexpr int kTroubleCodes = 34002;
inline constexpr int kDrivesFit = 34003;
}  // namespace command

// The main window's menu (resource 129) as the menu bar shows it: the Port popup (filled by PortMenu), File,
// Language, Advanced, the top-level commands Upgrade, Manual and the oscilloscope, and Help. Every action's
// objectName is its command id.
struct MainMenu {
    QMenu* port = nullptr;
    QMenu* file = nullptr;
    QMenu* language = nullptr;
    QMenu* advanced = nullptr;
    QMenu* help = nullptr;
    std::map<int, QAction*> actions;

    QAction* action(int id) const {
        const auto it = actions.find(id);
        return it == actions.end() ? nullptr : it->second;
    }
    // Removes an item from its popup, as Config.ini and the ECU's replies may ask.
    void Remove(int id);
};

MainMenu BuildMainMenu(QMenuBar* bar);

}  // namespace k42::app
