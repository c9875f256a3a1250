#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QListWidget;
class QPushButton;

namespace k42::app {

// The backups of ConfigData/Backup to choose one from, newest first, each with when it was written and the
// firmware of the ECU it came from: the fitter ties a backup to a vehicle by choosing it, never by typing a
// path. Backups already tied are left out.
//
// Thread: the UI thread.
class BackupChooser : public QDialog {
    Q_OBJECT
  public:
    using TextSource = std::function<QString(std::string_view key, const QString& own)>;

    BackupChooser(const std::vector<std::filesystem::path>& backups, const TextSource& text, QWidget* parent);

    QListWidget& list() { return *list_; }
    QPushButton& tieButton() { return *tie_; }
    // The file name of the backup chosen; empty when none is.
    std::string chosen() const;

  private:
    QListWidget* list_ = nullptr;
    QPushButton* tie_ = nullptr;
};

}  // namespace k42::app
