/*
 * Decides which folder a program works in and, for windowed programs, moves the process there.
 * EnterWorkingFolder takes the folder option out of the arguments, passes it to
 * SettleWorkingFolder and changes directory only when that left no error. SettleWorkingFolder
 * prepares the chosen folder only if the choice asks for it.
 */
#include "platform/working_folder_location.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include "files/working_folder.hpp"

namespace k42::platform {

std::filesystem::path PerUserWorkingFolder() {
    // The generic location, not the application's own, which Qt names after each program.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return std::filesystem::path((base + QStringLiteral("/Vantor/K42")).toStdString());
}

std::filesystem::path InstalledDataFolder() {
    // Programs in /opt/k42/bin get /opt/k42/share/k42; the ".." is resolved in the text alone.
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/k42"));
    return std::filesystem::path(folder.toStdString());
}

SettledWorkingFolder SettleWorkingFolder(const std::optional<std::filesystem::path>& option) {
    SettledWorkingFolder settled;
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    const WorkingFolderChoice choice = ChooseWorkingFolder(option, current, PerUserWorkingFolder());
    // Made absolute before the process changes directory, since a relative path would mean another
    // place afterwards.
    settled.folder = std::filesystem::absolute(choice.folder, error);
    if (error) settled.folder = choice.folder;
    if (choice.prepare()) {
        PreparedWorkingFolder prepared = PrepareWorkingFolder(settled.folder, InstalledDataFolder());
        if (!prepared.ok) settled.error = prepared.error;
        settled.warnings = std::move(prepared.warnings);
    }
    RemoveWriterLeftoversOfWorkingFolder(settled.folder);
    return settled;
}

SettledWorkingFolder EnterWorkingFolder(QStringList& arguments) {
    std::vector<std::string> rest;
    for (qsizetype i = 1; i < arguments.size(); ++i) rest.push_back(arguments[i].toStdString());
    const WorkdirOption option = TakeWorkdirOption(rest);
    // A bad option returns before the caller's arguments are touched.
    if (!option.error.empty()) return {{}, option.error, {}};
    // The loop above skipped the program's name, so it is put back first; value(0) gives an empty
    // string for an empty list.
    QStringList kept{arguments.value(0)};
    for (const std::string& argument : rest) kept << QString::fromStdString(argument);
    arguments = kept;
    SettledWorkingFolder settled = SettleWorkingFolder(option.folder);
    if (settled.error.empty() && !QDir::setCurrent(QString::fromStdString(settled.folder.string())))
        settled.error = "cannot work in " + settled.folder.string();
    return settled;
}

}  // namespace k42::platform
