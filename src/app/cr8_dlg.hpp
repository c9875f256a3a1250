#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialog_compare.hpp"
#include "app/ecu_search.hpp"
#include "app/language_tables.hpp"
#include "app/main_menu.hpp"
#include "files/live_recording.hpp"
#include "files/manufacturer_password.hpp"
#include "files/settings_files.hpp"
#include "files/ui_texts.hpp"
#include "link/link_driver.hpp"
#include "link/link_session.hpp"
#include "model/display_units.hpp"
#include "scope/scope_texts.hpp"

class QLabel;
class QMenuBar;
class QStatusBar;
class QTabWidget;

namespace k42::pages {
class DialogPara;
class DialogMap;
class DialogFix;
class DialogCalib;
}  // namespace k42::pages

namespace k42::scope {
class DialogScope;
}  // namespace k42::scope

namespace k42::app {

class LinkDialogs;
class LinkPagesPresenter;
class LinkStatusPresenter;
class UpdaterHandOver;
class WindowFiles;
class WindowLanguages;
class WindowPasswords;
class DrivesView;
class EcuSearch;
class LibraryWindow;
class LivePanel;
class ObdSession;
class PortMenu;

// What the main window takes from the machine it runs on. Tests hand in simulated ports and record what would
// have been started, and may run the window in simulated time (a simulated clock and link driver).
struct MainWindowPlatform {
    SerialLineFactory& lines;  // the link's own line and each search's line
    Clock& clock;              // read by the link, and by the search and OBD threads too
    std::function<std::vector<std::string>()> listPorts;
    // Starts the firmware updater for the port (and a firmware file name, possibly empty) and waits for it.
    std::function<void(const std::string& port, const std::string& firmwareFile)> runUpdater;
    // Opens a folder or a page (the manual) the way the desktop opens it.
    std::function<void(const std::filesystem::path& folder)> openFolder;
    // The standard file dialogs for configuration files, starting in the folder; nothing when cancelled.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)> chooseSaveFile;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)> chooseOpenFile;
    std::filesystem::path workingDirectory;
    // The per-user store of the installer code; nullptr: the user's settings
    // (platform::InstallerCodeSettings).
    InstallerCodeStore* codeStore = nullptr;
    // Asks the running updater to close (it asks the fitter first while it flashes).
    std::function<void()> closeUpdater = nullptr;
    // The OBD adapter's lines (38400 baud); nullptr: the lines above.
    SerialLineFactory* obdLines = nullptr;
    // The file the job report is written to, suggested by name; nullptr: the programs' save dialog.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& suggested)>
        chooseReportFile = nullptr;
    // What runs the link's ticks for the session on the window's line; nullptr: the window's timers
    // (platform::LinkTimers).
    std::function<std::unique_ptr<LinkDriver>(LinkSession& session, SerialLine& line)> linkDriver = nullptr;
};

// The configurator's main window: four tab pages, the live panel, the status bar, the menus, and the link to
// the ECU driven by the window's timers. The link's three views are its parts: LinkPagesPresenter,
// LinkStatusPresenter and LinkDialogs.
//
// Thread: the UI thread. The ECU search runs on a thread of its own and reaches the window only through
// queued calls, as its EcuSearchHost.
class CR8Dlg : public QDialog, public EcuSearchHost {
    Q_OBJECT
  public:
    static constexpr int kTabControlId = 1000;

    explicit CR8Dlg(MainWindowPlatform platform, QWidget* parent = nullptr);
    ~CR8Dlg() override;

    LinkSession& session() { return *session_; }
    const MainMenu& mainMenu() const { return menu_; }
    PortMenu& portMenu() { return *portMenu_; }
    LivePanel& livePanel() { return *livePanel_; }
    QTabWidget& tabs() { return *tabs_; }
    const DevDat& devDat() const { return devDat_; }
    const FeatureFlags& featureFlags() const { return featureFlags_; }
    QString statusPane(int pane) const;
    // The serial adapter holds received bytes latencyMs long and K42 could not lower that: said in the status
    // bar for a while, over the panes.
    void ShowSlowAdapter(int latencyMs);
    bool searchWaitDialogShown() const;
    ObdSession& obdSession() { return *obd_; }

    // Menu commands.
    void OnAutoSearch();
    void OnDisconnect();
    void OnPortChosen(const QString& name);
    void OnFactoryReset();
    void OnUpgrade();
    void OnManual();
    // Opens the oscilloscope beside the window (created at the first call; it then listens to every live
    // reply until the program ends).
    void OnScope();
    scope::DialogScope* scopeDialog() { return scopeDialog_; }
    // Opens the view that fits the MAP from recorded drives (from the menu or the oscilloscope).
    void OnDrivesFit();
    DrivesView* drivesView() const;
    void OnAbout();
    // The configuration files: Save, Open, Compare, Restore backup, and working without an ECU.
    WindowFiles& files() { return *files_; }
    DialogCompare* compareDialog() const;
    // Opens a configuration file offline while no ECU answers (the command line's file, the library).
    bool OpenOffline(const std::filesystem::path& path);
    // File > Library: the configuration library's window (one at a time).
    void OnLibrary();
    LibraryWindow* libraryWindow() const;
    // The job report as a PDF, after the fitter chose its checks and its file.
    void OnReport();
    void RefreshPortMenu();

    WindowLanguages& languages() { return *languages_; }
    const LanguageTables& languageTables() const { return tables_; }
    // The type list of the configuration files' dialogs, in the current language.
    QStringList configFileFilters() const;
    const MessageTexts& messageTexts() const { return messages_; }
    const QString& toolkitLocale() const;

    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons);

    // The search threads' requests, carried out here: Dev.dat is rewritten with both lines.
    void CloseSearchWaitDialog() override;
    void RunUpdater(const std::string& port, const std::string& firmwareFile) override;
    void RememberEcuPort(const std::string& deviceName) override;
    void TellSearchFinding(const LinkNotice& notice) override;
    void RememberObdPort(const std::string& deviceName);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override {}
    void accept() override {}

  private:
    std::optional<RecordedConfiguration> ConfigurationInEffect() const;
    std::optional<RecordedObd> RecordableObdValues() const;
    void BuildWindow();
    void ConnectMenu();
    void ApplyFeatureFlags();
    bool CommandMayUseConnection() const;
    void EndSearchWait();
    void Shutdown();
    void ApplyScopeTexts();
    void WriteDevDat();
    // Working offline: the title, the status bar, and the parts that need an ECU, disabled with the reason.
    void ApplyOfflineState();
    // After a language switch: held values are not read again, so the pages set up anew show them at once.
    void ShowHeldWorkAgain();
    CompareTexts CompareTextsNow() const;
    QString FieldLabel(const units::ParameterField& field) const;
    void ApplyNamedTexts();

    MainWindowPlatform platform_;
    MessageTexts messages_;
    StatusTexts statusTexts_;
    std::unique_ptr<SerialLine> line_;
    std::unique_ptr<LinkPagesPresenter> pagesView_;
    std::unique_ptr<LinkStatusPresenter> statusView_;
    std::unique_ptr<LinkDialogs> dialogs_;
    std::unique_ptr<LinkSession> session_;
    std::unique_ptr<LinkDriver> timers_;
    QTimer portMenuTimer_;
    std::unique_ptr<EcuSearch> search_;
    std::unique_ptr<UpdaterHandOver> updater_;
    std::unique_ptr<WindowPasswords> passwords_;
    std::unique_ptr<WindowLanguages> languages_;
    std::unique_ptr<WindowFiles> files_;

    MainMenu menu_;
    QMenuBar* menuBar_ = nullptr;
    LanguageTables tables_;
    PortMenu* portMenu_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    pages::DialogPara* paraPage_ = nullptr;
    pages::DialogMap* mapPage_ = nullptr;
    pages::DialogFix* fixPage_ = nullptr;
    pages::DialogCalib* calibPage_ = nullptr;
    std::unique_ptr<ObdSession> obd_;
    LivePanel* livePanel_ = nullptr;
    scope::DialogScope* scopeDialog_ = nullptr;
    scope::ScopeTexts scopeTexts_;
    QStatusBar* statusBar_ = nullptr;
    QLabel* panes_[3] = {};
    QPointer<DrivesView> drivesView_;
    QPointer<LibraryWindow> libraryWindow_;

    DevDat devDat_;
    bool devDatFailureReported_ = false;  // once a run: every search would repeat it
    FeatureFlags featureFlags_;
    int twipsPerPixelX_ = 15;
    int twipsPerPixelY_ = 15;
    bool shutDown_ = false;
};

}  // namespace k42::app
