#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace k42 {
class Clock;
class SerialLineFactory;
}  // namespace k42

namespace k42::ctl {

enum class ObdAction { Codes, Clear, Live, Vin, Readiness, Freeze, Permanent, Check, Compare };

struct ObdCtlOptions {
    std::optional<std::string> obdPort;  // searched for when absent
    ObdAction action = ObdAction::Codes;
    int liveCount = 10;
    int timeoutSeconds = 60;  // bounds the whole command
    bool json = false;
    // check: the ECU's port; its firmware and configuration join the check.
    std::optional<std::string> ecuPort;
    // compare: the two check files, before and after.
    std::vector<std::string> checkFiles;
};

// What a check takes from the ECU (read over the configurator's link before the adapter's turn).
struct EcuForCheck {
    std::string firmware;       // "v3.1A"
    std::string hardware;       // "v1.0"
    std::string configuration;  // the configuration file's name in the checks folder
};

struct ParsedObdOptions {
    std::optional<ObdCtlOptions> options;
    std::string error;
};

// Whether the command line asks for the OBD adapter ("obd" as the command).
bool IsObdCommand(const std::vector<std::string>& arguments);
ParsedObdOptions ParseObdOptions(const std::vector<std::string>& arguments);

extern const char* const kObdUsage;

// One code line: "P0133 stored <description>", the description being the code's Ecod.dat line without the
// code where the line begins with it as a word of its own, else the whole line; the name and kind alone when
// Ecod.dat has none.
std::string ObdCodeLine(const std::string& name, const char* kind, const std::optional<std::string>& line);

// Runs the command: the adapter search (the given port, or Dev.dat's OBD port and the listed ports), the
// adapter's initialisation, then the codes, the clearing or the live rows. Dev.dat gets the found port as its
// second line. --timeout bounds the whole run. A check is written into ConfigData/Checks with the ECU's part
// when given. Returns the exit code: 0 done (also for an item the vehicle does not support), 1 codes not
// read or not cleared, an item not answered, or the timeout passed, 3 no adapter, 4 no answer to "0100",
// 5 a check file not readable or not written.
int RunObdCommand(const ObdCtlOptions& options, const std::vector<std::string>& listedPorts,
                  SerialLineFactory& lines, Clock& clock, std::ostream& out, std::ostream& err,
                  const std::optional<EcuForCheck>& ecu = std::nullopt);

}  // namespace k42::ctl
