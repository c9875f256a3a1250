// k42ctl: the configurator's link without a window, for workshops that script their work.
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>

#include "calib/vehicle_check_file.hpp"
#include "ctl_drives.hpp"
#include "ctl_job_report.hpp"
#include "ctl_library.hpp"
#include "ctl_obd.hpp"
#include "ctl_options.hpp"
#include "ctl_runner.hpp"
#include "files/config_backup.hpp"
#include "files/config_file.hpp"
#include "files/working_folder.hpp"
#include "platform/adapter_latency.hpp"
#include "platform/device_serial_line.hpp"
#include "platform/serial_port_list.hpp"
#include "platform/working_folder_location.hpp"
#include "report/job_report_pdf.hpp"
#include "tools/last_resort.hpp"

namespace {

// Dev.dat, Config.ini and Ecod.dat are the working folder's; the files named on the command line stay where
// the caller meant them, relative to the folder k42ctl was started in.
bool EnterWorkingFolder(const std::optional<std::filesystem::path>& option) {
    // Warnings are printed whether or not a folder was settled, so the user sees them on a run
    // that goes on and on one that stops here. On false the reason is already on standard error,
    // and the callers only have to end with kFileError.
    const auto settled = k42::platform::SettleWorkingFolder(option);
    for (const std::string& warning : settled.warnings) std::cerr << "k42ctl: " << warning << "\n";
    std::error_code error;
    // The change of folder holds for the whole process: a relative path used after it is looked up
    // in the working folder. Callers therefore finish with the relative paths of the command line
    // before they call this. The error_code overload reports a refused change through error
    // instead of throwing, and it is not tried at all when settling already failed.
    if (settled.error.empty()) std::filesystem::current_path(settled.folder, error);
    if (settled.error.empty() && !error) return true;
    std::cerr << "k42ctl: "
              << (settled.error.empty() ? "cannot work in " + settled.folder.string() : settled.error)
              << "\n";
    return false;
}

// Once, from whichever thread opened the port: standard error takes whole lines.
void TellOfSlowAdapter(const k42::platform::SlowAdapter& adapter) {
    std::cerr << "k42ctl: warning: the serial adapter on " << adapter.port << " holds received bytes up to "
              << adapter.latencyMs
              << " ms (its latency timer) and cannot be set lower from here: the link and "
              << "flashing will be slower. Set it to 1 ms as root (echo 1 > " << adapter.timerPath.string()
              << "), or for good with a udev rule: see Troubleshooting in the manual." << std::endl;
}

// A check with the ECU's port first saves the ECU's configuration beside the checks, over the configurator's
// link (nothing is written to the ECU), and takes the firmware version from the saved file.
std::optional<k42::ctl::EcuForCheck> SaveEcuForCheck(const k42::ctl::ObdCtlOptions& obd, int& exitCode) {
    // Expects the working folder to be entered already. The ECU is read by an ordinary save
    // command run through CtlRunner, and the saved file is then read back for the version. Returns
    // nothing when the run or the reading back fails; exitCode tells the two apart, since it stays
    // 0 when only the file could not be read.
    k42::SystemClock clock;
    std::error_code error;
    // A failure to create the folder is not reported here: the save then has nowhere to write, and
    // the missing file is noticed when it is read back.
    std::filesystem::create_directories(k42::kVehicleCheckFolder, error);
    std::filesystem::path file = k42::NewVehicleCheckPath(k42::kVehicleCheckFolder, clock.Now());
    // Only the extension changes, so the saved configuration shares the stem of a path made for a
    // check at this moment and sorts beside it.
    file.replace_extension(".r8d");
    k42::ctl::CtlOptions options;
    options.port = obd.ecuPort;
    options.command = k42::ctl::CtlCommand::Save;
    options.file = std::filesystem::absolute(file).string();
    options.timeoutSeconds = obd.timeoutSeconds;
    options.password = k42::ctl::ResolvePassword(options, std::getenv("K42_PASSWORD")).password;
    k42::ctl::CtlRunner runner(options);
    exitCode = runner.Run();
    // Both conditions are needed: a failed run may leave a file behind, and a run that ended with
    // 0 is of no use here without the bytes to take the version from.
    const auto bytes = k42::ReadFileBytes(file);
    if (exitCode != 0 || !bytes) return std::nullopt;
    const k42::ConfigFileVersionCheck version = k42::CheckConfigFileVersion(*bytes);
    // With major 3, minor 2 and letter b the text becomes "v3.2b". snprintf cuts anything longer
    // than the buffer and still ends it with a zero.
    char text[16];
    std::snprintf(text, sizeof text, "v%d.%d%c", version.header.fwMajor, version.header.fwMinor,
                  version.header.fwLetter);
    // The hardware version comes from the runner, not from the file: the session keeps what the
    // ECU answered at connection, so the runner has to be alive at this point.
    char hardware[16];
    std::snprintf(hardware, sizeof hardware, "v%d.%d", runner.hardware().major, runner.hardware().minor);
    return k42::ctl::EcuForCheck{text, hardware, file.filename().string()};
}

// The report is laid out with Qt Gui's fonts; without a display the offscreen platform serves.
int RunReport(int& argc, char** argv, std::vector<std::string> arguments) {
    // Qt picks its platform plugin while QGuiApplication is constructed, so the variable has to be
    // set before the next line. A value the user has set is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const k42::WorkdirOption workdir = k42::TakeWorkdirOption(arguments);
    // An error in the working folder option is wrapped as a failed parse, so both kinds of mistake
    // leave through the one branch below with the usage text and kUsage.
    const auto parsed = workdir.error.empty() ? k42::ctl::ParseReportOptions(arguments)
                                              : k42::ctl::ParsedReportOptions{std::nullopt, workdir.error};
    if (!parsed.options) {
        std::cerr << "k42ctl: " << parsed.error << "\n" << k42::ctl::kReportUsage;
        return static_cast<int>(k42::ctl::kUsage);
    }
    // From here to EnterWorkingFolder the paths are made absolute while the current folder is
    // still the one the caller started in. Moved below that call, the same lines would point
    // relative names into the working folder.
    auto options = *parsed.options;
    for (auto& file : options.checks) file = std::filesystem::absolute(file).string();
    for (auto& file : options.recordings) file = std::filesystem::absolute(file).string();
    // The loop goes over pointers so that the two optional paths are changed in place rather than
    // in copies; one that was not given stays empty.
    for (auto* file : {&options.configuration, &options.previous})
        if (*file) *file = std::filesystem::absolute(**file).string();
    options.outFile = std::filesystem::absolute(options.outFile).string();
    if (!EnterWorkingFolder(workdir.folder)) return static_cast<int>(k42::ctl::kFileError);
    k42::SystemClock clock;
    const auto report =
        k42::ctl::PrepareJobReport(options, std::filesystem::current_path(), clock.Now(), std::cerr);
    if (!report) return static_cast<int>(k42::ctl::kFileError);
    // The writer reports through its return value: an empty string means the PDF was written, and
    // any other text is the reason it was not.
    const QString error = k42::report::WriteJobReportPdf(*report, QString::fromStdString(options.outFile));
    if (!error.isEmpty()) {
        std::cerr << "k42ctl: the report was not written: " << error.toStdString() << "\n";
        return static_cast<int>(k42::ctl::kFileError);
    }
    std::cerr << "k42ctl: the report is written to " << options.outFile << "\n";
    return static_cast<int>(k42::ctl::kDone);
}

// library add --from-ecu: the ECU's configuration is saved as save does, into a file of a name nobody can
// foresee, and read back; nothing is written to the ECU.
std::optional<std::vector<std::uint8_t>> ReadEcuForLibrary(const k42::ctl::LibraryCtlOptions& library,
                                                           int& exitCode) {
    // Resolves the password, runs a save into a temporary file under the library folder, then
    // reads and deletes that file. A refused password ends it before a runner exists, so the port
    // is not touched. The caller gets the bytes, or nothing with the reason in exitCode.
    k42::ctl::CtlOptions options;
    options.port = library.port;
    options.password = library.password;
    options.passwordFile = library.passwordFile;
    options.timeoutSeconds = library.timeoutSeconds;
    const auto password = k42::ctl::ResolvePassword(options, std::getenv("K42_PASSWORD"));
    if (password.exitCode != 0) {
        std::cerr << "k42ctl: " << password.error << "\n";
        exitCode = password.exitCode;
        return std::nullopt;
    }
    options.password = password.password;
    options.command = k42::ctl::CtlCommand::Save;
    // Two draws go into the name, as in from-ecu-123-456.r8d, so that two runs at the same time
    // are very unlikely to share a file.
    std::random_device random;
    const std::filesystem::path file =
        std::filesystem::absolute(k42::kLibraryFolder / ("from-ecu-" + std::to_string(random()) + "-" +
                                                         std::to_string(random()) + ".r8d"));
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    options.file = file.string();
    k42::ctl::CtlRunner runner(options);
    exitCode = runner.Run();
    // The order matters: the bytes are taken before the file is removed, and the removal comes
    // before the exit code is looked at, so a failed run does not leave its temporary file in the
    // library either. An error while removing is ignored.
    auto bytes = k42::ReadFileBytes(file);
    std::filesystem::remove(file, error);
    if (exitCode != 0) return std::nullopt;
    return bytes;
}

// Keeps the first 16 characters of the backup time as the library's date; a shorter text would be
// kept whole.
std::string LibraryDateNow() {
    const k42::BackupTime now = k42::BackupTimeNow();
    return k42::FormatBackupTime(now).substr(0, 16);
}

}  // namespace

// Picks the command family in a fixed order: report, library, OBD, drive, and whatever is left
// goes to the link commands of CtlRunner. Each branch parses its own options, ends with kUsage
// when they are wrong, and returns the process's exit code; the wrapper turns an escaping
// exception into one as well.
int main(int argc, char** argv) {
    return k42::tools::RunWithLastResort("k42ctl", [&] {
        std::vector<std::string> arguments(argv + 1, argv + argc);
        // The report has to branch off before the QCoreApplication below, because RunReport builds
        // a QGuiApplication and a Qt process may hold only one application object. With --help it
        // stays here and gets the general usage text.
        const bool help = std::find(arguments.begin(), arguments.end(), "--help") != arguments.end();
        if (!help && k42::ctl::IsReportCommand(arguments)) return RunReport(argc, argv, arguments);
        QCoreApplication app(argc, argv);
        if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
            std::cout << (k42::ctl::IsLibraryCommand(arguments) ? k42::ctl::kLibraryUsage
                                                                : k42::ctl::kCtlUsage);
            return 0;
        }
        // Registered before the branches that open serial ports, so that a slow adapter found by
        // any of them is reported.
        k42::platform::ProgramSlowAdapterNotice().Listen(TellOfSlowAdapter);
        const k42::WorkdirOption workdir = k42::TakeWorkdirOption(arguments);
        if (!workdir.error.empty()) {
            std::cerr << "k42ctl: " << workdir.error << "\n" << k42::ctl::kCtlUsage;
            return static_cast<int>(k42::ctl::kUsage);
        }
        if (k42::ctl::IsLibraryCommand(arguments)) {
            const auto library = k42::ctl::ParseLibraryOptions(arguments);
            if (!library.options) {
                std::cerr << "k42ctl: " << library.error << "\n" << k42::ctl::kLibraryUsage;
                return static_cast<int>(k42::ctl::kUsage);
            }
            auto options = *library.options;
            // A tie names a backup by its file name in ConfigData/Backup, not a path.
            if (!options.file.empty() && options.command != k42::ctl::LibraryCommand::Tie)
                options.file = std::filesystem::absolute(options.file).string();
            if (options.passwordFile)
                options.passwordFile = std::filesystem::absolute(*options.passwordFile).string();
            if (!EnterWorkingFolder(workdir.folder)) return static_cast<int>(k42::ctl::kFileError);
            // The ECU is read only if the library command calls this. The lambda refers to
            // options, which outlives the call below, and by then the password file's path is
            // absolute and the working folder entered.
            const auto readEcu = [&options](int& exitCode) { return ReadEcuForLibrary(options, exitCode); };
            return k42::ctl::RunLibraryCommand(options, ".", LibraryDateNow(), readEcu, std::cout, std::cerr);
        }
        if (k42::ctl::IsObdCommand(arguments)) {
            const auto obd = k42::ctl::ParseObdOptions(arguments);
            if (!obd.options) {
                std::cerr << "k42ctl: " << obd.error << "\n" << k42::ctl::kObdUsage;
                return static_cast<int>(k42::ctl::kUsage);
            }
            auto obdOptions = *obd.options;
            for (auto& file : obdOptions.checkFiles) file = std::filesystem::absolute(file).string();
            if (!EnterWorkingFolder(workdir.folder)) return static_cast<int>(k42::ctl::kFileError);
            // Stays empty when no ECU port was given; the OBD command then runs without an ECU
            // version or a saved configuration.
            std::optional<k42::ctl::EcuForCheck> ecu;
            if (obdOptions.ecuPort) {
                int ecuExit = 0;
                ecu = SaveEcuForCheck(obdOptions, ecuExit);
                if (!ecu) {
                    std::cerr << "k42ctl: the ECU's configuration was not read; the check is not taken\n";
                    // A run can end with 0 and still leave no readable file. Passing that 0 on
                    // would report success for a check that was not taken, so it becomes
                    // kFileError.
                    return ecuExit != 0 ? ecuExit : static_cast<int>(k42::ctl::kFileError);
                }
            }
            k42::platform::DeviceSerialLineFactory lines(k42::platform::kObdBaud);
            k42::SystemClock clock;
            return k42::ctl::RunObdCommand(obdOptions, k42::platform::EnumerateSerialPorts(), lines, clock,
                                           std::cout, std::cerr, ecu);
        }
        if (k42::ctl::IsDriveCommand(arguments)) {
            auto drive = k42::ctl::ParseDriveOptions(arguments);
            if (!drive.options) {
                std::cerr << "k42ctl: " << drive.error << "\n" << k42::ctl::kCtlUsage;
                return static_cast<int>(k42::ctl::kUsage);
            }
            // Recordings and files are the caller's, named from the folder k42ctl was started in; the working
            // folder holds nothing these commands use.
            return k42::ctl::RunDriveCommand(*drive.options, k42::MessageTexts{}, std::cout, std::cerr);
        }
        auto parsed = k42::ctl::ParseCtlOptions(arguments);
        if (!parsed.options) {
            std::cerr << "k42ctl: " << parsed.error << "\n" << k42::ctl::kCtlUsage;
            return static_cast<int>(k42::ctl::kUsage);
        }
        // Has to come before EnterWorkingFolder: unlike in the library branch, the password file's
        // path is not made absolute here, so a relative one still counts from the folder k42ctl
        // was started in.
        const auto password = k42::ctl::ResolvePassword(*parsed.options, std::getenv("K42_PASSWORD"));
        if (password.exitCode != 0) {
            std::cerr << "k42ctl: " << password.error << "\n";
            return password.exitCode;
        }
        parsed.options->password = password.password;
        // An empty name means that the command has no file, and it must stay empty for the runner
        // to see that.
        if (!parsed.options->file.empty())
            parsed.options->file = std::filesystem::absolute(parsed.options->file).string();
        if (parsed.options->recordFile)
            parsed.options->recordFile = std::filesystem::absolute(*parsed.options->recordFile).string();
        if (!EnterWorkingFolder(workdir.folder)) return static_cast<int>(k42::ctl::kFileError);
        // Created after the application object and so destroyed before it; Run needs that object
        // for its event loop.
        k42::ctl::CtlRunner runner(*parsed.options);
        return runner.Run();
    });
}
