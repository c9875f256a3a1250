#include "app/cr8_app.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <iostream>

#include "app/cr8_dlg.hpp"
#include "files/language_texts.hpp"
#include "look/file_choice.hpp"
#include "look/program_look.hpp"
#include "look/window_fit.hpp"
#include "platform/adapter_latency.hpp"
#include "platform/device_serial_line.hpp"
#include "platform/program_launcher.hpp"
#include "platform/serial_port_list.hpp"
#include "platform/working_folder_location.hpp"

namespace k42::app {

namespace {

// The standard file dialog for configuration files in the folder, in the main window's language; nothing
// when cancelled. The window is made after the platform it is given, so it is reached through a pointer.
std::optional<std::filesystem::path> ChooseConfigFile(const CR8Dlg* window,
                                                      const std::filesystem::path& folder,
                                                      look::FileChoiceMode mode) {
    if (!window) return std::nullopt;
    return look::ChooseFile(QApplication::activeWindow(), folder, window->configFileFilters(), mode);
}

}  // namespace

CR8App::CR8App(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("K42"));
    setOrganizationName(QStringLiteral("Vantor"));
}

void CR8App::ApplySkin(QApplication& app) {
    look::ApplyLightSkin(app);
    // Where the face "宋体" is not installed, the first CJK face that is takes its place.
    QString family = QStringLiteral("宋体");
    const QStringList installed = QFontDatabase::families();
    for (const QString& candidate :
         {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei"),
          QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")}) {
        if (installed.contains(candidate)) {
            family = candidate;
            break;
        }
    }
    QFont font(family);
    font.setPointSize(9);
    app.setFont(font);
}

int CR8App::Run() {
    ApplySkin(*this);
    look::WindowFitter fitter;
    installEventFilter(&fitter);
    QStringList commandLine = QApplication::arguments();
    // A file named on the command line is where the fitter started K42, not in the working folder.
    const QDir startFolder = QDir::current();
    const platform::SettledWorkingFolder settled = platform::EnterWorkingFolder(commandLine);
    for (const std::string& warning : settled.warnings) std::cerr << "K42: " << warning << "\n";
    if (!settled.error.empty()) {
        // No language file can be read without a working folder, so this one message stays in English.
        QMessageBox::critical(nullptr, QStringLiteral("K42"), QString::fromStdString(settled.error));
        return 1;
    }
    const std::filesystem::path workingDirectory = settled.folder;
    platform::DeviceSerialLineFactory lines;
    platform::DeviceSerialLineFactory obdLines(platform::kObdBaud);
    SystemClock clock;
    platform::WatchedSerialPortList portList;
    platform::WaitedProgram updater;
    const CR8Dlg* shown = nullptr;
    MainWindowPlatform platform{
        lines,
        clock,
        [&portList] { return portList.Ports(); },
        [workingDirectory, &updater](const std::string& port, const std::string& firmwareFile) {
            QStringList arguments{QString::fromStdString(port)};
            if (!firmwareFile.empty()) arguments << QString::fromStdString(firmwareFile);
            updater.Run(platform::FindProgram(workingDirectory, QStringLiteral("Reflasher")), arguments,
                        workingDirectory);
        },
        [](const std::filesystem::path& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
        },
        [&shown](const std::filesystem::path& folder) {
            return ChooseConfigFile(shown, folder, look::FileChoiceMode::Save);
        },
        [&shown](const std::filesystem::path& folder) {
            return ChooseConfigFile(shown, folder, look::FileChoiceMode::Open);
        },
        workingDirectory,
    };
    platform.closeUpdater = [&updater] { updater.RequestClose(); };
    platform.obdLines = &obdLines;
    // The first start picks the language of the system; later starts keep the fitter's choice.
    ChooseFirstStartLanguage(workingDirectory, QLocale::system().name().toStdString());
    CR8Dlg window(platform);
    shown = &window;
    // Lines are opened on the UI thread and on the search and OBD threads alike.
    platform::ProgramSlowAdapterNotice().Listen([&window](const platform::SlowAdapter& adapter) {
        QMetaObject::invokeMethod(
            &window, [&window, ms = adapter.latencyMs] { window.ShowSlowAdapter(ms); }, Qt::QueuedConnection);
    });
    window.show();
    // "K42 FILE.r8d" opens the file offline; an ECU that answers later is offered it.
    if (commandLine.size() > 1) {
        const std::filesystem::path file = startFolder.absoluteFilePath(commandLine[1]).toStdString();
        QTimer::singleShot(0, &window, [&window, file] {
            if (!window.OpenOffline(file))
                std::cerr << "K42: " << file.string() << " was not opened offline\n";
        });
    }
    const int code = exec();
    platform::ProgramSlowAdapterNotice().Listen({});
    return code;
}

}  // namespace k42::app
