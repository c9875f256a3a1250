// The main window's configuration safety: the backup before every download, its restore, and the compare.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

#include "app/cr8_dlg.hpp"
#include "app/dialog_compare.hpp"
#include "app/library_window.hpp"
#include "app/obd_session.hpp"
#include "files/backup_vin.hpp"
#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "files/config_to_load.hpp"
#include "pages/dialog_fix.hpp"
#include "pages/dialog_map.hpp"
#include "pages/dialog_para.hpp"

namespace k42::app {

namespace {

// The blanks go first, since a colon with a blank after it would not be seen as the end. Both the
// ASCII and the full-width colon are dropped, however many there are: "Gas：:" becomes "Gas".
QString WithoutColon(QString text) {
    text = text.trimmed();
    while (text.endsWith(u':') || text.endsWith(QChar(0xFF1A))) text.chop(1);
    return text;
}

}  // namespace

// What the ECU holds goes to ConfigData/Backup before anything of a file is sent; without that backup the
// download does not start, and the fitter is told why.
bool CR8Dlg::BackUpEcuConfiguration() {
    const FirmwareVersion& fw = session_->firmware();
    // The backup is written from the session's image of the ECU, with the firmware version beside
    // it, so the session must have read the ECU before this is called.
    const BackupResult backup = WriteConfigBackup(platform_.workingDirectory, BackupTimeNow(),
                                                  {fw.major, fw.minor, fw.letter}, session_->ecuImage());
    if (backup.ok()) {
        // The VIN is noted only when the OBD side has one. Without it the backup still counts and
        // the download may go on.
        if (!obd_->vin().empty()) RecordBackupVin(backup.path, obd_->vin());
        return true;
    }
    ReportBackupFailed(backup.error);
    return false;
}

// The reason takes the place of "%s" in the message. A translation that lacks the placeholder gets
// the reason at its end, so it is never lost.
void CR8Dlg::ReportBackupFailed(const std::string& error) {
    QString text =
        tables_.Named("BackupFailedText", QStringLiteral("无法备份控制器的配置，因此没有载入任何内容：%s"));
    const QString reason = QString::fromStdString(error);
    if (text.contains(QStringLiteral("%s")))
        text.replace(QStringLiteral("%s"), reason);
    else
        text += QStringLiteral(" ") + reason;
    ShowMessage(text.toStdString(),
                tables_.Named("BackupFailedCaption", QStringLiteral("备份失败")).toStdString(),
                MessageIcon::Error, MessageButtons::Ok);
}

// The caller names the message by key and own text, so different kinds of files can share this box
// and its caption. The reason is placed as for a failed backup.
void CR8Dlg::ReportFileNotWritten(std::string_view textKey, const QString& own,
                                  const FileWriteResult& result) {
    QString text = tables_.Named(textKey, own);
    const QString reason = QString::fromStdString(result.error);
    if (text.contains(QStringLiteral("%s")))
        text.replace(QStringLiteral("%s"), reason);
    else
        text += QStringLiteral(" ") + reason;
    ShowMessage(text.toStdString(),
                tables_.Named("FileWriteCaption", QStringLiteral("文件没有写入")).toStdString(),
                MessageIcon::Error, MessageButtons::Ok);
}

// Does nothing until the ECU is fully read. After that it finds the latest backup, asks, and hands
// the file to OpenConfigFile, the same way in as for a chosen file.
void CR8Dlg::OnRestoreBackup() {
    if (!session_->synchronised()) return;
    const auto latest = LatestBackup(platform_.workingDirectory);
    const std::string caption =
        tables_.Named("BackupRestoreCaption", QStringLiteral("恢复备份")).toStdString();
    if (!latest) {
        ShowMessage(tables_.Named("BackupNoneText", QStringLiteral("还没有备份。")).toStdString(), caption,
                    MessageIcon::Information, MessageButtons::Ok);
        return;
    }
    // Named by when it was written and from which firmware, so the fitter sees which backup this is.
    const BackupSummary summary = SummarizeBackup(*latest);
    QString question = tables_.Named("BackupRestoreQuestion",
                                     QStringLiteral("要把 %s 写入的备份（控制器固件 %s）载入控制器吗？"));
    // Each pass fills the first "%s" still left, so the order matters: time first, then firmware.
    // An empty detail still uses up its placeholder, which keeps the firmware from sliding into
    // the place of the time. A translation with fewer placeholders leaves out the rest.
    for (const std::string& detail : {summary.written, summary.firmware}) {
        const qsizetype at = question.indexOf(QStringLiteral("%s"));
        if (at >= 0) question.replace(at, 2, QString::fromStdString(detail));
    }
    // Any answer but Yes leaves the ECU as it is.
    if (ShowMessage(question.toStdString(), caption, MessageIcon::Exclamation, MessageButtons::YesNo) !=
        MessageAnswer::Yes)
        return;
    // A backup was taken from an ECU of this kind: its minor version needs no second question.
    OpenConfigFile(*latest, false);
}

// A file that does not read is passed over in silence, as the fitter just chose it; every other refusal is
// told.
std::optional<EcuSections> CR8Dlg::CheckedConfigBlocks(const std::filesystem::path& path,
                                                       bool askOtherMinor) {
    // One read gives the header, the verdict on its version and, if they could be decoded, the
    // blocks. The checks below go from the coarsest to the finest, and blocks are returned only
    // when all of them pass.
    const ConfigToLoad file = ReadConfigToLoad(path);
    if (!file.read()) return std::nullopt;
    // Shared by the two ways a file can prove damaged: by its verdict, and by blocks that are
    // missing in spite of a good verdict.
    const auto damaged = [this] {
        ShowMessage(messages_[message::kConfigFileDamaged], messages_[message::kConfigFileErrorCaption],
                    MessageIcon::Information, MessageButtons::Ok);
        return std::nullopt;
    };
    // The verdict is judged before the blocks, so a file for another major version is told as such
    // and not as damaged.
    switch (file.verdict) {
        case ConfigFileVersion::Damaged:
            return damaged();
        case ConfigFileVersion::OtherMajor:
            // The message names the major version the file needs, taken from its own header.
            ShowMessage(FormatNumber(messages_[message::kConfigFileNeedsVersion], file.header.fwMajor),
                        messages_[message::kConfigFileVersionCaption], MessageIcon::Information,
                        MessageButtons::Ok);
            return std::nullopt;
        case ConfigFileVersion::OtherMinor:
            // With askOtherMinor false the question is skipped and the file accepted. Otherwise
            // only Yes lets it through.
            if (askOtherMinor &&
                ShowMessage(messages_[message::kConfigFileMinorMismatch],
                            messages_[message::kConfigFileMinorCaption], MessageIcon::Exclamation,
                            MessageButtons::YesNo) != MessageAnswer::Yes)
                return std::nullopt;
            break;
        case ConfigFileVersion::Matches:
            break;
    }
    // An accepted version does not promise blocks, so this test must stay ahead of the return for
    // callers that take an empty result as a refusal.
    if (!file.blocks) return damaged();
    return file.blocks;
}

// The connected ECU, once all of it is read, else a first chosen file, against a chosen file.
void CR8Dlg::OnCompare() {
    const std::filesystem::path folder = platform_.workingDirectory / "ConfigData";
    // A copy of its own, so the left side stays as it was while the file dialog for the right side
    // is open.
    EcuSections left;
    QString leftName;
    if (session_->synchronised()) {
        left = session_->ecuImage();
        leftName = tables_.Named("CompareEcuName", QStringLiteral("控制器"));
    } else {
        const auto first = platform_.chooseOpenFile(folder);
        if (!first) return;
        // Comparing sends nothing to the ECU, so a file of another minor version is taken without
        // a question.
        const auto blocks = CheckedConfigBlocks(*first, false);
        if (!blocks) return;
        left = *blocks;
        leftName = QString::fromStdString(first->filename().string());
    }
    const auto chosen = platform_.chooseOpenFile(folder);
    if (!chosen) return;
    const auto right = CheckedConfigBlocks(*chosen, false);
    if (!right) return;
    // Reached only with both sides complete; a cancelled dialog or a refused file has already
    // ended the command without touching an open comparison.
    ShowCompare(left, leftName, *right, QString::fromStdString(chosen->filename().string()));
}

// Gathers the page labels in the current language, then replaces the open comparison with a new
// one, so no more than one is shown at a time.
void CR8Dlg::ShowCompare(const EcuSections& left, const QString& leftName, const EcuSections& right,
                         const QString& rightName) {
    CompareTexts texts;
    texts.title = tables_.Named("CompareTitle", QStringLiteral("比较配置"));
    texts.equal = tables_.Named("CompareEqualText", QStringLiteral("两个配置相同。"));
    texts.setting = tables_.Named("CompareSettingHeader", QStringLiteral("参数"));
    // Tabs are taken by position, so moving a tab means changing these indexes too.
    texts.parametersTab = tabs_->tabText(0);
    texts.mapTab = tabs_->tabText(1);
    texts.temperatureTab = tabs_->tabText(2);
    const auto title = [this](int id) {
        // The object name of such a label is its id in decimal; if none is found the title stays
        // empty.
        const auto* label = fixPage_->findChild<QLabel*>(QString::number(id));
        return label ? label->text() : QString();
    };
    texts.reducerTitle = title(pages::DialogFix::kReducerTitleId);
    texts.gasTitle = title(pages::DialogFix::kGasTitleId);
    // The dialog asks for labels through this window, which is also its parent and so outlives it.
    texts.fieldLabel = [this](const units::ParameterField& field) { return FieldLabel(field); };
    if (compareDialog_) compareDialog_->close();
    compareDialog_ = new DialogCompare(left, leftName, right, rightName, texts, this);
    // show() does not wait, so the main window stays usable while the comparison is open.
    compareDialog_->show();
}

// The label the parameter page (or its Advanced dialog) gives the field.
QString CR8Dlg::FieldLabel(const units::ParameterField& field) const {
    // Prefers what the user sees on the page: the widget whose languageKey property equals the
    // key, then the Advanced texts, then the label built into the field. A field without a key
    // goes straight to the last.
    const QString key = QString::fromLatin1(field.labelKey);
    QString text;
    if (!key.isEmpty()) {
        for (const QWidget* widget : paraPage_->findChildren<QWidget*>()) {
            if (widget->property("languageKey").toString() != key) continue;
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                text = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                text = button->text();
            // The group's title tells which "Temperature" or "Engine speed" it is.
            for (const QWidget* up = widget->parentWidget(); up && up != paraPage_; up = up->parentWidget())
                if (const auto* group = qobject_cast<const QGroupBox*>(up)) {
                    // Both parts lose their colons before they are joined, so group "Gas:" and
                    // label "Temperature:" give "Gas · Temperature".
                    text = WithoutColon(group->title()) + QStringLiteral(" · ") + WithoutColon(text);
                    // The walk goes upward from the widget, so the innermost group names it and
                    // outer ones are ignored.
                    break;
                }
            break;
        }
        // Keys 60 to 67 map to entries 0 to 7, so key 65 takes entry 5. A key that is no number
        // becomes 0 and falls outside.
        const int number = key.toInt();
        if (text.isEmpty() && number >= 60 && number <= 67)
            text = tables_.advancedTexts.entries[static_cast<std::size_t>(number - 60)];
    }
    // The last resort, which also covers a widget or an entry that has an empty text.
    if (text.isEmpty()) text = QString::fromLatin1(field.label);
    return WithoutColon(text) + QString::fromLatin1(field.suffix);
}

// Has to run again after the tables change, since the menu items keep the text they were last
// given. Each action is tested first because the menu may not hold it.
void CR8Dlg::ApplyNamedTexts() {
    if (QAction* item = menu_.action(command::kCompare))
        item->setText(tables_.Named("CompareMenu", QStringLiteral("与文件比较(&C)...")));
    if (QAction* item = menu_.action(command::kRestoreBackup))
        item->setText(tables_.Named("BackupRestoreMenu", QStringLiteral("恢复最近的备份(&B)")));
    if (QAction* item = menu_.action(command::kReport))
        item->setText(tables_.Named("ReportMenu", QStringLiteral("施工报告(&J)...")));
    if (QAction* item = menu_.action(command::kLibrary))
        item->setText(tables_.Named("LibraryMenu", QStringLiteral("&Library...")));
    // The library window is told to refresh itself, if there is one.
    if (libraryWindow_) libraryWindow_->ApplyTexts();
    if (QAction* item = menu_.action(command::kDrivesFit))
        item->setText(tables_.Named("DrivesMenu", QStringLiteral("Fit from &drives...")));
    // The callback reads the tables at the time of each call, so it must not outlive this window.
    mapPage_->SetEditTexts(
        [this](std::string_view key, const QString& own) { return tables_.Named(key, own); });
}

}  // namespace k42::app
