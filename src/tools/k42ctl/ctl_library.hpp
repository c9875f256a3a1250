#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files/config_library.hpp"

namespace k42::ctl {

// k42ctl library list|show|add|export|tie: the library of configurations in the working folder.
enum class LibraryCommand { List, Show, Add, Export, Tie };

struct LibraryCtlOptions {
    LibraryCommand command = LibraryCommand::List;
    bool json = false;
    LibraryFilter filter;  // list
    std::string entry;     // show, export, tie
    std::string file;      // add FILE.r8d, export ... FILE, tie ... BACKUP (a backup's file name)
    bool fromEcu = false;  // add --from-ecu: what the ECU holds, read over the configurator's link
    // The options the ECU's link takes with --from-ecu.
    std::optional<std::string> port;
    std::optional<std::string> password;
    std::optional<std::string> passwordFile;
    int timeoutSeconds = 60;
    VehicleData vehicle;  // add: what the options say of the vehicle
};

struct ParsedLibraryOptions {
    std::optional<LibraryCtlOptions> options;
    std::string error;
};

// Whether the command line asks for the library ("library" as the command).
bool IsLibraryCommand(const std::vector<std::string>& arguments);
ParsedLibraryOptions ParseLibraryOptions(const std::vector<std::string>& arguments);

extern const char* const kLibraryUsage;

// Reads what the ECU holds as a configuration file's bytes; on failure nothing, and the exit code to end
// with.
using EcuConfigurationReader = std::function<std::optional<std::vector<std::uint8_t>>(int& exitCode)>;

// Runs the command in the working folder. "date" is the local time written with an added entry
// ("2026-12-18 09:30"). Returns the exit code: 0 done, 2 a vehicle value that cannot be kept, 5 an entry or a
// file that cannot be read or written (the reason on err); an add from the ECU ends with the reader's code
// when the ECU could not be read.
int RunLibraryCommand(const LibraryCtlOptions& options, const std::filesystem::path& workingFolder,
                      const std::string& date, const EcuConfigurationReader& readEcu, std::ostream& out,
                      std::ostream& err);

}  // namespace k42::ctl
