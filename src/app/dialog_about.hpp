#pragma once

#include <QDialog>
#include <filesystem>

namespace k42::app {

// The About box: our picture, the maker's contact lines and the working folder in use. Every About command
// opens another one.
class DialogAbout : public QDialog {
    Q_OBJECT
public:
    DialogAbout(QWidget* owner, const std::filesystem::path& workingFolder);
};

}  // namespace k42::app
