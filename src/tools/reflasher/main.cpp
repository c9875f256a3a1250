// Reflasher: the firmware updater.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <iostream>

#include "look/program_look.hpp"
#include "look/window_fit.hpp"
#include "platform/device_serial_line.hpp"
#include "platform/working_folder_location.hpp"
#include "tools/last_resort.hpp"
#include "updater/ui/reflasher_app.hpp"

// Sets up the application, then the working folder, and hands over to the updater; the order
// matters, as each step uses what the one before left.
int main(int argc, char** argv) {
    return k42::tools::RunWithLastResort("Reflasher", [&] {
        QApplication application(argc, argv);
        k42::look::ApplyLightSkin(application);
        k42::look::WindowFitter fitter;
        // Installed on the application itself, the filter sees the events of windows made later
        // too, even the error box below.
        application.installEventFilter(&fitter);
        QStringList arguments = QApplication::arguments();
        const k42::platform::SettledWorkingFolder settled = k42::platform::EnterWorkingFolder(arguments);
        // Warnings do not stop the start; only an error does, with exit code 1.
        for (const std::string& warning : settled.warnings) std::cerr << "Reflasher: " << warning << "\n";
        if (!settled.error.empty()) {
            // Without a working folder there is no language file to take a text from.
            QMessageBox::critical(nullptr, QStringLiteral("Reflasher"), QString::fromStdString(settled.error));
            return 1;
        }
        // Declared before the reflasher that is given it, so it is destroyed after it.
        k42::platform::DeviceSerialLineFactory lines;
        k42::CReflasherApp reflasher(lines);
        return reflasher.Run(arguments.mid(1));
    });
}
