/*
 * Implements "k42ctl obd": parses its command line, then talks to the vehicle through an OBD
 * adapter or compares two saved checks. RunObdCommand finds the adapter, remembers its port,
 * starts the link and runs one action on it. A single deadline covers these steps: the search and
 * the port poll it to stop early, and after a failure the code asks it again to tell a timeout
 * from a missing answer. Results go to out, reasons and notices to err.
 */
#include "ctl_obd.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "calib/fault_code_text.hpp"
#include "calib/obd_diagnostics.hpp"
#include "calib/obd_link.hpp"
#include "calib/trouble_codes.hpp"
#include "calib/vehicle_check_file.hpp"
#include "ctl_obd_diagnostics.hpp"
#include "files/settings_files.hpp"
#include "link/port_search.hpp"

namespace k42::ctl {

const char* const kObdUsage =
    "usage: k42ctl obd [--obd-port NAME] [--timeout SECONDS] [--json] COMMAND\n"
    "  codes              print the stored and pending trouble codes, one a line\n"
    "  clear              clear the trouble codes in the vehicle and print what is left\n"
    "  live [--count N]   print N rows of the adapter's live values as CSV\n"
    "  vin                print the vehicle identification number\n"
    "  readiness          print the warning lamp, the code count and each readiness monitor\n"
    "  freeze             print the freeze frame: the code that stored it and the operating point\n"
    "  permanent          print the permanent trouble codes\n"
    "  check [--port ECU] take all of these at once and keep them in ConfigData/Checks (with the ECU's\n"
    "                     firmware and configuration when its port is given)\n"
    "  compare BEFORE AFTER  compare two checks: codes gone and new, monitors completed, freeze frames\n"
    "--json prints vin, readiness, freeze, permanent, check and compare as JSON\n"
    "--timeout (default 60 s) bounds the whole command\n"
    "exit codes: 0 done (an item the vehicle does not support is said so), 1 failed while working (codes\n"
    "not read or not cleared, an item not answered, timeout), 2 usage, 3 no OBD adapter, 4 no answer from\n"
    "the vehicle, 5 a check file not readable or not written\n";

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kNoAdapter = 3;
constexpr int kNoAnswer = 4;
constexpr int kFileError = 5;
// Waited between the clear request and reading the codes back.
constexpr int kClearPauseMs = 200;
// Waited between two rows of live values.
constexpr int kPollPauseMs = 200;

// Both names are relative, so the files are looked up in the folder the process runs in.
const std::filesystem::path kDevDat = "Dev.dat";
const std::filesystem::path kEcodDat = "Ecod.dat";

// The description file is optional: without it each code is still printed, with its kind and no
// text.
void PrintCodes(const ObdValues& values, std::ostream& out) {
    const auto descriptions = FaultCodeDescriptions::Read(kEcodDat);
    auto print = [&](const auto& codes, int count, const char* kind) {
        // Bounded twice, because the count is kept apart from the container: a count of 10 with
        // room for 8 codes prints 8.
        for (int i = 0; i < count && i < static_cast<int>(codes.size()); ++i) {
            const std::string name = TroubleCodeName(codes[static_cast<std::size_t>(i)]);
            // Only names starting with P or U are looked up; other codes are printed without a
            // description.
            const bool lookedUp = descriptions && (name[0] == 'P' || name[0] == 'U');
            out << ObdCodeLine(name, kind, lookedUp ? descriptions->Find(name) : std::nullopt) << '\n';
        }
    };
    print(values.storedCodes, values.storedCount, "stored");
    print(values.pendingCodes, values.pendingCount, "pending");
}

// Prints the result whatever its outcome, then returns the outcome so that the caller can choose
// the exit code.
ObdOutcome PrintItem(const ObdCtlOptions& options, ObdPort& port, bool canProtocol, std::ostream& out) {
    switch (options.action) {
        case ObdAction::Vin: {
            const auto vin = ReadVin(port);
            PrintVin(vin, options.json, out);
            return vin.outcome;
        }
        case ObdAction::Readiness: {
            const auto readiness = ReadReadiness(port);
            PrintReadiness(readiness, options.json, out);
            return readiness.outcome;
        }
        case ObdAction::Freeze: {
            const auto frames = ReadFreezeFrames(port);
            PrintFreezeFrames(frames, options.json, out);
            return frames.outcome;
        }
        // Stands for Permanent: the caller passes just the four single-item actions, and the other
        // three have their own case. A new action sent here without a case would be answered with
        // the permanent codes.
        default: {
            const auto codes = ReadPermanentCodes(port, canProtocol);
            PrintPermanentCodes(codes, options.json, out);
            return codes.outcome;
        }
    }
}

// Only NoAnswer counts. An item with another outcome, such as one the vehicle does not support,
// does not make the check fail.
bool AnyUnanswered(const VehicleCheck& c) {
    for (ObdOutcome o : {c.vin.outcome, c.storedCodes.outcome, c.pendingCodes.outcome,
                         c.permanentCodes.outcome, c.readiness.outcome, c.freezeFrames.outcome})
        if (o == ObdOutcome::NoAnswer) return true;
    return false;
}

// Needs two names in checkFiles, which ParseObdOptions ensures for compare. Both files are read
// before either is judged, and when both are refused the reason for the first is printed.
int CompareCheckFiles(const ObdCtlOptions& options, std::ostream& out, std::ostream& err) {
    const ParsedVehicleCheck before = ReadVehicleCheck(options.checkFiles[0]);
    const ParsedVehicleCheck after = ReadVehicleCheck(options.checkFiles[1]);
    for (const ParsedVehicleCheck* parsed : {&before, &after})
        if (!parsed->check) {
            err << "k42ctl: " << parsed->error << '\n';
            return kFileError;
        }
    PrintComparison(*before.check, *after.check, options.json, out);
    return kDone;
}

}  // namespace

// The first argument that is neither an option nor the value of a listed option decides:
// "--obd-port COM5 obd vin" gives true.
bool IsObdCommand(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--port" || arg == "--password" || arg == "--timeout" || arg == "--count" ||
            arg == "--obd-port") {
            // Skips the value, so a port or number in front of the command is not taken for the
            // command itself.
            ++i;
            continue;
        }
        if (arg.starts_with("--")) continue;
        return arg == "obd";
    }
    return false;
}

// Options may stand anywhere. The remaining words keep their order, so words[0] has to be "obd",
// words[1] the action, and the two after it the files for compare.
ParsedObdOptions ParseObdOptions(const std::vector<std::string>& arguments) {
    ObdCtlOptions options;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--obd-port" || arg == "--count" || arg == "--timeout" || arg == "--port") {
            if (i + 1 >= arguments.size()) return {std::nullopt, arg + " needs a value"};
            const std::string& value = arguments[++i];
            if (arg == "--obd-port" || arg == "--port") {
                (arg == "--port" ? options.ecuPort : options.obdPort) = value;
                // Ports are kept as text; only --count and --timeout go on to the number check.
                continue;
            }
            int count = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
            // The whole value has to be a number above zero: "5x" stops before the end, and "0",
            // empty text and a number too large for int are refused too.
            if (error != std::errc() || end != value.data() + value.size() || count <= 0)
                return {std::nullopt, arg + " takes a positive whole number"};
            (arg == "--count" ? options.liveCount : options.timeoutSeconds) = count;
        } else if (arg.starts_with("--")) {
            return {std::nullopt, "unknown option " + arg + " for obd"};
        } else {
            words.push_back(arg);
        }
    }
    static const std::pair<const char*, ObdAction> kActions[] = {
        {"codes", ObdAction::Codes},         {"clear", ObdAction::Clear},
        {"live", ObdAction::Live},           {"vin", ObdAction::Vin},
        {"readiness", ObdAction::Readiness}, {"freeze", ObdAction::Freeze},
        {"permanent", ObdAction::Permanent}, {"check", ObdAction::Check},
        {"compare", ObdAction::Compare}};
    // The size is tested first, so words[0] and words[1] exist wherever they are used.
    if (words.size() < 2 || words[0] != "obd")
        return {std::nullopt,
                "obd takes one of codes, clear, live, vin, readiness, freeze, permanent, check, compare"};
    const auto action = std::find_if(std::begin(kActions), std::end(kActions),
                                     [&](const auto& a) { return words[1] == a.first; });
    if (action == std::end(kActions)) return {std::nullopt, "unknown obd command " + words[1]};
    options.action = action->second;
    if (options.action == ObdAction::Compare) {
        // Four words are "obd", "compare" and the two files.
        if (words.size() != 4) return {std::nullopt, "obd compare takes two check files, before and after"};
        options.checkFiles = {words[2], words[3]};
    } else if (words.size() != 2) {
        // At least two words are certain here, so any count other than two means that words[2]
        // exists.
        return {std::nullopt, "unexpected " + words[2] + " after obd " + words[1]};
    }
    // Checked after the loop, because --port may come before the action that decides whether it is
    // allowed.
    if (options.ecuPort && options.action != ObdAction::Check)
        return {std::nullopt, "--port is for obd check only"};
    return {options, {}};
}

// Example: name "P0133", kind "stored" and line "P0133: Slow response" give "P0133 stored Slow
// response". The name is cut off, then the colon and blank are skipped. Without a line the result
// is "P0133 stored".
std::string ObdCodeLine(const std::string& name, const char* kind, const std::optional<std::string>& line) {
    std::string text = name + " " + kind;
    if (!line) return text;
    std::string description = *line;
    // The code is left out only where it stands as a word of its own, with the separator after it: in a line
    // such as "P01330 ..." the name is part of a longer code, and the line is printed whole, as the
    // fault-code list shows it.
    const char* separators = " \t";
    // The size test guards the index when the line is nothing but the code. The cast is needed
    // because isalnum is undefined for negative char values, which bytes outside ASCII can be.
    if (description.starts_with(name) &&
        (description.size() == name.size() ||
         !std::isalnum(static_cast<unsigned char>(description[name.size()])))) {
        description.erase(0, name.size());
        // Colon and dash are skipped only after the code was removed; in a line printed whole they
        // belong to the text.
        separators = " \t:-";
    }
    const auto first = description.find_first_not_of(separators);
    // Nothing but separators is left, so the line ends after the kind without a trailing blank.
    if (first == std::string::npos) return text;
    return text + " " + description.substr(first);
}

int RunObdCommand(const ObdCtlOptions& options, const std::vector<std::string>& listedPorts,
                  SerialLineFactory& lines, Clock& clock, std::ostream& out, std::ostream& err,
                  const std::optional<EcuForCheck>& ecu) {
    // Comparing needs files only, so it returns before any port is opened or the deadline starts.
    if (options.action == ObdAction::Compare) return CompareCheckFiles(options, out, err);
    // Widened before the multiplication, so a large --timeout does not overflow int. 60 seconds
    // put the deadline 60000 ms after the current tick.
    const std::uint64_t deadline = clock.TickMs() + static_cast<std::uint64_t>(options.timeoutSeconds) * 1000;
    const auto timedOut = [&clock, deadline] { return clock.TickMs() >= deadline; };
    const auto timeoutExit = [&](const char* stage) {
        err << "k42ctl: timed out after " << options.timeoutSeconds << " s while " << stage << '\n';
        return kFailed;
    };

    DevDat devDat = DevDat::Read(kDevDat);
    // A port given by the user is the only one tried; otherwise the remembered port and the listed
    // ones form the search list.
    const std::vector<std::string> candidates =
        options.obdPort ? std::vector<std::string>{*options.obdPort}
                        : ObdSearchCandidates(devDat.lastObdPort, listedPorts, {});
    std::string found;
    const auto line = FindObdAdapter(candidates, lines, clock, found, timedOut);
    if (!line) {
        // Asked first, because a search cut short by the deadline also returns no line. This keeps
        // exit code 1 for a timeout apart from 3 for no adapter.
        if (timedOut()) return timeoutExit("looking for the OBD adapter");
        err << "k42ctl: no OBD adapter answered\n";
        return kNoAdapter;
    }
    // Stored as soon as the adapter is found, so the next run knows the port even if the vehicle
    // does not answer now. A failed write is a warning and leaves the exit code alone.
    devDat.lastObdPort = RememberedPortName(found);
    if (const FileWriteResult written = devDat.Write(kDevDat); !written)
        err << "k42ctl: warning: the adapter's port is not remembered: " << written.error << "\n";

    ObdPort port(*line, clock);
    // Has to be set before the first request, so that the start of the adapter is bounded by the
    // deadline as well.
    port.SetCancel(timedOut);
    ObdValues values;
    // The same values object is used by the later steps: its canProtocol goes to PrintItem and
    // TakeVehicleCheck.
    if (!InitialiseObd(port, values)) {
        line->Close();
        if (timedOut()) return timeoutExit("starting the adapter");
        err << "k42ctl: the vehicle did not answer \"0100\" on " << found << '\n';
        return kNoAnswer;
    }
    int exitCode = kDone;
    switch (options.action) {
        case ObdAction::Codes:
        case ObdAction::Clear: {
            // For codes the first half is false, so no clear request is sent. A clear that was not
            // confirmed does not end the command: the codes are still read and printed, and the
            // exit code stays 1.
            if (options.action == ObdAction::Clear && !ClearTroubleCodes(port)) {
                // The comma closes the line first and then returns the code from timeoutExit; the
                // same form is used at the later timeouts.
                if (timedOut()) return line->Close(), timeoutExit("clearing the trouble codes");
                err << "k42ctl: the vehicle did not confirm the clearing: the trouble codes were not "
                       "cleared\n";
                exitCode = kFailed;
            }
            if (options.action == ObdAction::Clear) clock.Sleep(kClearPauseMs);
            const bool read = ReadTroubleCodes(port, values);
            PrintCodes(values, out);
            // Tested after printing, so the codes that did arrive are shown even when time ran
            // out.
            if (!read && timedOut()) return line->Close(), timeoutExit("reading the trouble codes");
            if (!read) {
                // What was printed is what the vehicle answered; a list it did not answer is unknown.
                err << "k42ctl: the vehicle did not answer every trouble-code request (03, 07): the codes "
                       "could "
                       "not be read\n";
                exitCode = kFailed;
            }
            break;
        }
        case ObdAction::Live: {
            out << "ms,rpm,coolant,shortTrim,longTrim,fuelStatus,throttle\n";
            // Taken after the adapter has started, so the ms column counts from the start of the
            // live reading and not from that of the command.
            const std::uint64_t start = clock.TickMs();
            int row = 0;
            for (; row < options.liveCount && !timedOut(); ++row) {
                // No pause before the first row: --count 3 waits twice, at least 400 ms in all.
                if (row > 0) clock.Sleep(kPollPauseMs);
                PollObdValues(port, values);
                // int{} makes these fields print as numbers even where their type is
                // character-sized. The flush hands each row on at once to a reader at the other
                // end of a pipe.
                out << clock.TickMs() - start << ',' << values.engineRpm << ',' << values.coolantTemp << ','
                    << int{values.shortTrim} << ',' << int{values.longTrim} << ',' << int{values.fuelStatus}
                    << ',' << int{values.throttle} << '\n'
                    << std::flush;
            }
            // The loop can end with rows missing only through the deadline, so no second look at
            // the clock is needed.
            if (row < options.liveCount) return line->Close(), timeoutExit("reading live values");
            break;
        }
        case ObdAction::Vin:
        case ObdAction::Readiness:
        case ObdAction::Freeze:
        case ObdAction::Permanent: {
            const ObdOutcome outcome = PrintItem(options, port, values.canProtocol, out);
            // Any other outcome ends with 0, including an item that the vehicle does not support.
            if (outcome == ObdOutcome::NoAnswer) {
                if (timedOut()) return line->Close(), timeoutExit("asking the vehicle");
                exitCode = kFailed;
            }
            break;
        }
        case ObdAction::Check: {
            VehicleCheck check = TakeVehicleCheck(port, values.canProtocol, clock.Now());
            // The ECU data was read by the caller beforehand; without it the check is saved with
            // the vehicle's answers alone.
            if (ecu) {
                check.ecuFirmware = ecu->firmware;
                check.ecuHardware = ecu->hardware;
                check.ecuConfiguration = ecu->configuration;
            }
            // Saved before printing, yet printed even if the save failed, so the answers are not
            // lost. A failed save returns 5 and takes precedence over unanswered items.
            const SavedVehicleCheck saved = SaveVehicleCheck(kVehicleCheckFolder, check);
            PrintVehicleCheck(check, options.json, out);
            if (!saved.error.empty()) {
                line->Close();
                err << "k42ctl: the check was not written: " << saved.error << '\n';
                return kFileError;
            }
            // Goes to err so that out holds nothing but the check itself, which matters with
            // --json.
            err << "k42ctl: the check is kept in " << saved.path.string() << '\n';
            // An incomplete check has already been saved at this point; the exit code 1 tells that
            // answers are missing.
            if (AnyUnanswered(check)) {
                if (timedOut()) return line->Close(), timeoutExit("taking the check");
                err << "k42ctl: the vehicle did not answer every request of the check\n";
                exitCode = kFailed;
            }
            break;
        }
        // Compare has returned at the top, so this case is not reached and just completes the
        // switch.
        case ObdAction::Compare:
            break;
    }
    // Closes the line for the actions that leave the switch by break; the early returns close it
    // themselves.
    line->Close();
    return exitCode;
}

}  // namespace k42::ctl
