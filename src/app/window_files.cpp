#include "app/window_files.hpp"

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "app/cr8_dlg.hpp"
#include "app/language_tables.hpp"
#include "files/backup_vin.hpp"
#include "files/config_backup.hpp"
#include "files/config_to_load.hpp"
#include "link/config_load.hpp"
#include "link/link_session.hpp"

namespace k42::app {

namespace {

// The texts carry their detail at "%s"; a translation without it gets the detail at its end.
QString WithDetail(QString text, const QString& detail) {
    if (text.contains(QStringLiteral("%s")))
        text.replace(QStringLiteral("%s"), detail);
    else
        text += QStringLiteral(" ") + detail;
    return text;
}

QString FileName(const std::filesystem::path& path) {
    return QString::fromStdString(path.filename().string());
}

}  // namespace

WindowFiles::WindowFiles(QWidget& window, LinkSession& session, const MainWindowPlatform& platform,
                         const LanguageTables& tables, const MessageTexts& messages, WindowFilesHooks hooks)
    : window_(window),
      session_(session),
      platform_(platform),
      tables_(tables),
      messages_(messages),
      hooks_(std::move(hooks)) {}

MessageAnswer WindowFiles::Show(const QString& text, const QString& caption, MessageIcon icon,
                                MessageButtons buttons) {
    return hooks_.showMessage(text.toStdString(), caption.toStdString(), icon, buttons);
}

// What the ECU holds goes to ConfigData/Backup before anything of a file is sent; without that backup the
// download does not start, and the fitter is told why.
bool WindowFiles::BackUpEcuConfiguration() {
    const FirmwareVersion& fw = session_.firmware();
    const BackupResult backup = WriteConfigBackup(platform_.workingDirectory, BackupTimeNow(),
                                                  {fw.major, fw.minor, fw.letter}, session_.ecuImage());
    if (backup.ok()) {
        // The car's VIN, when the OBD adapter read it, ties the backup to the vehicle in the library.
        if (const std::string vin = hooks_.vin(); !vin.empty()) RecordBackupVin(backup.path, vin);
        return true;
    }
    ReportBackupFailed(backup.error);
    return false;
}

void WindowFiles::ReportBackupFailed(const std::string& error) {
    Show(WithDetail(tables_.Named("BackupFailedText",
                                  QStringLiteral("无法备份控制器的配置，因此没有载入任何内容：%s")),
                    QString::fromStdString(error)),
         tables_.Named("BackupFailedCaption", QStringLiteral("备份失败")), MessageIcon::Error,
         MessageButtons::Ok);
}

void WindowFiles::ReportFileNotWritten(std::string_view textKey, const QString& own,
                                       const FileWriteResult& result) {
    Show(WithDetail(tables_.Named(textKey, own), QString::fromStdString(result.error)),
         tables_.Named("FileWriteCaption", QStringLiteral("文件没有写入")), MessageIcon::Error,
         MessageButtons::Ok);
}

void WindowFiles::OnRestoreBackup() {
    if (!session_.synchronised()) return;
    const auto latest = LatestBackup(platform_.workingDirectory);
    const QString caption = tables_.Named("BackupRestoreCaption", QStringLiteral("恢复备份"));
    if (!latest) {
        Show(tables_.Named("BackupNoneText", QStringLiteral("还没有备份。")), caption,
             MessageIcon::Information, MessageButtons::Ok);
        return;
    }
    // Named by when it was written and from which firmware, so the fitter sees which backup this is.
    const BackupSummary summary = SummarizeBackup(*latest);
    QString question = tables_.Named("BackupRestoreQuestion",
                                     QStringLiteral("要把 %s 写入的备份（控制器固件 %s）载入控制器吗？"));
    for (const std::string& detail : {summary.written, summary.firmware}) {
        const qsizetype at = question.indexOf(QStringLiteral("%s"));
        if (at >= 0) question.replace(at, 2, QString::fromStdString(detail));
    }
    if (Show(question, caption, MessageIcon::Exclamation, MessageButtons::YesNo) != MessageAnswer::Yes)
        return;
    // A backup was taken from an ECU of this kind: its minor version needs no second question.
    OpenConfigFile(*latest, false);
}

// A file that does not read is passed over in silence, as the fitter just chose it; every other refusal is
// told.
std::optional<EcuSections> WindowFiles::CheckedConfigBlocks(const std::filesystem::path& path,
                                                            bool askOtherMinor, ConfigFileHeader* header) {
    const ConfigToLoad file = ReadConfigToLoad(path);
    if (!file.read()) return std::nullopt;
    const auto damaged = [this] {
        hooks_.showMessage(messages_[message::kConfigFileDamaged],
                           messages_[message::kConfigFileErrorCaption], MessageIcon::Information,
                           MessageButtons::Ok);
        return std::nullopt;
    };
    switch (file.verdict) {
        case ConfigFileVersion::Damaged:
            return damaged();
        case ConfigFileVersion::OtherMajor:
            hooks_.showMessage(FormatNumber(messages_[message::kConfigFileNeedsVersion], file.header.fwMajor),
                               messages_[message::kConfigFileVersionCaption], MessageIcon::Information,
                               MessageButtons::Ok);
            return std::nullopt;
        case ConfigFileVersion::OtherMinor:
            if (askOtherMinor &&
                hooks_.showMessage(messages_[message::kConfigFileMinorMismatch],
                                   messages_[message::kConfigFileMinorCaption], MessageIcon::Exclamation,
                                   MessageButtons::YesNo) != MessageAnswer::Yes)
                return std::nullopt;
            break;
        case ConfigFileVersion::Matches:
            break;
    }
    if (!file.blocks) return damaged();
    if (header) *header = file.header;
    return file.blocks;
}

void WindowFiles::OnCompare() {
    const std::filesystem::path folder = platform_.workingDirectory / "ConfigData";
    EcuSections left;
    QString leftName;
    if (session_.synchronised()) {
        left = session_.ecuImage();
        leftName = tables_.Named("CompareEcuName", QStringLiteral("控制器"));
    } else if (offlineFile_) {
        left = session_.workImage();
        leftName = OfflineText();
    } else {
        const auto first = platform_.chooseOpenFile(folder);
        if (!first) return;
        const auto blocks = CheckedConfigBlocks(*first, false);
        if (!blocks) return;
        left = *blocks;
        leftName = FileName(*first);
    }
    const auto chosen = platform_.chooseOpenFile(folder);
    if (!chosen) return;
    const auto right = CheckedConfigBlocks(*chosen, false);
    if (!right) return;
    ShowCompare(left, leftName, *right, FileName(*chosen));
}

void WindowFiles::ShowCompare(const EcuSections& left, const QString& leftName, const EcuSections& right,
                              const QString& rightName) {
    if (compareDialog_) compareDialog_->close();
    compareDialog_ = new DialogCompare(left, leftName, right, rightName, hooks_.compareTexts(), &window_);
    compareDialog_->show();
}

// Offline, Save writes the file that is open; otherwise it asks where, as long as there are values to save:
// an ECU read in full, or the edits kept across a lost link.
void WindowFiles::OnSaveFile() {
    if (offlineFile_) {
        SaveOfflineFile();
        return;
    }
    const auto& held = session_.heldWork();
    if (session_.synchronised())
        SaveWorkAs(session_.firmware());
    else if (held && held->origin == HeldWork::Origin::LostLink)
        SaveWorkAs(held->firmware);
}

bool WindowFiles::SaveWorkAs(const FirmwareVersion& fw) {
    const auto chosen = platform_.chooseSaveFile(platform_.workingDirectory / "ConfigData");
    if (!chosen) return false;
    const FileWriteResult written =
        WriteFileBytes(ConfigFileSavePath(chosen->string()),
                       EncodeConfigFile({fw.major, fw.minor, fw.letter}, session_.workImage()));
    if (!written)
        ReportFileNotWritten("FileWriteSaveText", QStringLiteral("配置文件没有写入，原有的文件保持不变：%s"),
                             written);
    return static_cast<bool>(written);
}

bool WindowFiles::SaveOfflineFile() {
    const FileWriteResult written =
        WriteFileBytes(*offlineFile_, EncodeConfigFile(offlineHeader_, session_.workImage()));
    if (!written) {
        ReportFileNotWritten("FileWriteSaveText", QStringLiteral("配置文件没有写入，原有的文件保持不变：%s"),
                             written);
        return false;
    }
    offlineSaved_ = session_.workImage();
    FollowOfflineChanges();
    return true;
}

// With the ECU read in full a file is loaded into it, as it always was; with no ECU answering it is opened
// offline.
void WindowFiles::OnOpenFile() {
    const bool loadIntoEcu = session_.synchronised() && !session_.heldWork();
    if (!loadIntoEcu && session_.flags().Test(LinkFlag::Connected)) return;
    const auto chosen = platform_.chooseOpenFile(platform_.workingDirectory / "ConfigData");
    if (!chosen) return;
    if (loadIntoEcu)
        OpenConfigFile(*chosen, true);
    else
        OpenOffline(*chosen);
}

void WindowFiles::OpenConfigFile(const std::filesystem::path& path, bool askOtherMinor) {
    const auto blocks = CheckedConfigBlocks(path, askOtherMinor);
    if (!blocks) return;
    const ConfigLoadResult load = BackUpAndLoad(session_, platform_.workingDirectory, *blocks, hooks_.vin());
    if (load.start == ConfigLoadStart::BackupFailed) return ReportBackupFailed(load.backup.error);
    if (load.start == ConfigLoadStart::Started) hooks_.downloadStarted();
}

bool WindowFiles::OpenOffline(const std::filesystem::path& path) {
    if (session_.flags().Test(LinkFlag::Connected)) return false;
    ConfigFileHeader header;
    const auto blocks = CheckedConfigBlocks(path, true, &header);
    if (!blocks || !OfferSavingHeldWork()) return false;
    if (!session_.OpenOffline(*blocks, {header.fwMajor, header.fwMinor, header.fwLetter})) return false;
    offlineFile_ = std::filesystem::absolute(path);
    offlineHeader_ = header;
    offlineSaved_ = session_.workImage();
    offlineMarked_ = false;
    hooks_.offlineChanged();
    return true;
}

bool WindowFiles::offlineChanged() const {
    return offlineFile_ && session_.workImage() != offlineSaved_;
}

QString WindowFiles::OfflineText() const {
    if (!offlineFile_) return {};
    QString text =
        WithDetail(tables_.Named("OfflineStatus", QStringLiteral("离线：%s")), FileName(*offlineFile_));
    if (offlineChanged()) text += QStringLiteral(" *");
    return text;
}

void WindowFiles::FollowOfflineChanges() {
    if (!offlineFile_ || offlineChanged() == offlineMarked_) return;
    offlineMarked_ = !offlineMarked_;
    hooks_.offlineChanged();
}

void WindowFiles::EndOffline() {
    if (!offlineFile_) return;
    offlineFile_.reset();
    offlineMarked_ = false;
    hooks_.offlineChanged();
}

bool WindowFiles::OfferSavingHeldWork() {
    const auto& held = session_.heldWork();
    if (!held) return true;
    const QString caption = tables_.Named("OfflineCaption", QStringLiteral("离线工作"));
    if (offlineFile_) {
        if (!offlineChanged()) return true;
        const QString question =
            WithDetail(tables_.Named("OfflineSaveQuestion", QStringLiteral("先保存对 %s 的修改吗？")),
                       FileName(*offlineFile_));
        if (Show(question, caption, MessageIcon::Exclamation, MessageButtons::YesNo) != MessageAnswer::Yes)
            return true;
        return SaveOfflineFile();
    }
    if (!EditsPending(*held, session_.workImage())) return true;
    const QString question = tables_.Named(
        "HeldEditsSaveQuestion", QStringLiteral("断线期间的修改没有写入控制器。要把它们保存为文件吗？"));
    if (Show(question, caption, MessageIcon::Exclamation, MessageButtons::YesNo) != MessageAnswer::Yes)
        return true;
    return SaveWorkAs(held->firmware);
}

// The link calls from inside its tick; the question waits until that tick is over.
void WindowFiles::OfferHeldWork(HeldWorkOffer offer) {
    QTimer::singleShot(0, &window_, [this, offer] {
        if (askingHeldWork_) return;
        askingHeldWork_ = true;
        AskAboutHeldWork(offer);
        askingHeldWork_ = false;
    });
}

void WindowFiles::AskAboutHeldWork(HeldWorkOffer offer) {
    // The link was lost again meanwhile: the next reading offers the held values again.
    if (!session_.heldWork() || !session_.synchronised()) return;
    if (offer == HeldWorkOffer::OfferSaveOnly) {
        // Another ECU never gets the edits made for the lost one; they are kept unless saved or let go.
        if (!OfferSavingHeldWork()) return hooks_.disconnect();
        session_.TakeEcuValues();
        return;
    }
    const QString heldName = offlineFile_ ? FileName(*offlineFile_)
                                          : tables_.Named("HeldEditsName", QStringLiteral("断线期间的修改"));
    ShowCompare(session_.ecuImage(), tables_.Named("CompareEcuName", QStringLiteral("控制器")),
                session_.workImage(), heldName);
    QMessageBox box(
        QMessageBox::Question, tables_.Named("OfflineCaption", QStringLiteral("离线工作")),
        WithDetail(tables_.Named("HeldSendQuestion",
                                 QStringLiteral("已连接控制器。要把 %s "
                                                "写入控制器吗？选“是”写入（先备份控制器的配置），选“否”保留控"
                                                "制器的配置，选“取消”断开连接，不写入任何内容。")),
                   heldName),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &window_);
    // The compare view beside it stays open to be looked through while the fitter decides.
    box.setWindowModality(Qt::WindowModal);
    const int answer = box.exec();
    if (compareDialog_) compareDialog_->close();
    // The answer may come after the link was lost: nothing is decided for an ECU that is no longer read.
    if (answer == QMessageBox::Cancel || !session_.heldWork() || !session_.synchronised())
        return hooks_.disconnect();
    if (answer == QMessageBox::Yes) {
        const EcuSections held = session_.workImage();
        const ConfigLoadResult load = BackUpAndLoad(session_, platform_.workingDirectory, held, hooks_.vin());
        if (load.start == ConfigLoadStart::BackupFailed) ReportBackupFailed(load.backup.error);
        if (load.start != ConfigLoadStart::Started) return hooks_.disconnect();
        hooks_.downloadStarted();
        EndOffline();
        return;
    }
    // Keeping the ECU's values: the offline file's changes are offered for saving; edits of a lost link go.
    if (offlineFile_ && !OfferSavingHeldWork()) return hooks_.disconnect();
    session_.TakeEcuValues();
    EndOffline();
}

}  // namespace k42::app
