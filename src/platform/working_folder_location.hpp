#pragma once

#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace k42::platform {

// The user's own working folder: the platform's per-user application-data location, shared by K42,
// Reflasher and k42ctl (~/.local/share/Vantor/K42 on Linux, %LOCALAPPDATA%\Vantor\K42 on Windows).
std::filesystem::path PerUserWorkingFolder();

// The data an installation ships laid out as a working folder: share/k42 beside the programs' bin folder.
std::filesystem::path InstalledDataFolder();

struct SettledWorkingFolder {
    std::filesystem::path folder;       // absolute
    std::string error;                  // the command line or the folder failed; the program cannot go on
    std::vector<std::string> warnings;  // installed files that could not be copied
};

// The working folder by the rule of files/working_folder.hpp, given the --workdir option, created and
// completed from the installed data where the rule says so. Needs a QCoreApplication.
SettledWorkingFolder SettleWorkingFolder(const std::optional<std::filesystem::path>& option);

// The same for the windowed programs: --workdir is taken out of their arguments (the program's name first,
// as QCoreApplication::arguments() gives them), and the process then works in the folder.
SettledWorkingFolder EnterWorkingFolder(QStringList& arguments);

}  // namespace k42::platform
