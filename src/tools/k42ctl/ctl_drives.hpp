#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "calib/drive_fit.hpp"
#include "files/live_recording.hpp"
#include "files/ui_texts.hpp"

namespace k42::ctl {

// fit and summary work on recordings at the desk: no ECU, no port.
enum class DriveAction { Fit, Summary };

struct DriveCtlOptions {
    DriveAction action = DriveAction::Fit;
    std::optional<std::string> baseFile;  // fit --base FILE.r8d: else the first recording's configuration
    std::vector<std::string> recordings;
    std::string outFile;  // fit --out FILE.r8d
    FitSettings settings;
};

struct ParsedDriveOptions {
    std::optional<DriveCtlOptions> options;
    std::string error;
};

// Whether the command line asks for fit or summary.
bool IsDriveCommand(const std::vector<std::string>& arguments);
ParsedDriveOptions ParseDriveOptions(const std::vector<std::string>& arguments);

// Why a recording is refused, with its line where one line is at fault; empty when it was read.
std::string RecordingProblemText(const std::string& path, const RecordingRead& read);

// The per-cell table of a fit as CSV, a header and one line per cell with samples.
void PrintFitTable(const DriveFit& fit, const MapTable& axes, std::ostream& out);

// Runs fit or summary. Returns the exit code: 0 done, 5 a recording or file that is refused or not written.
int RunDriveCommand(const DriveCtlOptions& options, const MessageTexts& messages, std::ostream& out,
                    std::ostream& err);

}  // namespace k42::ctl
