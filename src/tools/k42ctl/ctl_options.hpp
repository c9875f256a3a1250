#pragma once

#include <optional>
#include <string>
#include <vector>

namespace k42::ctl {

enum class CtlCommand { Probe, Dump, Save, Load, Restore, Diff, Live };

struct CtlOptions {
    std::optional<std::string> port;          // device path; searched for when absent
    std::optional<std::string> password;      // at most four characters
    std::optional<std::string> passwordFile;  // --password-file: the code is its first line
    int timeoutSeconds = 60;
    bool force = false;  // load a file saved by another minor firmware version
    int liveCount = 10;
    // live --units display: the columns of a recording (seconds from the first row, display units) in
    // place of the raw wire values
    bool displayUnits = false;
    // live --record FILE: a recording as the oscilloscope writes it, until --count rows (when given) or the
    // end of --timeout, which then ends the command as done
    std::optional<std::string> recordFile;
    bool liveCountGiven = false;
    // live --record --obd-port NAME: the OBD-II adapter's values in the recording's rows
    std::optional<std::string> obdPort;
    CtlCommand command = CtlCommand::Probe;
    std::string file;                      // save, load and diff
    std::optional<std::string> otherFile;  // diff FILE FILE2: compared with the first file, not the ECU
};

// Whether the command changes what the ECU holds: only load and restore do; the others only read.
constexpr bool WritesToEcu(CtlCommand command) {
    return command == CtlCommand::Load || command == CtlCommand::Restore;
}

struct ParsedOptions {
    std::optional<CtlOptions> options;
    std::string error;  // why the command line was refused
};

ParsedOptions ParseCtlOptions(const std::vector<std::string>& arguments);

// Where the unlock code comes from: --password, else the first line of --password-file, else the environment
// variable K42_PASSWORD (passed in as environmentCode, null when unset). A command line can be read by every
// local user in the process list, so the file and the environment are the safer forms.
struct PasswordResolution {
    std::optional<std::string> password;
    int exitCode = 0;  // 0, or the exit code to end with
    std::string error;
};
PasswordResolution ResolvePassword(const CtlOptions& options, const char* environmentCode);

extern const char* const kCtlUsage;

}  // namespace k42::ctl
