/*
 * Finds a program on disk and runs it as a child process while the caller's events go on being
 * handled. Run holds its caller in a nested event loop until the process ends. RequestClose,
 * reached from an event handled in that loop, acts through running_, which is set only for the
 * length of the wait and is null otherwise.
 */
#include "platform/program_launcher.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

namespace k42::platform {

std::filesystem::path FindProgram(const std::filesystem::path& workingDirectory, const QString& baseName) {
#ifdef _WIN32
    const std::string fileName = (baseName + ".exe").toStdString();
#else
    const std::string fileName = baseName.toStdString();
#endif
    std::error_code error;
    for (const std::filesystem::path& folder :
         {std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()), workingDirectory}) {
        const auto candidate = folder / fileName;
        // With the error code given, a folder that cannot be looked into counts as not holding the
        // program instead of throwing.
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

bool WaitedProgram::Run(const std::filesystem::path& program, const QStringList& arguments,
                        const std::filesystem::path& workingDirectory) {
    if (program.empty()) return false;
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(program.string()), arguments);
    if (!process.waitForStarted()) return false;
    QEventLoop waiting;
    QObject::connect(&process, &QProcess::finished, &waiting, &QEventLoop::quit);
    running_ = &process;
    // A process that has already ended has sent its finished signal, so entering the loop then
    // would wait for ever.
    if (process.state() != QProcess::NotRunning) waiting.exec();
    running_ = nullptr;
    return true;
}

void WaitedProgram::RequestClose() {
    // A termination request, not a kill: the updater takes it as a close request.
    if (running_) running_->terminate();
}

}  // namespace k42::platform
