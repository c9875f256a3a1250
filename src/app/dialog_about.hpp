#pragma once

#include <QDialog>
#include <filesystem>

#include "app/language_tables.hpp"

namespace k42::app {

// The About box: our picture, the maker's contact lines and the working folder in use, with the captions of
// the current language file (the built-in English where it has none). Every About command opens another one.
class DialogAbout : public QDialog {
    Q_OBJECT
public:
    DialogAbout(QWidget* owner, const std::filesystem::path& workingFolder, const LanguageTables& texts);
};

}  // namespace k42::app
