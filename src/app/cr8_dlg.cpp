/*
 * Builds and runs the main window: it creates the link session, its views, the ECU search, the
 * file handling and the tab pages, and connects them with references and callbacks. The views
 * exist before the session that reports to them and are attached to widgets once these are built,
 * so the order in the constructor matters. A link driver ticks the session, while menu handlers
 * steer the connection by changing the session's flags and closing or requesting a port. Closing
 * the window and destroying it both go through one shutdown, which stops the ticks before the port
 * is closed.
 */
#include "app/cr8_dlg.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/dialog_about.hpp"
#include "app/dialog_password.hpp"
#include "app/dialog_units.hpp"
#include "app/ecu_search.hpp"
#include "app/link_dialogs.hpp"
#include "app/link_pages_presenter.hpp"
#include "app/link_status_presenter.hpp"
#include "app/live_panel.hpp"
#include "app/manual_page.hpp"
#include "app/obd_session.hpp"
#include "app/port_menu.hpp"
#include "app/status_panes.hpp"
#include "app/updater_hand_over.hpp"
#include "app/window_files.hpp"
#include "app/window_languages.hpp"
#include "app/window_passwords.hpp"
#include "calib/obd_recording.hpp"
#include "files/config_file.hpp"
#include "icon/program_icon.hpp"
#include "link/config_load.hpp"
#include "link/port_search.hpp"
#include "look/file_choice.hpp"
#include "look/window_fit.hpp"
#include "pages/dialog_calib.hpp"
#include "pages/dialog_fix.hpp"
#include "pages/dialog_map.hpp"
#include "pages/dialog_para.hpp"
#include "platform/link_timers.hpp"
#include "scope/dialog_scope.hpp"

namespace k42::app {

namespace {

// Two looks a second, so a port plugged in while the window is open appears in the menu within
// about half a second.
constexpr int kPortMenuRefreshMs = 500;
// Sizes in dialog units, turned into pixels in BuildWindow. Across, 573 less the two margins of 7
// and the 413 of the tabs leaves 146 for the live panel and the gap before it. Down, 347 plus both
// margins is 361, which fits into 369.
constexpr int kTemplateWidthDu = 573;
constexpr int kTemplateHeightDu = 369;
constexpr int kTabWidthDu = 413;
constexpr int kTabHeightDu = 347;
// Long enough to be read through at the bench, short enough not to hide the link's state for long.
constexpr int kSlowAdapterShownMs = 30000;

// The texts of the link and the language tables are UTF-8 in std::string, which fromStdString
// decodes, so Chinese captions survive the change to QString.
QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace

// The line is created from platform_, not from the parameter, which has been moved from by then.
// This relies on platform_ being declared before line_ in the class, as members are initialised in
// order of declaration.
CR8Dlg::CR8Dlg(MainWindowPlatform platform, QWidget* parent)
    : QDialog(parent), platform_(std::move(platform)), line_(platform_.lines.CreateLine()) {
    // The three views come first because the session is given references to them. Their widgets do
    // not exist yet: BuildWindow attaches those later, so nothing may drive the session before
    // that.
    pagesView_ = std::make_unique<LinkPagesPresenter>(menu_);
    statusView_ = std::make_unique<LinkStatusPresenter>(statusTexts_, messages_, tables_);
    dialogs_ = std::make_unique<LinkDialogs>(*this, messages_, tables_);
    session_ = std::make_unique<LinkSession>(
        *line_, platform_.clock, LinkViews{*pagesView_, *statusView_, *dialogs_}, platform_.workingDirectory);
    // A driver handed in by the platform replaces the window's own timers, which lets the link run
    // in simulated time. Either way timers_ is declared after session_ and line_, so it is
    // destroyed before the two objects it works on.
    if (platform_.linkDriver)
        timers_ = platform_.linkDriver(*session_, *line_);
    else
        timers_ = std::make_unique<platform::LinkTimers>(*session_, *line_, this);
    search_ = std::make_unique<EcuSearch>(*this, *this, platform_.lines, platform_.clock, *session_);
    passwords_ = std::make_unique<WindowPasswords>(
        *this, *session_, menu_, tables_, messages_,
        [this](const std::string& text, const std::string& caption) {
            ShowMessage(text, caption, MessageIcon::Information, MessageButtons::Ok);
        });
    updater_ = std::make_unique<UpdaterHandOver>(*this, *timers_, *session_, *statusView_,
                                                 platform_.runUpdater, platform_.closeUpdater);
    // The dialogs need the password and updater parts, and these in turn need the session that was
    // built with the dialogs. The circle is closed here, once all of them exist.
    dialogs_->Attach(*passwords_, *updater_);
    // The hooks capture only this and look the members up when called, so they may name parts that
    // are created further down. They must not outlive the window.
    WindowFilesHooks fileHooks;
    fileHooks.showMessage = [this](const std::string& text, const std::string& caption, MessageIcon icon,
                                   MessageButtons buttons) {
        return ShowMessage(text, caption, icon, buttons);
    };
    fileHooks.downloadStarted = [this] {
        timers_->FollowPeriods();
        dialogs_->ShowLoadWaitDialog();
    };
    fileHooks.compareTexts = [this] { return CompareTextsNow(); };
    fileHooks.offlineChanged = [this] { ApplyOfflineState(); };
    fileHooks.disconnect = [this] { OnDisconnect(); };
    // obd_ is created in BuildWindow, after this hook is set. Until then the VIN is the empty
    // string.
    fileHooks.vin = [this] { return obd_ ? obd_->vin() : std::string(); };
    files_ =
        std::make_unique<WindowFiles>(*this, *session_, platform_, tables_, messages_, std::move(fileHooks));
    // Set only after files_ exists, since the callback uses it without a test.
    dialogs_->OnHeldWork([this](HeldWorkOffer offer) { files_->OfferHeldWork(offer); });
    // Edits are never dropped with a lost link: they wait for the ECU to come back, or for a file.
    session_->KeepEditsAcrossLostLink(true);

    setObjectName(QStringLiteral("CR8Dlg"));
    setWindowTitle(QStringLiteral("Vantor K42"));
    setWindowIcon(ProgramIcon());
    // This replaces the whole set of flags: the dialog becomes an ordinary top-level window that
    // can be minimised and closed, and no maximise button is asked for because the size is fixed.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // From here on the widgets exist. WindowLanguages below takes them by reference, so it cannot
    // be created earlier.
    BuildWindow();
    languages_ = std::make_unique<WindowLanguages>(
        platform_.workingDirectory, *session_,
        LanguageTargets{*this, menu_, *menuBar_, *portMenu_, *tabs_, *paraPage_, *mapPage_, *fixPage_,
                        *calibPage_, *livePanel_, *obd_},
        WindowTextTables{messages_, statusTexts_, tables_, scopeTexts_},
        LanguageHooks{[this] { ApplyNamedTexts(); }, [this] { ApplyScopeTexts(); },
                      [this](std::string_view key, const QString& own, const FileWriteResult& result) {
                          files_->ReportFileNotWritten(key, own, result);
                      },
                      [this] { ShowHeldWorkAgain(); }});

    // The ports the system lists, the language menu and the texts of the current language, the radio mark
    // on automatic search.
    RefreshPortMenu();
    languages_->BuildLanguageMenu();
    languages_->SetUpPages();
    portMenu_->MarkAutoSearch();

    const QScreen* screen = this->screen();
    const double dpiX = screen ? screen->logicalDotsPerInchX() : 96.0;
    const double dpiY = screen ? screen->logicalDotsPerInchY() : 96.0;
    // A twip is 1/1440 inch. Both divisions work on whole numbers: 96 dpi gives 15 twips a pixel,
    // 120 dpi gives 12, and 110 dpi gives 13 with the rest dropped.
    twipsPerPixelX_ = static_cast<int>(1440 / static_cast<int>(dpiX));
    twipsPerPixelY_ = static_cast<int>(1440 / static_cast<int>(dpiY));

    // Started only now that the views have their pages, panes and live panel, because a tick may
    // report to them.
    timers_->Start();
    connect(&portMenuTimer_, &QTimer::timeout, this, &CR8Dlg::RefreshPortMenu);
    // The second handler of the same timer. The live panel counts the link as up only when it is
    // connected and also synchronised, so a connection whose sections are still being read does
    // not count.
    connect(&portMenuTimer_, &QTimer::timeout, this, [this] {
        livePanel_->TrackLink(session_->flags().Test(LinkFlag::Connected) && session_->synchronised(),
                              platform_.clock.TickMs());
        files_->FollowOfflineChanges();
    });
    portMenuTimer_.start(kPortMenuRefreshMs);

    dialogs_->ShowSearchWaitDialog();

    // Read before the search starts, because the port remembered from an earlier run is one of the
    // inputs to its list of candidates.
    devDat_ = DevDat::Read(platform_.workingDirectory / "Dev.dat");

    std::vector<std::string> listed;
    // The candidates come from the port menu's entries, so RefreshPortMenu must have filled it
    // before this point.
    for (QAction* action : portMenu_->portActions()) listed.push_back(action->text().toStdString());
    search_->Start(SearchCandidates(devDat_.lastEcuPort, listed));
    // With this flag clear, OnAutoSearch treats the search as running and does not start a second
    // one.
    session_->flags().Clear(LinkFlag::SearchIdle);
    session_->SetLinkStatus(LinkStatus::Connecting);

    // The installer code: its mode for the handshake, and the password menu item it takes away.
    passwords_->Start(platform_.codeStore, platform_.workingDirectory);

    // Applied last, when the menu and the pages are complete, since it takes finished items away
    // again.
    featureFlags_ = FeatureFlags::Read(platform_.workingDirectory / "Config.ini");
    ApplyFeatureFlags();
}

CR8Dlg::~CR8Dlg() {
    Shutdown();
}

// Needs session_, statusView_ and pagesView_ to exist. The widgets get this window or one of its
// parts as parent, so Qt deletes them; only obd_ is held by a unique_ptr.
void CR8Dlg::BuildWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(this);
    menuBar_ = bar;
    layout->setMenuBar(bar);
    menu_ = BuildMainMenu(bar);
    portMenu_ = new PortMenu(menu_.port);

    // The template's size in dialog units of the window's font.
    const DialogUnits units(font(), logicalDpiY());
    // Across and down are converted separately because dialog units follow the font's average
    // width and its height. Sizes therefore grow with the font instead of being fixed in pixels.
    const auto duX = [&](int du) { return units.x(du); };
    const auto duY = [&](int du) { return units.y(du); };

    auto* body = new QWidget(this);
    body->setFixedSize(duX(kTemplateWidthDu), duY(kTemplateHeightDu));
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(duX(7), duY(7), duX(7), duY(7));

    tabs_ = new QTabWidget(body);
    // The control's number serves as its object name, so the tab widget can be found as "1000".
    tabs_->setObjectName(QString::number(kTabControlId));
    tabs_->setFixedSize(duX(kTabWidthDu), duY(kTabHeightDu));
    paraPage_ = new pages::DialogPara(*session_, messages_, tabs_);
    mapPage_ = new pages::DialogMap(*session_, messages_, tabs_);
    fixPage_ = new pages::DialogFix(*session_, messages_, tabs_);
    calibPage_ = new pages::DialogCalib(*session_, messages_, tabs_);
    // The smart-calibration and fault-code dialogs are created hidden with the window.
    obd_ = std::make_unique<ObdSession>(
        this, *session_, platform_.obdLines ? *platform_.obdLines : platform_.lines, platform_.clock,
        messages_, platform_.workingDirectory,
        ObdWindowHooks{[this] {
                           // Asked afresh at each call, so the OBD side sees the ports as the menu
                           // lists them at that moment.
                           std::vector<std::string> listed;
                           for (QAction* action : portMenu_->portActions())
                               listed.push_back(action->text().toStdString());
                           return listed;
                       },
                       [this] { return devDat_.lastObdPort; },
                       [this](const std::string& name) { RememberObdPort(name); },
                       [this] {
                           paraPage_->ShowRecordA();
                           paraPage_->ShowRecordD();
                           // Shown, not taken as newly read: smart calibration's undo step stays.
                           mapPage_->ShowTable();
                       },
                       [this] { return files_->BackUpEcuConfiguration(); },
                       [this](const EcuSections& before) {
                           // The sections as they were before the change are paired with the
                           // present working image, so one undo step can bring back tables and
                           // parameters together.
                           mapPage_->history().RecordWithParameters(before, session_->workImage());
                       }});
    // The calibration page is created before obd_, so it cannot get the busy flag in its
    // constructor.
    calibPage_->SetObdBusyFlag(obd_->data().obdBusy);
    connect(calibPage_, &pages::DialogCalib::smartModeRequested, this, [this] { obd_->Start(); });
    connect(calibPage_, &pages::DialogCalib::troubleCodesRequested, this,
            [this] { obd_->StartTroubleCodes(); });
    // Connected here rather than in ConnectMenu; it leads to the same slot as the oscilloscope's
    // request made in OnScope.
    connect(menu_.action(command::kDrivesFit), &QAction::triggered, this, &CR8Dlg::OnDrivesFit);
    tabs_->addTab(paraPage_, QStringLiteral("参数设置"));
    tabs_->addTab(mapPage_, QStringLiteral("MAP图表"));
    tabs_->addTab(fixPage_, QStringLiteral("温度修正"));
    tabs_->addTab(calibPage_, QStringLiteral("自动标定"));
    tabs_->setCurrentIndex(0);
    columns->addWidget(tabs_);

    livePanel_ = new LivePanel(body);
    // The switch on the panel only asks: the session sends the command, and the panel is not
    // changed here.
    connect(livePanel_, &LivePanel::switchClicked, this, [this] {
        // Nothing goes to the ECU while a password dialog waits for the fitter.
        if (!session_->passwordDialogOpen()) session_->SwitchFuel();
    });
    columns->addWidget(livePanel_, 1);
    // On a screen whose free area is smaller than the template (a laptop at a larger scale) the window keeps
    // its layout and scrolls; where it fits, the scroll area is exactly the body and shows no scroll bars.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("bodyScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(false);
    scroller->setWidget(body);
    layout->addWidget(scroller, 1);

    auto* status = new QStatusBar(this);
    statusBar_ = status;
    status->setSizeGripEnabled(false);
    // The panes get the object names pane0 to pane2, matching the indexes that statusPane takes.
    for (int pane = 0; pane < 3; ++pane) {
        panes_[pane] = new QLabel(status);
        panes_[pane]->setObjectName(QStringLiteral("pane%1").arg(pane));
    }
    // Pane 0 takes what the other two leave of the window's width, pane 1 its own fixed width.
    SizeStatusPanes({panes_[0], panes_[1], panes_[2]}, body->width(), body->width());
    status->addWidget(panes_[0]);
    status->addWidget(panes_[1]);
    status->addWidget(panes_[2], 1);
    layout->addWidget(status);
    panes_[0]->setText(Text(statusTexts_.notConnected));
    // Possible only now: the status view needs the three panes and the live panel, all created
    // above.
    statusView_->Attach({panes_[0], panes_[1], panes_[2]}, *livePanel_);
    // The VIN read so far is not taken for the backups of an ECU that may sit in another car.
    statusView_->OnConnectionEnded([this] { obd_->ForgetVin(); });
    pagesView_->Attach(*paraPage_, *mapPage_, *fixPage_, *calibPage_);
    ConnectMenu();  // after the pages: the Advanced commands open the parameter page's dialogs
    // One undo history for the edits of both table pages; an undo on either shows both again.
    fixPage_->SetEditHistory(&mapPage_->history());
    connect(mapPage_, &pages::DialogMap::tablesRestored, fixPage_, &pages::DialogFix::ShowTables);
    connect(fixPage_, &pages::DialogFix::tablesRestored, mapPage_, &pages::DialogMap::ShowTable);
    // An undo step may carry parameters too (smart calibration's speed-signal settings).
    const auto showRecords = [this] {
        paraPage_->ShowRecordA();
        paraPage_->ShowRecordD();
    };
    connect(mapPage_, &pages::DialogMap::tablesRestored, this, showRecords);
    connect(fixPage_, &pages::DialogFix::tablesRestored, this, showRecords);

    // The height is the sum of menu bar, body and status bar, so the scroll area gets exactly the
    // body's height and needs no bars. The size hints are read after the bars have been filled.
    setFixedSize(body->width(), bar->sizeHint().height() + body->height() + status->sizeHint().height());
    setProperty(look::kScrollsToFitProperty, true);
}

// Runs before ApplyFeatureFlags, so the items that Config.ini leaves off are still connected here
// and are removed afterwards.
void CR8Dlg::ConnectMenu() {
    connect(portMenu_, &PortMenu::autoSearchChosen, this, &CR8Dlg::OnAutoSearch);
    connect(portMenu_, &PortMenu::disconnectChosen, this, &CR8Dlg::OnDisconnect);
    connect(portMenu_, &PortMenu::portChosen, this, &CR8Dlg::OnPortChosen);
    connect(menu_.action(command::kExit), &QAction::triggered, this, &QWidget::close);
    connect(menu_.action(command::kFactoryReset), &QAction::triggered, this, &CR8Dlg::OnFactoryReset);
    connect(menu_.action(command::kUpgrade), &QAction::triggered, this, &CR8Dlg::OnUpgrade);
    connect(menu_.action(command::kManual), &QAction::triggered, this, &CR8Dlg::OnManual);
    connect(menu_.action(command::kScope), &QAction::triggered, this, &CR8Dlg::OnScope);
    connect(menu_.action(command::kTroubleCodes), &QAction::triggered, this,
            [this] { obd_->StartTroubleCodes(); });
    connect(menu_.action(command::kAbout), &QAction::triggered, this, &CR8Dlg::OnAbout);
    connect(menu_.action(command::kSave), &QAction::triggered, this, [this] { files_->OnSaveFile(); });
    connect(menu_.action(command::kCompare), &QAction::triggered, this, [this] { files_->OnCompare(); });
    connect(menu_.action(command::kLibrary), &QAction::triggered, this, &CR8Dlg::OnLibrary);
    connect(menu_.action(command::kReport), &QAction::triggered, this, &CR8Dlg::OnReport);
    connect(menu_.action(command::kRestoreBackup), &QAction::triggered, this,
            [this] { files_->OnRestoreBackup(); });
    connect(menu_.action(command::kAdditionalParameters), &QAction::triggered, paraPage_,
            &pages::DialogPara::OpenInjectDialog);
    connect(menu_.action(command::kFuelAssist), &QAction::triggered, paraPage_,
            &pages::DialogPara::OpenFuelAssistDialog);
    // Without a connection the choice takes effect at once from the working image, where any value
    // other than 0 means the table is on. With a connection this handler does nothing.
    connect(paraPage_, &pages::DialogPara::mapTableChosen, this, [this] {
        if (!session_->flags().Test(LinkFlag::Connected))
            pagesView_->ApplyMapTableState(session_->workImage().recordA.Get(RecordA::mapTableEnabled) != 0,
                                           session_->oldFirmware());
    });
    connect(menu_.action(command::kOpen), &QAction::triggered, this, [this] { files_->OnOpenFile(); });
    connect(menu_.action(command::kPasswordSetting), &QAction::triggered, this,
            [this] { passwords_->OnPasswordSetting(); });
    connect(menu_.action(command::kManufacturerPassword), &QAction::triggered, this,
            [this] { passwords_->OnManufacturerPassword(); });
}

// Features that Config.ini does not switch on are taken off the menu and the parameter page.
void CR8Dlg::ApplyFeatureFlags() {
    if (!featureFlags_.injAdd) menu_.Remove(command::kFuelAssist);
    if (!featureFlags_.factCode) menu_.Remove(command::kManufacturerPassword);
    if (!featureFlags_.smartCal) menu_.Remove(command::kTroubleCodes);
    paraPage_->ApplyFeatureFlags(featureFlags_);
    if (featureFlags_.smartCal) calibPage_->ShowSmartModeButton();
}

// The index goes straight into the array, so pane must be 0, 1 or 2.
QString CR8Dlg::statusPane(int pane) const {
    return panes_[pane]->text();
}

// The Chinese text is the fallback when the language tables have no entry of that name. Its %d
// takes the latency, so 16 reads as 16毫秒. A temporary message of QStatusBar covers the panes and
// uncovers them when its time is up.
void CR8Dlg::ShowSlowAdapter(int latencyMs) {
    const QString text = tables_.Named(
        "SlowAdapterText",
        QStringLiteral("串口适配器延迟%d毫秒：通信和固件升级会变慢。请设为1毫秒（见说明书“故障排除”）。"));
    statusBar_->showMessage(Text(FormatNumber(text.toStdString(), latencyMs)), kSlowAdapterShownMs);
}

// Called twice a second on the UI thread, so listPorts must return quickly or the window stutters.
void CR8Dlg::RefreshPortMenu() {
    portMenu_->RefreshPorts(platform_.listPorts());
}

bool CR8Dlg::searchWaitDialogShown() const {
    return dialogs_->searchWaitDialogShown();
}

// The radio mark moves even when a search is already running; everything after the test is for a
// new search only. The session's port is closed before the search starts, so the search does not
// find it held by this window, and a port request still pending from OnPortChosen is cancelled.
void CR8Dlg::OnAutoSearch() {
    portMenu_->MarkAutoSearch();
    if (!session_->flags().Test(LinkFlag::SearchIdle)) return;
    session_->CloseEcuPort();
    dialogs_->ShowSearchWaitDialog();
    session_->flags().Clear(LinkFlag::SearchIdle);
    session_->flags().Clear(LinkFlag::Connected);
    session_->flags().Clear(LinkFlag::ManualPort);
    session_->ClearSectionMask();
    session_->CancelPortOpen();
    std::vector<std::string> listed;
    for (QAction* action : portMenu_->portActions()) listed.push_back(action->text().toStdString());
    search_->Start(SearchCandidates(devDat_.lastEcuPort, listed));
    session_->SetLinkStatus(LinkStatus::Connecting);
}

// The search is over as soon as the fitter disconnects or picks a port: its wait dialog goes with it, also
// when the ECU found is still held at its password question.
void CR8Dlg::EndSearchWait() {
    // Clearing this flag drops a find that has not been acted on, so it does not count after the
    // fitter has decided otherwise.
    session_->flags().Clear(LinkFlag::SearchFound);
    CloseSearchWaitDialog();
}

// Setting SearchIdle is what allows OnAutoSearch to start a new search later. The flags change
// before the pause and the close, so the link already counts as disconnected when the port goes.
// The pause uses the platform's clock and so follows simulated time.
void CR8Dlg::OnDisconnect() {
    portMenu_->MarkDisconnect();
    EndSearchWait();
    session_->flags().Set(LinkFlag::SearchIdle);
    session_->flags().Clear(LinkFlag::Connected);
    session_->flags().Clear(LinkFlag::ManualPort);
    session_->ClearSectionMask();
    platform_.clock.Sleep(100);
    session_->CloseEcuPort();
    session_->SetLinkStatus(LinkStatus::NotConnected);
}

// The old port is closed before the new one is requested. ManualPort records the fitter's choice
// and lets OnUpgrade use this port even if no ECU answers on it. The section mask is cleared
// because sections read from the former ECU say nothing about this one, and the link starts again
// at identification.
void CR8Dlg::OnPortChosen(const QString& name) {
    EndSearchWait();
    session_->CloseEcuPort();
    session_->SetLinkStatus(LinkStatus::NotConnected);
    session_->RequestPortOpen(name.toStdString());
    session_->flags().Clear(LinkFlag::Connected);
    session_->flags().Set(LinkFlag::ManualPort);
    session_->ClearSectionMask();
    session_->SetLinkState(link_state::kIdentify);
}

bool CR8Dlg::CommandMayUseConnection() const {
    return ConnectionFreeForCommand(*session_);
}

// The connection is tested before the question, so the fitter is not asked about a reset that
// could not be sent. Any answer but Yes leaves the ECU as it is.
void CR8Dlg::OnFactoryReset() {
    if (!CommandMayUseConnection()) return;
    const MessageAnswer answer =
        ShowMessage(messages_[18], messages_[19], MessageIcon::Information, MessageButtons::YesNo);
    if (answer != MessageAnswer::Yes) return;
    session_->FactoryReset();
}

// Without a connection the updater still starts on the port where the last search found the ECU's
// bootloader: that ECU's firmware must be written again, and only the updater can do it.
void CR8Dlg::OnUpgrade() {
    const LinkFlags& flags = session_->flags();
    if (session_->passwordDialogOpen()) return;
    // Decided before the port is closed, so the close cannot change the choice. With bootloader
    // port COM5 and no connection, the updater gets COM5; with a connection, the bootloader port
    // is ignored and the current port is used.
    const bool bootloaderWaits = !session_->bootloaderPort().empty() && !flags.Test(LinkFlag::Connected);
    if (!flags.Test(LinkFlag::Connected) && !flags.Test(LinkFlag::ManualPort) && !bootloaderWaits) return;
    session_->CloseEcuPort();
    platform_.clock.Sleep(100);
    // Read after CloseEcuPort, so currentPort must still give the name of the port just closed.
    // The same name is used to request the port again once RunUpdater returns.
    const std::string port = bootloaderWaits ? session_->bootloaderPort() : session_->currentPort();
    // The empty second argument means that no firmware file is named to the updater.
    RunUpdater(port, "");
    session_->RequestPortOpen(port);
}

void CR8Dlg::OnManual() {
    platform_.openFolder(ManualPage(platform_.workingDirectory, toolkitLocale().toStdString()));
}

const QString& CR8Dlg::toolkitLocale() const {
    return languages_->toolkitLocale();
}

QStringList CR8Dlg::configFileFilters() const {
    return {look::FileFilter(tables_.Named("FileFilterConfig", QStringLiteral("K42 configuration files")),
                             QStringLiteral("*.r8d"))};
}

void CR8Dlg::OnAbout() {
    (new DialogAbout(this, platform_.workingDirectory, tables_))->show();
}

DialogCompare* CR8Dlg::compareDialog() const {
    return files_->compareDialog();
}

bool CR8Dlg::OpenOffline(const std::filesystem::path& path) {
    return files_->OpenOffline(path);
}

// Covers both directions, going offline and coming back, and may be called repeatedly. Online the
// reason is an empty string, which clears the tooltips set earlier.
void CR8Dlg::ApplyOfflineState() {
    const bool offline = files_->offlineFile().has_value();
    const QString reason =
        offline ? tables_.Named("OfflineNeedsEcu", QStringLiteral("需要连接控制器：现在离线编辑文件。"))
                : QString();
    livePanel_->setEnabled(!offline);
    livePanel_->setToolTip(reason);
    calibPage_->setEnabled(!offline);
    calibPage_->setToolTip(reason);
    // The page's own tooltip does not show over its tab, so the tab gets the reason as well.
    tabs_->setTabToolTip(tabs_->indexOf(calibPage_), reason);
    // The pointer is tested because an item may be missing: the manufacturer password, for one, is
    // taken off the menu when factCode is not set.
    for (const int id : {command::kFactoryReset, command::kRestoreBackup, command::kPasswordSetting,
                         command::kManufacturerPassword})
        if (QAction* item = menu_.action(id)) {
            item->setEnabled(!offline);
            item->setStatusTip(reason);
            item->setToolTip(reason);
        }
    // offlineFile is dereferenced only when it holds a path; online, an empty text and an empty
    // path are passed instead.
    statusView_->ShowOffline(offline ? files_->OfflineText() : QString(),
                             offline ? *files_->offlineFile() : std::filesystem::path());
    setWindowTitle(offline ? QStringLiteral("Vantor K42 - ") + files_->OfflineText()
                           : QStringLiteral("Vantor K42"));
    // The status keeps its value. It is passed through the session once more so that it is
    // reported after the offline text has changed.
    session_->SetLinkStatus(session_->linkStatus());
}

// Called after a language switch. The offline state is applied even without held work, because the
// reason, the title and the status text must change language too.
void CR8Dlg::ShowHeldWorkAgain() {
    if (session_->heldWork()) {
        pagesView_->ShowRecordA();
        pagesView_->ShowRecordD();
        pagesView_->RefreshReducerGrid();
        pagesView_->RefreshGasGrid();
        mapPage_->ShowTable();
    }
    ApplyOfflineState();
}

// Only this port changes in memory; the OBD port goes back into the file as devDat_ holds it.
void CR8Dlg::RememberEcuPort(const std::string& deviceName) {
    devDat_.lastEcuPort = deviceName;
    WriteDevDat();
}

void CR8Dlg::RememberObdPort(const std::string& deviceName) {
    devDat_.lastObdPort = deviceName;
    WriteDevDat();
}

void CR8Dlg::WriteDevDat() {
    const FileWriteResult written = devDat_.Write(platform_.workingDirectory / "Dev.dat");
    // Only the first failure in a run is reported, and a later success does not reset the flag.
    // The port stays in devDat_ either way, so this run goes on using it even though the next
    // start will not know it.
    if (written || devDatFailureReported_) return;
    devDatFailureReported_ = true;
    files_->ReportFileNotWritten("FileWriteDevDatText",
                                 QStringLiteral("找到的端口无法记入 Dev.dat，下次启动将重新搜索所有端口：%s"),
                                 written);
}

MessageAnswer CR8Dlg::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                                  MessageButtons buttons) {
    return dialogs_->ShowMessage(text, caption, icon, buttons);
}

void CR8Dlg::CloseSearchWaitDialog() {
    dialogs_->CloseSearchWaitDialog();
}

void CR8Dlg::RunUpdater(const std::string& port, const std::string& firmwareFile) {
    updater_->Run(port, firmwareFile);
}

void CR8Dlg::TellSearchFinding(const LinkNotice& notice) {
    dialogs_->Tell(notice);
}

void CR8Dlg::OnScope() {
    // Created once and then kept, so later calls only bring the same window to the front.
    if (!scopeDialog_) {
        // The lambda reads scopeDialog_ when it is called, not now: at this point the pointer is
        // still null because the dialog is built from this very platform.
        scope::ScopePlatform scopePlatform = scope::DesktopScopePlatform(
            platform_.workingDirectory, [this] { return static_cast<QWidget*>(scopeDialog_); });
        scopePlatform.configurationInEffect = [this] { return ConfigurationInEffect(); };
        scopePlatform.obdValues = [this] { return RecordableObdValues(); };
        scopeDialog_ = new scope::DialogScope(std::move(scopePlatform), this);
        connect(scopeDialog_, &scope::DialogScope::fitFromDrivesRequested, this, &CR8Dlg::OnDrivesFit);
        statusView_->FeedScope(scopeDialog_);
        // The texts and channel captions are set before the first show, so the window does not
        // appear without them.
        ApplyScopeTexts();
        scopeDialog_->show();
        // Its first place: beside or over the main window, inside the screen's free area.
        if (const QScreen* area = scopeDialog_->screen())
            look::FitWindowInside(*scopeDialog_, area->availableGeometry());
    }
    scopeDialog_->show();
    scopeDialog_->raise();
    scopeDialog_->activateWindow();
}

// What the ECU holds, as a configuration file would keep it: only once every section has been read.
std::optional<RecordedConfiguration> CR8Dlg::ConfigurationInEffect() const {
    // Before synchronisation the image may hold sections that were not read, and a recording would
    // keep them as if they were the ECU's.
    if (!session_->synchronised()) return std::nullopt;
    const FirmwareVersion& fw = session_->firmware();
    // Encodes the ECU's image, not the working image, so edits not yet in the ECU stay out of the
    // recording.
    const std::vector<std::uint8_t> bytes =
        EncodeConfigFile({fw.major, fw.minor, fw.letter}, session_->ecuImage());
    // The result is an array of fixed size and std::copy does not check its end; a longer file
    // would write past it and a shorter one would leave zeros behind.
    if (bytes.size() != kRecordedConfigurationSize) return std::nullopt;
    RecordedConfiguration configuration{};
    std::copy(bytes.begin(), bytes.end(), configuration.begin());
    return configuration;
}

// The adapter's values while its link runs and answers; stale values would be taken for the engine's state.
std::optional<RecordedObd> CR8Dlg::RecordableObdValues() const {
    if (!obd_ || !obd_->linkRunning()) return std::nullopt;
    // One snapshot serves both the age test and the result, so the values returned are the ones
    // that were tested.
    const ObdValues values = obd_->data().Snapshot();
    if (values.Stale(platform_.clock.TickMs())) return std::nullopt;
    return RecordedObdFrom(values);
}

// The oscilloscope names and colours every value as the live panel does.
void CR8Dlg::ApplyScopeTexts() {
    if (QAction* item = menu_.action(command::kScope)) item->setText(scopeTexts_.command);
    if (!scopeDialog_) return;
    scopeDialog_->SetTexts(scopeTexts_);
    for (std::size_t row = 0; row < kLiveChannelCount; ++row)
        scopeDialog_->SetChannel(ChannelAt(row), livePanel_->ValueCaption(row), LivePanel::ValueColour(row));
}

// Enter and Esc never close the main window.
void CR8Dlg::keyPressEvent(QKeyEvent* event) {
    // QDialog would take Esc as reject and Enter as a click on the default button. Accepting the
    // event also keeps it from going on to a parent.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CR8Dlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The scroll area is looked up by name and tested, so a resize before it exists leaves the
    // panes alone. Where the window is narrower than the body, the two widths passed differ.
    if (auto* scroller = findChild<QScrollArea*>(QStringLiteral("bodyScroller"));
        scroller && scroller->widget())
        SizeStatusPanes({panes_[0], panes_[1], panes_[2]}, width(), scroller->widget()->width());
    statusView_->PanesResized();
}

void CR8Dlg::closeEvent(QCloseEvent* event) {
    // The updater is asked first; if it refuses, the file side is not asked, so the fitter gets no
    // question about a close that will not happen.
    if (!updater_->MayCloseNow() || !files_->MayClose()) {
        event->ignore();
        return;
    }
    Shutdown();
    event->accept();
    // The class overrides reject and accept with empty bodies, so done is called directly to end
    // the dialog and give its result.
    done(QDialog::Rejected);
}

void CR8Dlg::Shutdown() {
    // closeEvent and the destructor both come here, so after a normal close the second call must
    // do nothing.
    if (shutDown_) return;
    shutDown_ = true;
    // Both timers stop before the port closes, so no tick works on a closed port and no refresh
    // runs during the teardown.
    timers_->Stop();
    portMenuTimer_.stop();
    session_->CloseEcuPort();
    // Every open password dialog, nested ones too, is cancelled: its nested loop ends and it gives no code.
    for (QDialog* dialog : findChildren<DialogPassword*>(Qt::FindDirectChildrenOnly)) dialog->reject();
    for (QDialog* dialog : findChildren<DialogPasswordFac*>(Qt::FindDirectChildrenOnly)) dialog->reject();
    obd_->End();
    // Destroyed here, while the window and the session it refers to still exist, rather than left
    // to the order of the members.
    search_.reset();
}

}  // namespace k42::app
