#include "platform/program_launcher.hpp"

#include <QCoreApplication>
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
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

bool RunProgramAndWait(const std::filesystem::path& program, const QStringList& arguments,
                       const std::filesystem::path& workingDirectory) {
    if (program.empty()) return false;
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(workingDirectory.string()));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(program.string()), arguments);
    if (!process.waitForStarted()) return false;
    process.waitForFinished(-1);
    return true;
}

}  // namespace k42::platform
