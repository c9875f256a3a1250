#pragma once

#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/dialog_compare.hpp"
#include "files/atomic_file.hpp"
#include "files/config_file.hpp"
#include "files/link_words.hpp"
#include "files/ui_texts.hpp"
#include "link/held_work.hpp"

class QWidget;

namespace k42 {
class LinkSession;
}

namespace k42::app {

struct LanguageTables;
struct MainWindowPlatform;

// What the file commands need of the main window around them.
struct WindowFilesHooks {
    std::function<MessageAnswer(const std::string& text, const std::string& caption, MessageIcon icon,
                                MessageButtons buttons)>
        showMessage;
    // A download has started: the link's faster pace and the wait dialog.
    std::function<void()> downloadStarted;
    std::function<CompareTexts()> compareTexts;
    // Working offline began or ended, or its file's change mark changed: the title, the status bar and the
    // commands that need an ECU follow.
    std::function<void()> offlineChanged;
    // The fitter put off the choice between a held file and the ECU: the link lets go of the ECU.
    std::function<void()> disconnect;
    // The VIN the OBD adapter read of the car, empty when none: backups are tied to it.
    std::function<std::string()> vin;
};

// The main window's configuration files: Save, Open, Compare and Restore backup, the backup before every
// download, and working without an ECU. With no ECU connected a file is opened offline into the working
// values the pages edit, and saved back into itself; when an ECU has been read beside it, or beside the edits
// kept across a lost link, the fitter chooses what becomes of them with the compare view in front of them.
//
// Thread: the UI thread.
class WindowFiles {
  public:
    WindowFiles(QWidget& window, LinkSession& session, const MainWindowPlatform& platform,
                const LanguageTables& tables, const MessageTexts& messages, WindowFilesHooks hooks);

    void OnSaveFile();
    void OnOpenFile();
    // The connected ECU (once all read), else the file open offline, else a first chosen file, against a
    // chosen file.
    void OnCompare();
    void OnRestoreBackup();
    DialogCompare* compareDialog() const { return compareDialog_; }

    // Opens the file offline, with the version checks of a download; false when it was not opened (the
    // fitter was told why, or chose so), or when an ECU answers: its contents are what the pages edit then.
    bool OpenOffline(const std::filesystem::path& path);
    // The file open offline, while it is.
    const std::optional<std::filesystem::path>& offlineFile() const { return offlineFile_; }
    // The working values differ from what the offline file holds.
    bool offlineChanged() const;
    // "Offline: FILE", with a mark when changed; empty while not offline.
    QString OfflineText() const;
    // Looks whether the offline file's change mark has to change (the pages edit the working values freely).
    void FollowOfflineChanges();
    // The link has read an ECU beside held working values; asked once the link's tick is over.
    void OfferHeldWork(HeldWorkOffer offer);
    // Before the window closes: held values not saved anywhere are offered for saving. False when the fitter
    // wanted them saved and they were not.
    bool MayClose() { return OfferSavingHeldWork(); }

    // A configuration file into the connected ECU, after the version checks and a backup of what it holds.
    void OpenConfigFile(const std::filesystem::path& path, bool askOtherMinor);
    // A configuration file's blocks for loading or comparing, or nothing once the fitter was told why not.
    std::optional<EcuSections> CheckedConfigBlocks(const std::filesystem::path& path, bool askOtherMinor,
                                                   ConfigFileHeader* header = nullptr);
    // The compare view of two configurations (one at a time).
    void ShowCompare(const EcuSections& left, const QString& leftName, const EcuSections& right,
                     const QString& rightName);

    // What the ECU holds goes to ConfigData/Backup; false, once the fitter was told why, when it could not.
    bool BackUpEcuConfiguration();
    // Tells the fitter that a file was not written: the text under textKey (own as its fallback) with the
    // reason.
    void ReportFileNotWritten(std::string_view textKey, const QString& own, const FileWriteResult& result);

  private:
    MessageAnswer Show(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons);
    void ReportBackupFailed(const std::string& error);
    bool SaveOfflineFile();
    bool SaveWorkAs(const FirmwareVersion& firmware);
    // Before the held values give way: the offline file's changes, or the edits kept across a lost link,
    // are offered for saving. False when the fitter wanted to save and the file could not be written.
    bool OfferSavingHeldWork();
    void AskAboutHeldWork(HeldWorkOffer offer);
    void EndOffline();

    QWidget& window_;
    LinkSession& session_;
    const MainWindowPlatform& platform_;
    const LanguageTables& tables_;
    const MessageTexts& messages_;
    WindowFilesHooks hooks_;
    QPointer<DialogCompare> compareDialog_;

    std::optional<std::filesystem::path> offlineFile_;
    ConfigFileHeader offlineHeader_;
    EcuSections offlineSaved_;  // the working values as the offline file holds them
    bool offlineMarked_ = false;
    bool askingHeldWork_ = false;
};

}  // namespace k42::app
