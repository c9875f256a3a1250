#include "updater/ui/reflasher_app.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QThread>

#include "files/language_texts.hpp"
#include "platform/program_launcher.hpp"
#include "platform/toolkit_translations.hpp"
#include "updater/ui/close_on_stop_signals.hpp"

namespace k42 {

namespace {

// The pause before ending after the configurator was started, as the program always did.
constexpr unsigned long kAfterStartMs = 500;

}  // namespace

int CReflasherApp::Run(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        StartConfigurator();
        QThread::msleep(kAfterStartMs);
        return 0;
    }
    // Started before the configurator ever ran: the language of the system, as the configurator would choose.
    ChooseFirstStartLanguage(std::filesystem::current_path(), QLocale::system().name().toStdString());
    // Qt's own texts (the file dialog, the message boxes' buttons) in the language of the current file.
    platform::ToolkitTranslations translations;
    translations.Use(QString::fromStdString(ReadLanguageLocale(std::filesystem::current_path())));
    CReflasherDlg dialog(LaunchFromArguments(arguments, std::filesystem::current_path()), lines_);
    CloseOnStopSignals stopSignals(dialog);
    dialog.exec();
    return 0;
}

ReflasherLaunch CReflasherApp::LaunchFromArguments(const QStringList& arguments,
                                                   const std::filesystem::path& workingDirectory) {
    ReflasherLaunch launch;
    launch.workingDirectory = workingDirectory;
    if (!arguments.isEmpty()) {
#ifdef _WIN32
        launch.portName = "COM" + std::to_string(arguments[0].toInt());
#else
        launch.portName = arguments[0].toStdString();
#endif
    }
    if (arguments.size() > 1) launch.firmwareName = arguments[1].toStdString();
    return launch;
}

bool CReflasherApp::StartConfigurator() {
    const std::filesystem::path program = platform::FindProgram(std::filesystem::current_path(), QStringLiteral("K42"));
    if (program.empty()) return false;
    return QProcess::startDetached(QString::fromStdString(program.string()), {}, QDir::currentPath());
}

}  // namespace k42
