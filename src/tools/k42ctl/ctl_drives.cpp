/*
 * Recognises, parses and runs two commands that work on recorded drives: fit derives a new map
 * from one or more recordings and writes it as a configuration file, summary prints the figures of
 * a single one. IsDriveCommand picks out the command line, ParseDriveOptions checks it, and
 * RunDriveCommand passes the result to Fit or Summary. Both load recordings through
 * ReadForCommand, so refusals and warnings read the same. Results go to out as CSV and messages to
 * err, so out can be redirected on its own. The parser guarantees the number of recordings that
 * the two commands rely on.
 */
#include "ctl_drives.hpp"

#include <charconv>
#include <cstdio>
#include <ostream>

#include "calib/drive_summary.hpp"
#include "ctl_files.hpp"

namespace k42::ctl {

namespace {

constexpr int kDone = 0;
constexpr int kFileError = 5;

// The limits are inclusive and the whole text must be the number. std::from_chars reports where it
// stopped, so 12x fails the end test; an empty text, a leading blank or a plus sign, and a number
// too large for int give an error.
std::optional<int> WholeNumber(const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// Fixed(12.34, 1) gives 12.3. Text longer than 47 characters is cut, not written past the buffer.
std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "C,R" with both from 1 to 12.
std::optional<std::size_t> CellOperand(const std::string& text) {
    // Splits at the first comma, so 3,4,5 leaves 4,5 as the row, which WholeNumber refuses. The
    // result is a cell index, not the pair.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto column = WholeNumber(text.substr(0, comma), 1, static_cast<int>(MapTable::kAxisCount));
    const auto row = WholeNumber(text.substr(comma + 1), 1, static_cast<int>(MapTable::kAxisCount));
    if (!column || !row) return std::nullopt;
    return MapCellIndex(static_cast<std::size_t>(*column), static_cast<std::size_t>(*row));
}

// An empty result means the reason is already printed, so callers only return their exit code. A
// cut last row is just a warning, and the remaining rows are used.
std::optional<RecordingRead> ReadForCommand(const std::string& path, std::ostream& err) {
    RecordingRead read = ReadRecording(path);
    const std::string problem = RecordingProblemText(path, read);
    if (!problem.empty()) {
        err << "k42ctl: " << problem << std::endl;
        return std::nullopt;
    }
    if (read.lastRowCut)
        err << "k42ctl: warning: " << path << ": the last row was cut off and is left out" << std::endl;
    return read;
}

// Reads every recording first, so one that is refused stops the command before a table is printed
// or a file written.
int Fit(const DriveCtlOptions& options, const MessageTexts& messages, std::ostream& out, std::ostream& err) {
    std::vector<RecordingRead> reads;
    for (const std::string& path : options.recordings) {
        auto read = ReadForCommand(path, err);
        if (!read) return kFileError;
        reads.push_back(std::move(*read));
    }
    EcuSections base;
    // A starting value only: both branches below replace it with the header that belongs to the
    // base configuration.
    ConfigFileHeader header{kConfigFileMajor, kConfigFileMinor, 'A'};
    // A base file takes precedence over the configuration stored in a recording.
    if (options.baseFile) {
        const CtlConfigFile file = ReadCtlConfigFile(*options.baseFile, true, messages);
        if (file.exitCode != 0) {
            err << "k42ctl: " << file.error << std::endl;
            // Passes on the reader's own exit code, which need not be kFileError.
            return file.exitCode;
        }
        base = *file.blocks;
        header = file.header;
    } else {
        // Only the first recording supplies the base, so the order on the command line matters
        // when --base is absent.
        const auto configuration = RecordingConfiguration(reads.front());
        if (!configuration) {
            err << "k42ctl: " << options.recordings.front()
                << " holds no configuration (a recording of an older version, or one started before the ECU "
                   "was "
                   "read): give one with --base FILE.r8d"
                << std::endl;
            return kFileError;
        }
        base = *configuration;
        const auto version = CheckConfigFileVersion(*reads.front().configuration);
        header = version.header;
    }
    // The pointers refer to elements of reads, which must not grow from here on: a reallocation
    // would leave them dangling.
    std::vector<const RecordingRead*> pointers;
    for (const RecordingRead& read : reads) pointers.push_back(&read);
    const DriveFit fit = FitFromDrives(pointers, base, options.settings);
    // Printed before the file is written, so the table is there even when the write fails.
    PrintFitTable(fit, base.map, out);
    // Starts as a copy of the base and replaces only the map; the other sections go into the
    // output file as they were.
    EcuSections fitted = base;
    fitted.map = fit.proposed;
    const FileWriteResult written = WriteFileBytes(options.outFile, EncodeConfigFile(header, fitted));
    if (!written.ok()) {
        err << "k42ctl: " << written.error << std::endl;
        return kFileError;
    }
    // Goes to err, so that out holds nothing but the table.
    err << "k42ctl: " << fit.changedCells << " cells changed; " << options.outFile << " written" << std::endl;
    return kDone;
}

int Summary(const DriveCtlOptions& options, std::ostream& out, std::ostream& err) {
    const auto read = ReadForCommand(options.recordings.front(), err);
    if (!read) return kFileError;
    const auto configuration = RecordingConfiguration(*read);
    // Unlike fit, summary goes on without a stored configuration and uses the default axes. grid
    // may refer into configuration, which therefore has to stay alive as long as grid is used.
    const MapTable& grid = configuration ? configuration->map : DefaultMapTable();
    const DriveSummary summary = SummariseDrive(*read, grid);
    // The share is a fraction: 0.625 prints as 62.5.
    out << "petrol_s," << Fixed(summary.petrolSeconds, 1) << '\n'
        << "gas_s," << Fixed(summary.gasSeconds, 1) << '\n'
        << "gas_share_percent," << Fixed(summary.gasShare * 100, 1) << '\n'
        << "change_overs," << summary.changeOvers.size() << '\n';
    for (const ChangeOver& change : summary.changeOvers)
        out << "change_over," << Fixed(change.seconds, 1) << ',' << FuelModeName(change.to) << ','
            << change.reducerTemp << '\n';
    // Without a reading under load the line still appears, with two empty fields, so it has three
    // fields either way.
    out << "lowest_gas_pressure_under_load_bar,"
        << (summary.lowestGasPressureUnderLoad ? Fixed(*summary.lowestGasPressureUnderLoad, 2)
                                               : std::string())
        << ','
        << (summary.lowestGasPressureUnderLoad ? Fixed(summary.lowestGasPressureSeconds, 1) : std::string())
        << '\n';
    // Heads only the lines that begin with "cell". The lines above have other shapes, so a reader
    // of this output must go by the first field.
    out << "cell,column,row,engine_speed_rpm,petrol_time_ms,petrol_s,gas_s\n";
    for (std::size_t column = 1; column <= MapTable::kAxisCount; ++column)
        for (std::size_t row = 1; row <= MapTable::kAxisCount; ++row) {
            const std::size_t i = MapCellIndex(column, row);
            // A cell is left out only when it has no time on either fuel.
            if (summary.petrolSecondsByCell[i] <= 0 && summary.gasSecondsByCell[i] <= 0) continue;
            // column and row count from 1, as MapCellIndex takes them, while the axes count from
            // 0. The speed axis is in hundreds: 35 prints as 3500.
            out << "cell," << column << ',' << row << ',' << grid.rpmAxis(column - 1) * 100 << ','
                << FormatTimeAxis(grid.timeAxis(row - 1)) << ',' << Fixed(summary.petrolSecondsByCell[i], 1)
                << ',' << Fixed(summary.gasSecondsByCell[i], 1) << '\n';
        }
    out.flush();
    return kDone;
}

}  // namespace

// The first argument that is neither an option nor an option's value decides. With "--port fit
// read", fit is the port's value and read is the command, so the answer is false.
bool IsDriveCommand(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Options that take a value, including ones that ParseDriveOptions refuses. One missing
        // here would have its value mistaken for the command.
        if (arg == "--port" || arg == "--password" || arg == "--password-file" || arg == "--timeout" ||
            arg == "--count" || arg == "--units" || arg == "--record" || arg == "--obd-port" ||
            arg == "--base" || arg == "--out" || arg == "--step" || arg == "--min-samples" ||
            arg == "--lock") {
            ++i;
            continue;
        }
        if (arg.starts_with("--")) continue;
        return arg == "fit" || arg == "summary";
    }
    return false;
}

// Returns either options or an error text, stopping at the first fault. The first positional
// argument is the command and the later ones are recordings, wherever options stand between them.
ParsedDriveOptions ParseDriveOptions(const std::vector<std::string>& arguments) {
    DriveCtlOptions options;
    std::optional<std::string> command;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--base" || arg == "--out" || arg == "--step" || arg == "--min-samples" ||
            arg == "--lock") {
            // An empty value is refused like a missing one, so an empty outFile further down can
            // only mean that --out was not given.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                return {std::nullopt, arg + " needs a value"};
            const std::string& value = arguments[++i];
            if (arg == "--base") {
                options.baseFile = value;
            } else if (arg == "--out") {
                options.outFile = value;
            } else if (arg == "--step") {
                const auto step = WholeNumber(value, 1, 255);
                if (!step) return {std::nullopt, "--step takes a whole number from 1 to 255"};
                options.settings.maxStep = *step;
            } else if (arg == "--min-samples") {
                const auto samples = WholeNumber(value, 1, 1'000'000);
                if (!samples) return {std::nullopt, "--min-samples takes a positive whole number"};
                options.settings.minSamples = static_cast<std::size_t>(*samples);
            } else {
                const auto cell = CellOperand(value);
                if (!cell) return {std::nullopt, "--lock takes COLUMN,ROW, each from 1 to 12"};
                // Repeated --lock options add up, whereas the other options keep their last value.
                options.settings.locked[*cell] = true;
            }
        } else if (arg.starts_with("--")) {
            return {std::nullopt, "unknown option " + arg + " for fit or summary"};
        } else if (!command) {
            command = arg;
        } else {
            options.recordings.push_back(arg);
        }
    }
    if (!command) return {std::nullopt, "no command given"};
    // Any command but summary is handled as fit, with action left at its default, so
    // IsDriveCommand should have accepted the arguments first.
    if (*command == "summary") {
        options.action = DriveAction::Summary;
        if (options.recordings.size() != 1) return {std::nullopt, "summary needs one RECORDING"};
        if (options.baseFile || !options.outFile.empty())
            return {std::nullopt, "--base and --out belong to fit"};
        return {options, {}};
    }
    if (options.recordings.empty()) return {std::nullopt, "fit needs at least one RECORDING"};
    if (options.outFile.empty()) return {std::nullopt, "fit needs --out FILE.r8d"};
    return {options, {}};
}

std::string RecordingProblemText(const std::string& path, const RecordingRead& read) {
    switch (read.problem) {
        case RecordingProblem::None:
            return {};
        case RecordingProblem::FileError:
            return "cannot read " + path + ": " + FileReadErrorText(read.fileError, recording::kFileBound);
        case RecordingProblem::NotARecording:
            return path + ": not a K42 live recording";
        case RecordingProblem::NewerVersion:
            return path + ": a recording of a newer version of K42";
        case RecordingProblem::BadRow:
        case RecordingProblem::BadHeader:
            return path + ": line " + std::to_string(read.badLine) + " is damaged";
    }
    // A new kind of problem needs its own case: ending up here gives an empty text, which
    // ReadForCommand takes as a successful read.
    return {};
}

void PrintFitTable(const DriveFit& fit, const MapTable& axes, std::ostream& out) {
    // The order of these 13 names must match the fields written for each cell below.
    out << "column,row,engine_speed_rpm,petrol_time_ms,samples_petrol,samples_gas,ratio,ratio_low,ratio_high,"
           "old_cell,"
           "new_cell,method,flag\n";
    for (const CellFit& cell : fit.cells) {
        if (cell.petrolSamples == 0 && cell.gasSamples == 0) continue;
        // Without a method there is no ratio to show; the three ratio fields stay empty and their
        // commas keep the later columns in place.
        const bool judged = cell.method != FitMethod::None;
        out << cell.column << ',' << cell.row << ',' << axes.rpmAxis(cell.column - 1) * 100 << ','
            << FormatTimeAxis(axes.timeAxis(cell.row - 1)) << ',' << cell.petrolSamples << ','
            << cell.gasSamples << ',' << (judged ? Fixed(cell.ratio, 4) : "") << ','
            << (judged ? Fixed(cell.ratioLow, 4) : "") << ',' << (judged ? Fixed(cell.ratioHigh, 4) : "")
            << ',' << int(cell.oldCell) << ',' << int(cell.newCell) << ',' << FitMethodName(cell.method)
            << ',' << FitFlagName(cell.flag) << '\n';
    }
    out.flush();
}

// Expects options that ParseDriveOptions accepted, because the commands take the first recording
// without testing for an empty list. messages is used only by fit, for reading a base file.
int RunDriveCommand(const DriveCtlOptions& options, const MessageTexts& messages, std::ostream& out,
                    std::ostream& err) {
    return options.action == DriveAction::Fit ? Fit(options, messages, out, err) : Summary(options, out, err);
}

}  // namespace k42::ctl
