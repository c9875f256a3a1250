/*
 * Fills a dialog with one row for each backup path it is given and lets the user pick one. A row
 * shows a readable summary but carries the bare file name as its data, and chosen() reads that
 * name back from the current row. The list's current row also decides whether the Tie button can
 * be pressed.
 */
#include "app/backup_chooser.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "files/config_backup.hpp"

namespace k42::app {

BackupChooser::BackupChooser(const std::vector<std::filesystem::path>& backups, const TextSource& text,
                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("BackupChooser"));
    setWindowTitle(text("LibraryTieTitle", QStringLiteral("Tie a backup to this vehicle")));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        backups.empty()
            ? text("LibraryNoBackups",
                   QStringLiteral("ConfigData/Backup holds no backup that is not tied yet."))
            : text("LibraryTieChoose", QStringLiteral("Backups in ConfigData/Backup, newest first:")),
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("BackupChooserList"));
    // The backup folder lists oldest first; the one just taken is the one most often wanted.
    for (auto backup = backups.rbegin(); backup != backups.rend(); ++backup) {
        const std::string name = backup->filename().string();
        const BackupSummary summary = SummarizeBackup(*backup);
        // Empty parts are skipped so that no gap is left in the row: a backup whose summary gives
        // neither time nor firmware shows its file name alone.
        QStringList parts;
        for (const std::string& part : {summary.written, summary.firmware, name})
            if (!part.empty()) parts << QString::fromStdString(part);
        auto* item = new QListWidgetItem(parts.join(QStringLiteral("   ")), list_);
        // The shown text is joined from several parts, so the name is stored apart from it and
        // never has to be cut out again.
        item->setData(Qt::UserRole, QString::fromStdString(name));
    }
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    tie_ = new QPushButton(text("LibraryTieOk", QStringLiteral("&Tie")), this);
    tie_->setObjectName(QStringLiteral("BackupChooserTie"));
    tie_->setDefault(true);
    // Stays disabled until the list reports a current row, so the default button cannot accept an
    // empty choice.
    tie_->setEnabled(false);
    auto* cancel = new QPushButton(text("LibraryCancel", QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("BackupChooserCancel"));
    buttons->addWidget(tie_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The row is -1 when the list has no current item.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { tie_->setEnabled(row >= 0); });
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(tie_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 360);
}

// Looks only at the current row, not at how the dialog ended, so a caller must check for
// acceptance first. The name comes without its folder.
std::string BackupChooser::chosen() const {
    const QListWidgetItem* item = list_->currentItem();
    return item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

}  // namespace k42::app
