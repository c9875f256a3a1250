/*
 * Implements "k42ctl library" in two stages. ParseLibraryOptions checks the whole command line and
 * yields options in which the entry name, the file and the ranges already fit the command;
 * RunLibraryCommand then hands them to one function per command. Those functions work on the
 * library in the working folder, print results to out and reasons to err, and return the exit
 * code. The ECU is reached only through the reader that the caller passes in, and only by add.
 */
#include "ctl_library.hpp"

#include <algorithm>
#include <charconv>

#include "ctl_report.hpp"
#include "files/config_file.hpp"

namespace k42::ctl {

const char* const kLibraryUsage =
    "usage: k42ctl [--workdir DIR] library COMMAND [ARGS]\n"
    "  list [--make M] [--model M] [--engine CODE] [--firmware FW] [--search TEXT] [--json]\n"
    "                     the entries of the library (ConfigData/Library), with the filters and the search\n"
    "                     (any part of any text) applied, letter case ignored\n"
    "  show ENTRY [--json]  an entry's vehicle data and the backups tied to it\n"
    "  add FILE.r8d | --from-ecu [--port NAME] [--password-file FILE] [--timeout SECONDS]\n"
    "      [--make M] [--model M] [--engine CODE] [--engine-size S] [--cylinders N] [--injector M]\n"
    "      [--reducer M] [--nozzle S] [--odometer KM] [--customer REF] [--notes TEXT] [--vin VIN] [--json]\n"
    "                     a configuration file, or what the ECU holds (nothing is written to it), with its\n"
    "                     vehicle's data; prints the new entry's name\n"
    "  export ENTRY FILE  writes the entry's configuration file to FILE\n"
    "  tie ENTRY BACKUP   ties a backup of ConfigData/Backup (by its file name) to the entry's vehicle; the\n"
    "                     backup stays where it is\n"
    "exit codes: 0 done, 2 usage or a vehicle value that cannot be kept, 5 an entry or file that cannot be\n"
    "read or written; add --from-ecu ends with save's exit codes when the ECU cannot be read\n";

namespace {

constexpr int kDoneExit = 0;
constexpr int kUsageExit = 2;
constexpr int kFileErrorExit = 5;

// The whole text has to be the number: "12" gives 12, while "12a" stops at the "a" and gives
// nothing. Empty text, a leading blank or plus sign and a value too large for long long give
// nothing as well. "-5" is a valid result, so callers check the range themselves.
std::optional<long long> WholeNumber(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A number that is not set becomes empty text, so show still prints its label.
std::string OptionalNumber(const auto& number) {
    return number ? std::to_string(*number) : std::string();
}

// With a null backups pointer the "backups" key is left out; an empty list gives "backups":[].
// This lets show tell "no backups" from the commands that do not look for them. Numbers that are
// not set become null. The texts are joined without quotes here, so JsonString has to supply them.
std::string VehicleJson(const LibraryEntry& entry, const std::vector<std::filesystem::path>* backups) {
    const VehicleData& v = entry.vehicle;
    const auto number = [](const auto& value) {
        return value ? std::to_string(*value) : std::string("null");
    };
    std::string json =
        "{\"entry\":" + JsonString(entry.id) + ",\"make\":" + JsonString(v.make) +
        ",\"model\":" + JsonString(v.model) + ",\"engineCode\":" + JsonString(v.engineCode) +
        ",\"engineSize\":" + JsonString(v.engineSize) + ",\"cylinders\":" + number(v.cylinders) +
        ",\"injectorMake\":" + JsonString(v.injectorMake) + ",\"reducerMake\":" + JsonString(v.reducerMake) +
        ",\"nozzleSize\":" + JsonString(v.nozzleSize) + ",\"odometerKm\":" + number(v.odometerKm) +
        ",\"customer\":" + JsonString(v.customer) + ",\"notes\":" + JsonString(v.notes) +
        ",\"date\":" + JsonString(v.date) + ",\"firmware\":" + JsonString(v.firmware) +
        ",\"vin\":" + JsonString(v.vin);
    if (backups) {
        json += ",\"backups\":[";
        // The comma goes before every element but the first. Only the file name is written, which
        // is also the form that tie takes for a backup.
        for (std::size_t i = 0; i < backups->size(); ++i)
            json += (i ? "," : "") + JsonString((*backups)[i].filename().string());
        json += "]";
    }
    return json + "}";
}

// One entry a line, tab-separated: name, make, model, engine code, firmware, date, VIN, customer.
std::string ListLine(const LibraryEntry& entry) {
    const VehicleData& v = entry.vehicle;
    std::string line = entry.id;
    for (const std::string* text :
         {&v.make, &v.model, &v.engineCode, &v.firmware, &v.date, &v.vin, &v.customer}) {
        // Works on a copy, because a tab inside a value would shift the columns after it; the
        // entry itself keeps its tab.
        std::string field = *text;
        for (char& c : field)
            if (c == '\t') c = ' ';
        line += "\t" + field;
    }
    return line;
}

// Entries that could not be read do not change the exit code: the listing still ends with 0. They
// are named on err in both output forms, and with --json they also appear under "refused". The
// filter applies to the readable entries alone, so a refused entry is reported whatever the filter
// says.
int List(const LibraryCtlOptions& options, const std::filesystem::path& folder, std::ostream& out,
         std::ostream& err) {
    const LibraryListing listing = ListLibrary(folder);
    for (const LibraryProblem& problem : listing.refused)
        err << "k42ctl: an entry is left out: " << problem.file.string() << ": " << problem.error << "\n";
    const std::vector<LibraryEntry> entries = FilterLibrary(listing.entries, options.filter);
    if (!options.json) {
        for (const LibraryEntry& entry : entries) out << ListLine(entry) << "\n";
        return kDoneExit;
    }
    // The JSON is written even when nothing matches, as {"entries":[],"refused":[]} if no entry
    // was refused either.
    out << "{\"entries\":[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out << (i ? "," : "") << VehicleJson(entries[i], nullptr);
    out << "],\"refused\":[";
    for (std::size_t i = 0; i < listing.refused.size(); ++i)
        out << (i ? "," : "") << "{\"file\":" << JsonString(listing.refused[i].file.string())
            << ",\"error\":" << JsonString(listing.refused[i].error) << "}";
    out << "]}\n";
    return kDoneExit;
}

int Show(const LibraryCtlOptions& options, const std::filesystem::path& folder, std::ostream& out,
         std::ostream& err) {
    const LibraryEntryRead read = ReadLibraryEntry(folder, options.entry);
    if (!read.entry) {
        err << "k42ctl: " << read.error << "\n";
        return kFileErrorExit;
    }
    // Looked up from the entry that was read, so this has to come after the check above.
    const std::vector<std::filesystem::path> backups = BackupsOfEntry(folder, *read.entry);
    if (options.json) {
        out << VehicleJson(*read.entry, &backups) << "\n";
        return kDoneExit;
    }
    const VehicleData& v = read.entry->vehicle;
    // Each field has its label even when it is empty. The notes start on a line of their own below
    // "notes:", ahead of one line for each backup.
    out << "entry: " << read.entry->id << "\nmake: " << v.make << "\nmodel: " << v.model
        << "\nengine code: " << v.engineCode << "\nengine size: " << v.engineSize
        << "\ncylinders: " << OptionalNumber(v.cylinders) << "\ninjector make: " << v.injectorMake
        << "\nreducer make: " << v.reducerMake << "\nnozzle size: " << v.nozzleSize
        << "\nodometer km: " << OptionalNumber(v.odometerKm) << "\ncustomer: " << v.customer
        << "\ndate: " << v.date << "\nfirmware: " << v.firmware << "\nVIN: " << v.vin << "\nnotes:\n";
    if (!v.notes.empty()) out << v.notes << "\n";
    for (const auto& backup : backups) out << "backup: " << backup.filename().string() << "\n";
    return kDoneExit;
}

// The vehicle data is checked before any bytes are fetched, so a bad value ends the command with 2
// without the ECU being contacted or the file opened. Both sources end in the same bytes, and
// AddToLibrary does not know which one was used.
int Add(const LibraryCtlOptions& options, const std::filesystem::path& folder, const std::string& date,
        const EcuConfigurationReader& readEcu, std::ostream& out, std::ostream& err) {
    VehicleData vehicle = options.vehicle;
    // Set before the check, so the date is checked together with the other values.
    vehicle.date = date;
    if (auto problem = CheckVehicleData(vehicle)) {
        err << "k42ctl: " << *problem << "\n";
        return kUsageExit;
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    if (options.fromEcu) {
        // Starts as a file error, so a reader that fails without setting a code still ends in 5.
        int exitCode = kFileErrorExit;
        bytes = readEcu(exitCode);
        if (!bytes) {
            err << "k42ctl: the ECU's configuration was not read; nothing is added\n";
            // A reader that fails but sets 0 would make the command look successful, so 0 is
            // replaced by 5. Any other code passes through unchanged.
            return exitCode != kDoneExit ? exitCode : kFileErrorExit;
        }
    } else {
        bytes = ReadFileBytes(options.file);
        if (!bytes) {
            err << "k42ctl: cannot read the configuration file " << options.file << "\n";
            return kFileErrorExit;
        }
    }
    const LibraryEntryRead added = AddToLibrary(folder, *bytes, vehicle);
    if (!added.entry) {
        err << "k42ctl: " << added.error << "\n";
        return kFileErrorExit;
    }
    // Plain output is the new name alone on a line, so a script can pass it straight to show,
    // export or tie.
    if (options.json)
        out << VehicleJson(*added.entry, nullptr) << "\n";
    else
        out << added.entry->id << "\n";
    return kDoneExit;
}

// Both the entry and its configuration are read before the target is written, so a failed read
// leaves an existing target file as it was. Success prints nothing.
int Export(const LibraryCtlOptions& options, const std::filesystem::path& folder, std::ostream& err) {
    const LibraryEntryRead read = ReadLibraryEntry(folder, options.entry);
    if (!read.entry) {
        err << "k42ctl: " << read.error << "\n";
        return kFileErrorExit;
    }
    const auto bytes = ReadLibraryConfiguration(*read.entry);
    if (!bytes) {
        err << "k42ctl: cannot read " << read.entry->configuration.string() << "\n";
        return kFileErrorExit;
    }
    if (const FileWriteResult written = WriteFileBytes(options.file, *bytes); !written) {
        err << "k42ctl: " << written.error << "\n";
        return kFileErrorExit;
    }
    return kDoneExit;
}

// Here options.file holds the backup's file name, not a path to open.
int Tie(const LibraryCtlOptions& options, const std::filesystem::path& folder, std::ostream& err) {
    if (const FileWriteResult tied = TieBackupToEntry(folder, options.entry, options.file); !tied) {
        err << "k42ctl: " << tied.error << "\n";
        return kFileErrorExit;
    }
    return kDoneExit;
}

}  // namespace

// The first word that is neither an option nor the value of one of the four link options decides:
// "--port COM3 library list" gives true, "list library" gives false.
bool IsLibraryCommand(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--port" || arg == "--password" || arg == "--password-file" || arg == "--timeout") {
            // Without this step the value of --port would be taken for the command word.
            ++i;
            continue;
        }
        if (arg.starts_with("--")) continue;
        return arg == "library";
    }
    return false;
}

// Works in two passes, because options may stand before the command they belong to. The loop
// stores values and collects the plain words; only then is the command known, and the options
// given and the number of operands are checked against it. The first problem found ends the parse
// with its text and no options.
ParsedLibraryOptions ParseLibraryOptions(const std::vector<std::string>& arguments) {
    LibraryCtlOptions options;
    std::vector<std::string> operands;
    bool libraryWord = false;
    // The option names as they were typed. The stored values cannot show whether an option was
    // used, since an empty text looks like the default.
    std::vector<std::string> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--json" || arg == "--from-ecu") {
            (arg == "--json" ? options.json : options.fromEcu) = true;
            given.push_back(arg);
            continue;
        }
        if (!arg.starts_with("--")) {
            // Only the first "library" is the command word; a later one counts as an operand.
            if (!libraryWord && arg == "library")
                libraryWord = true;
            else
                operands.push_back(arg);
            continue;
        }
        // Every option that gets this far takes a value, and the next argument is used as it
        // stands, even if it starts with "--".
        if (i + 1 >= arguments.size()) return {std::nullopt, arg + " needs a value"};
        const std::string& value = arguments[++i];
        given.push_back(arg);
        VehicleData& v = options.vehicle;
        // Points at the vehicle field that the option fills. Null means that it is not one of the
        // text options, and the branches below deal with it. A new text option needs a line here
        // and a place in the allowed list of its command.
        std::string* text = arg == "--make"          ? &v.make
                            : arg == "--model"       ? &v.model
                            : arg == "--engine"      ? &v.engineCode
                            : arg == "--engine-size" ? &v.engineSize
                            : arg == "--injector"    ? &v.injectorMake
                            : arg == "--reducer"     ? &v.reducerMake
                            : arg == "--nozzle"      ? &v.nozzleSize
                            : arg == "--customer"    ? &v.customer
                            : arg == "--notes"       ? &v.notes
                            : arg == "--vin"         ? &v.vin
                            : arg == "--firmware"    ? &v.firmware
                                                     : nullptr;
        if (text) {
            *text = value;
            // The same words filter a listing.
            if (arg == "--make") options.filter.make = value;
            if (arg == "--model") options.filter.model = value;
            if (arg == "--engine") options.filter.engineCode = value;
            if (arg == "--firmware") options.filter.firmware = value;
        } else if (arg == "--search") {
            options.filter.search = value;
        } else if (arg == "--cylinders" || arg == "--odometer") {
            const auto number = WholeNumber(value);
            if (!number) return {std::nullopt, arg + " takes a whole number"};
            if (arg == "--cylinders") {
                // The range is checked on the long long before the cast, so a huge number is
                // refused instead of being cut down to an int that looks valid.
                if (*number < 1 || *number > kMaxCylinders)
                    return {std::nullopt, "--cylinders takes 1 to " + std::to_string(kMaxCylinders)};
                v.cylinders = static_cast<int>(*number);
            } else {
                // Zero is accepted here, unlike for the cylinders.
                if (*number < 0 || *number > kMaxOdometerKm)
                    return {std::nullopt, "--odometer takes 0 to " + std::to_string(kMaxOdometerKm)};
                v.odometerKm = *number;
            }
        } else if (arg == "--port" || arg == "--password" || arg == "--password-file") {
            // An empty value is refused, so a link option that is set holds text. The check for
            // add further down can therefore go by whether the optional is set.
            if (value.empty()) return {std::nullopt, arg + " needs a value"};
            (arg == "--port"       ? options.port
             : arg == "--password" ? options.password
                                   : options.passwordFile) = value;
        } else if (arg == "--timeout") {
            const auto number = WholeNumber(value);
            // Covers text that is no number as well as 0, negative values and anything above 3600,
            // so the cast below keeps the value.
            if (!number || *number <= 0 || *number > 3600)
                return {std::nullopt, "--timeout takes 1 to 3600 seconds"};
            options.timeoutSeconds = static_cast<int>(*number);
        } else {
            return {std::nullopt, "unknown option " + arg};
        }
    }
    if (!libraryWord || operands.empty())
        return {std::nullopt, "library needs a command: list, show, add, export or tie"};
    // The first plain word after "library" is taken out as the command, so operands then holds
    // just what follows it and can be compared with wanted.
    const std::string command = operands.front();
    operands.erase(operands.begin());
    // Returns the first option given that is not in the allowed list, in the order typed, or
    // nothing when each one belongs.
    const auto only = [&given](std::initializer_list<const char*> allowed) -> std::optional<std::string> {
        for (const std::string& option : given)
            if (std::none_of(allowed.begin(), allowed.end(),
                             [&option](const char* a) { return option == a; }))
                return option;
        return std::nullopt;
    };
    std::optional<std::string> stray;
    // The number of operands the command takes. It stays 0 for list.
    std::size_t wanted = 0;
    if (command == "list") {
        options.command = LibraryCommand::List;
        // The loop puts make, model, engine and firmware into both the filter and the vehicle
        // data; list uses the filter alone.
        stray = only({"--json", "--make", "--model", "--engine", "--firmware", "--search"});
    } else if (command == "show") {
        options.command = LibraryCommand::Show;
        stray = only({"--json"});
        wanted = 1;
    } else if (command == "export") {
        options.command = LibraryCommand::Export;
        // An empty list allows no option at all, so even --json is refused for export and tie.
        stray = only({});
        wanted = 2;
    } else if (command == "tie") {
        options.command = LibraryCommand::Tie;
        stray = only({});
        wanted = 2;
    } else if (command == "add") {
        options.command = LibraryCommand::Add;
        // --firmware is missing here, so it is refused for add although the loop has a vehicle
        // field for it.
        stray = only({"--json", "--from-ecu", "--port", "--password", "--password-file", "--timeout",
                      "--make", "--model", "--engine", "--engine-size", "--cylinders", "--injector",
                      "--reducer", "--nozzle", "--odometer", "--customer", "--notes", "--vin"});
        // The configuration comes either from the ECU or from one file, so --from-ecu leaves no
        // room for an operand.
        wanted = options.fromEcu ? 0 : 1;
        // Returns at once, ahead of the stray check, so "add a.r8d --port COM3" is told that
        // --port needs --from-ecu.
        if (!options.fromEcu && (options.port || options.password || options.passwordFile))
            return {std::nullopt, "--port and the unlock code belong to add --from-ecu"};
        if (options.password && options.passwordFile)
            return {std::nullopt, "--password and --password-file exclude each other"};
    } else {
        return {std::nullopt, "unknown library command " + command};
    }
    // Comes before the operand count, so "list x --vin V" is told about --vin and not about the x.
    if (stray) return {std::nullopt, *stray + " does not belong to library " + command};
    // The count has to match exactly. "export entry-3 out.r8d" leaves two operands and passes; a
    // third would be refused too. The indexing of operands below depends on this check.
    if (operands.size() != wanted) {
        // Unknown commands have already returned, so the last choice can only be list.
        const char* needs = command == "show"     ? "show needs one ENTRY"
                            : command == "export" ? "export needs an ENTRY and a FILE"
                            : command == "tie"    ? "tie needs an ENTRY and a BACKUP"
                            : command == "add"    ? (options.fromEcu ? "add --from-ecu takes no file"
                                                                     : "add needs one FILE.r8d or --from-ecu")
                                                  : "list takes no operand";
        return {std::nullopt, needs};
    }
    if (command == "show" || command == "export" || command == "tie") {
        options.entry = operands[0];
        // The name is checked here, before any command uses it together with the library folder.
        if (!IsLibraryEntryId(options.entry))
            return {std::nullopt, "not the name of a library entry: " + options.entry + " (use entry-N)"};
    }
    // The second operand is the target file for export and the backup's name for tie.
    if (command == "export" || command == "tie") options.file = operands[1];
    if (command == "add" && !options.fromEcu) options.file = operands[0];
    return {options, {}};
}

// Expects options from ParseLibraryOptions, since the functions called do not check again that
// entry and file are filled in. Only add uses the date and the ECU reader; export and tie get no
// out because they print nothing on success.
int RunLibraryCommand(const LibraryCtlOptions& options, const std::filesystem::path& workingFolder,
                      const std::string& date, const EcuConfigurationReader& readEcu, std::ostream& out,
                      std::ostream& err) {
    switch (options.command) {
        case LibraryCommand::List:
            return List(options, workingFolder, out, err);
        case LibraryCommand::Show:
            return Show(options, workingFolder, out, err);
        case LibraryCommand::Add:
            return Add(options, workingFolder, date, readEcu, out, err);
        case LibraryCommand::Export:
            return Export(options, workingFolder, err);
        case LibraryCommand::Tie:
            return Tie(options, workingFolder, err);
    }
    // The switch returns for each of the five commands, so this is reached only by a value outside
    // the enumeration.
    return kUsageExit;
}

}  // namespace k42::ctl
