#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>

#include "link/serial_line.hpp"
#include "updater/ui/reflasher_dlg.hpp"

namespace k42 {

// The updater program. With arguments it runs the dialog for the port (and firmware file) named; started by
// hand without arguments it only starts the configurator.
//
// Thread: the UI thread.
class CReflasherApp {
  public:
    explicit CReflasherApp(SerialLineFactory& lines) : lines_(lines) {}

    // Runs the program for its arguments (without the program's own name); returns the exit code.
    int Run(const QStringList& arguments);

    // Argument 1: the port (a device path here; on Windows the COM number, anything but a number being 0);
    // argument 2, optional: the firmware file's name below the Firmware folder.
    static ReflasherLaunch LaunchFromArguments(const QStringList& arguments,
                                               const std::filesystem::path& workingDirectory);

    // Starts "K42" from the working directory, or else from next to this program; false when neither exists.
    static bool StartConfigurator();

  private:
    SerialLineFactory& lines_;
};

}  // namespace k42
