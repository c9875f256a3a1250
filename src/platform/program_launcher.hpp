#pragma once

#include <QStringList>
#include <filesystem>

class QProcess;

namespace k42::platform {

// Where a program of the system is found: next to the running executable first (a build or an installation
// keeps both programs together), and in the working directory only when the own folder has none, so a program
// of the same name planted in a working directory never runs in place of ours. Empty when it is in neither.
std::filesystem::path FindProgram(const std::filesystem::path& workingDirectory, const QString& baseName);

// A program of the system that the caller waits for, such as the firmware updater that the configurator
// runs on its own port. The event loop goes on meanwhile, so the caller's window is repainted and a close
// request still reaches it, which it may hand on to the program: ending the caller must never end the
// program with it in the middle of its work.
class WaitedProgram {
public:
    // Starts the program and returns once its process has ended; false when it could not be started.
    bool Run(const std::filesystem::path& program, const QStringList& arguments,
             const std::filesystem::path& workingDirectory);
    // Asks the running program to close, as its own window's close box would (it may ask its user first).
    void RequestClose();

private:
    QProcess* running_ = nullptr;
};

}  // namespace k42::platform
