/*
 * Turns the command line into a CtlOptions and settles which unlock code applies. ParseCtlOptions
 * first collects options, the command and file operands in whatever order they come, and only then
 * checks which belong together, stopping at the first error with a message and no options.
 * ResolvePassword works on the parsed options and the environment's code, and supplies an exit
 * code along with its message. The parser accepts probe, dump, save, load, restore, diff and live;
 * other commands in the usage text, such as obd or summary, are errors to it.
 */
#include "ctl_options.hpp"

#include <charconv>

#include "files/bounded_file.hpp"

namespace k42::ctl {

// Adjacent literals join into one string, so line breaks in the output come only from the \n
// marks. The option names, the limit of four characters and the exit codes are repeated in the
// code below and have to change together with this text.
const char* const kCtlUsage =
    "usage: k42ctl [--workdir DIR] [--port NAME] [--password-file FILE | --password CODE] [--timeout "
    "SECONDS]\n"
    "              COMMAND [ARGS]\n"
    "  probe              find the ECU and print its port, firmware, hardware and lock state as JSON\n"
    "  dump               read every section and print it as JSON\n"
    "  save FILE          read every section and write the configuration file FILE\n"
    "  load [--force] FILE  write the configuration file FILE into the ECU, after keeping what the ECU held "
    "as a\n"
    "                     backup in ConfigData/Backup\n"
    "  restore            load the latest backup into the ECU (itself after a backup)\n"
    "  diff FILE [FILE2]  list every difference between the ECU (or FILE2) and FILE: exit 0 equal, 1 "
    "different\n"
    "  live [--count N] [--units raw|display]\n"
    "                     print N rows of live data as CSV: raw wire values, or the columns of a recording\n"
    "  live --record FILE [--count N] [--obd-port NAME]\n"
    "                     write a new recording FILE as K42's oscilloscope does (the ECU's configuration in "
    "its\n"
    "                     header, every later change marked, the OBD-II adapter's values on NAME in each "
    "row)\n"
    "                     until N rows, else until --timeout ends it (exit 0) or it is interrupted (every "
    "row is\n"
    "                     on disk as soon as it is written)\n"
    "  fit [--base FILE.r8d] [--step N] [--min-samples N] [--lock C,R]... RECORDING... --out FILE.r8d\n"
    "                     fit the MAP from drives on petrol and on gas: print the per-cell table as CSV and\n"
    "                     write the configuration (--base, else the first recording's) with the fitted MAP;\n"
    "                     no ECU is needed, k42ctl load sends the file\n"
    "  summary RECORDING  time on each fuel, change-overs, lowest gas pressure under load, time per cell\n"
    "  obd [--obd-port NAME] codes | clear | live [--count N]\n"
    "                     the vehicle's OBD-II adapter: trouble codes, clearing them, live values as CSV\n"
    "  library list|show|add|export|tie\n"
    "                     the library of configurations with their vehicles' data (k42ctl library --help)\n"
    "  report [--check BEFORE] [--check AFTER] [--config FILE.r8d] [--previous FILE.r8d]\n"
    "         [--recording FILE]... --out FILE.pdf\n"
    "                     the job report as an A4 PDF in the language of language.ini: the workshop\n"
    "                     (Workshop.ini), the vehicle, the ECU, its settings with the differences from the\n"
    "                     previous configuration (--previous, else the newest backup), the MAP, the checks\n"
    "                     (else the last two of one vehicle in ConfigData/Checks) and the recordings' "
    "summary\n"
    "--workdir DIR takes Dev.dat, Config.ini and Ecod.dat from DIR; without it they come from the folder "
    "k42ctl\n"
    "starts in when it holds one of a working folder's files, else from the user's own working folder\n"
    "only load and restore write to the ECU. probe, dump, save, diff and live never change it: they send it\n"
    "requests and, when it is locked, one unlock attempt; save corrects out-of-range values in the file only "
    "and\n"
    "says on stderr how many fields it corrected. obd talks to the OBD-II adapter, never to the gas ECU\n"
    "exit codes: 0 done, 1 failed while working, 2 usage, 3 no ECU or port, 4 ECU refused, 5 file error\n"
    "the unlock code (one to four characters) is taken from --password-file FILE (its first line), else "
    "from\n"
    "the environment variable K42_PASSWORD; --password CODE also works but is the least safe form, since "
    "every\n"
    "local user can read a command line in the process list; a locked ECU gets one unlock attempt per run\n";

namespace {

// std::from_chars takes no leading space or plus sign and reports overflow instead of wrapping.
// The test of end refuses trailing text, so "10s" fails although 10 was parsed; "", "0", "-5" and
// "99999999999" give nullopt too.
std::optional<int> PositiveNumber(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

ParsedOptions ParseCtlOptions(const std::vector<std::string>& arguments) {
    CtlOptions options;
    std::optional<std::string> command;
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Takes the next argument and moves the loop index past it, so the loop does not see it
        // again. It is taken whatever it looks like, even with leading dashes. The reference arg
        // was bound before the index moved and still names the option in the messages.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            return arguments[++i];
        };
        if (arg == "--port" || arg == "--password" || arg == "--password-file" || arg == "--timeout" ||
            arg == "--count") {
            const auto v = value();
            // Missing means only that the command line ended here. An empty string counts as a
            // value, so each option below refuses it for itself; for --timeout and --count
            // PositiveNumber does so.
            if (!v) return {std::nullopt, arg + " needs a value"};
            if (arg == "--port") {
                if (v->empty()) return {std::nullopt, "--port needs a device path"};
                options.port = *v;
            } else if (arg == "--password-file") {
                if (v->empty()) return {std::nullopt, "--password-file needs a file name"};
                options.passwordFile = *v;
            } else if (arg == "--password") {
                if (v->empty() || v->size() > 4)
                    return {std::nullopt, "--password takes one to four characters"};
                options.password = *v;
            } else {
                const auto number = PositiveNumber(*v);
                if (!number) return {std::nullopt, arg + " takes a positive whole number"};
                (arg == "--timeout" ? options.timeoutSeconds : options.liveCount) = *number;
                // The number alone cannot show whether it was given or preset, and by the usage
                // text a recording ends at N rows only when N was asked for.
                if (arg == "--count") options.liveCountGiven = true;
            }
        } else if (arg == "--units") {
            const auto v = value();
            if (!v || (*v != "raw" && *v != "display")) return {std::nullopt, "--units takes raw or display"};
            options.displayUnits = *v == "display";
        } else if (arg == "--record" || arg == "--obd-port") {
            const auto v = value();
            if (!v || v->empty())
                return {std::nullopt,
                        arg + (arg == "--record" ? " needs a file name" : " needs a device path")};
            (arg == "--record" ? options.recordFile : options.obdPort) = *v;
        } else if (arg == "--force") {
            // A flag without a value, so value() is not called and the next argument stays for the
            // loop.
            options.force = true;
        } else if (arg.starts_with("--")) {
            // Has to follow the known options. It keeps a mistyped option from being taken for the
            // command or a file; an argument with a single dash still passes on as one of those.
            return {std::nullopt, "unknown option " + arg};
        } else if (!command) {
            // The first bare word is the command and later ones are operands, so options may stand
            // before, between or after them.
            command = arg;
        } else {
            operands.push_back(arg);
        }
    }
    if (!command) return {std::nullopt, "no command given"};
    if (options.password && options.passwordFile)
        return {std::nullopt, "--password and --password-file exclude each other"};

    // The number of files the command must be left with once a second file of diff has been taken
    // out below.
    const std::size_t wanted = (*command == "save" || *command == "load" || *command == "diff") ? 1 : 0;
    // With two files the second is moved to otherFile, which leaves one operand to meet the count:
    // "diff a.r8d b.r8d" gives file a.r8d and otherFile b.r8d. Three files are not split and fail
    // the count check.
    if (*command == "diff" && operands.size() == 2) {
        options.otherFile = operands.back();
        operands.pop_back();
    }
    if (*command == "probe")
        options.command = CtlCommand::Probe;
    else if (*command == "dump")
        options.command = CtlCommand::Dump;
    else if (*command == "save")
        options.command = CtlCommand::Save;
    else if (*command == "load")
        options.command = CtlCommand::Load;
    else if (*command == "restore")
        options.command = CtlCommand::Restore;
    else if (*command == "diff")
        options.command = CtlCommand::Diff;
    else if (*command == "live")
        options.command = CtlCommand::Live;
    else
        return {std::nullopt, "unknown command " + *command};
    // These checks wait until the whole line has been read, since an option may come before the
    // command it belongs to.
    if (options.displayUnits && options.command != CtlCommand::Live)
        return {std::nullopt, "--units belongs to live"};
    if (options.recordFile && options.command != CtlCommand::Live)
        return {std::nullopt, "--record belongs to live"};
    if (options.recordFile && options.displayUnits)
        return {std::nullopt, "--record and --units exclude each other"};
    // A recordFile that gets this far is already known to go with live, so testing for it ties
    // --obd-port to live as well.
    if (options.obdPort && !options.recordFile) return {std::nullopt, "--obd-port belongs to live --record"};
    // Without this check a surplus name would be dropped silently, and operands[0] below would be
    // read from an empty vector when the file is missing.
    if (operands.size() != wanted)
        return {std::nullopt, wanted ? *command + " needs one FILE" : *command + " takes no file"};
    if (wanted) options.file = operands[0];
    return {options, {}};
}

// The first source present decides: --password, then the password file, then the environment. A
// chosen source that fails is an error and does not fall through to the next. With no source at
// all the result is empty, which is different from an error.
PasswordResolution ResolvePassword(const CtlOptions& options, const char* environmentCode) {
    constexpr int kUsageExit = 2;
    constexpr int kFileErrorExit = 5;
    // Returned without another length check, because ParseCtlOptions has already held it to one to
    // four characters.
    if (options.password) return {options.password, 0, {}};
    std::string code;
    std::string source;
    if (options.passwordFile) {
        // The read is bounded, so a wrong path to a huge file gives an error instead of filling
        // memory.
        const BoundedFile file = ReadBoundedFile(*options.passwordFile, file_bound::kSettingsFile);
        if (!file.ok())
            return {std::nullopt, kFileErrorExit,
                    "cannot read " + *options.passwordFile + ": " +
                        FileReadErrorText(file.error, file_bound::kSettingsFile)};
        code.assign(file.bytes.begin(), file.bytes.end());
        // Without a newline find returns npos and substr keeps the whole text, so a file of one
        // unterminated line works.
        code = code.substr(0, code.find('\n'));
        // A file with Windows line ends leaves a carriage return after the cut: "1234\r\n" becomes
        // "1234\r", five characters, which the length check would refuse.
        if (!code.empty() && code.back() == '\r') code.pop_back();
        source = "the first line of " + *options.passwordFile;
    } else if (environmentCode) {
        // A null pointer means the variable is not set; one that is set but empty comes in here
        // and is refused below.
        code = environmentCode;
        source = "K42_PASSWORD";
    } else {
        return {};
    }
    // Spaces are not trimmed and count towards the four, so "1234 " is refused. The message names
    // the source and not the code, which keeps the code off the terminal.
    if (code.empty() || code.size() > 4)
        return {std::nullopt, kUsageExit, source + " must hold one to four characters"};
    return {code, 0, {}};
}

}  // namespace k42::ctl
