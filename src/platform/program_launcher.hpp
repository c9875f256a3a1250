#pragma once

#include <QStringList>
#include <filesystem>

namespace k42::platform {

// Where a program of the system is found: next to the running executable first (a build or an installation
// keeps both programs together), and in the working directory only when the own folder has none, so a program
// of the same name planted in a working directory never runs in place of ours. Empty when it is in neither.
std::filesystem::path FindProgram(const std::filesystem::path& workingDirectory, const QString& baseName);

// Starts the program and waits until its process has ended, without running the event loop meanwhile (the
// caller's window does not react, and its timers leave the port to the program). False when it could not be
// started.
bool RunProgramAndWait(const std::filesystem::path& program, const QStringList& arguments,
                       const std::filesystem::path& workingDirectory);

}  // namespace k42::platform
