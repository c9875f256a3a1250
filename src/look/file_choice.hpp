#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>

class QFileDialog;
class QWidget;

namespace k42::look {

enum class FileChoiceMode { Open, Save };

// One entry of a file dialog's type list: the language file's name for the files and their patterns, which
// stay the program's own so that no text can change which files are offered ("*.r8d", "*.fwg").
QString FileFilter(const QString& name, const QString& patterns);

// Makes a file dialog speak the program's language: Qt's own dialog (a desktop's dialog follows the
// desktop's language), its dates and sizes written in the default locale, which the programs set to the
// language file's locale, where Qt would take the system's.
void FollowProgramLanguage(QFileDialog& dialog);

// The programs' file dialog: a file to open or to save under, starting at a folder or a suggested file,
// with its type list; nothing when cancelled.
std::optional<std::filesystem::path> ChooseFile(QWidget* parent, const std::filesystem::path& start,
                                                const QStringList& filters, FileChoiceMode mode);

}  // namespace k42::look
