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

enum class ObdAction { Codes, Clear, Live };

struct ObdCtlOptions {
    std::optional<std::string> obdPort;  // searched for when absent
    ObdAction action = ObdAction::Codes;
    int liveCount = 10;
    int timeoutSeconds = 60;  // bounds the whole command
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
// second line. --timeout bounds the whole run. Returns the exit code: 0 done, 1 codes not read or not
// cleared or the timeout passed, 3 no adapter, 4 no answer to "0100".
int RunObdCommand(const ObdCtlOptions& options, const std::vector<std::string>& listedPorts,
                  SerialLineFactory& lines, Clock& clock, std::ostream& out, std::ostream& err);

}  // namespace k42::ctl
