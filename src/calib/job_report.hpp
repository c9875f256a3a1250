#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calib/diagnostics_text.hpp"
#include "calib/drive_summary.hpp"
#include "calib/job_report_words.hpp"
#include "files/library_entry_file.hpp"
#include "link/clock.hpp"
#include "model/ecu_sections.hpp"
#include "model/parameter_fields.hpp"

namespace k42 {

// The job report a workshop hands over with the car, as sections of lines, tables and grids in the fitter's
// language; a renderer lays it out on paper. Nothing here knows of pages or fonts.

struct ReportTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> marked;  // per row: printed stressed (a changed setting)
};

// A grid of numbers over two axes, each cell shaded by its value so that it reads in black and white.
struct ReportGrid {
    std::string corner;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
    // By row, then column; an absent value is an empty cell.
    std::vector<std::vector<std::optional<double>>> values;
    std::vector<std::vector<std::string>> texts;
    // A cell's grey grows with its value from the lowest to the highest of the grid; by its distance from
    // zero instead for deviations either side of it.
    bool magnitudeShade = false;
    std::vector<std::vector<bool>> marked;  // printed stressed (a changed cell)
};

struct ReportSection {
    std::string heading;
    std::vector<std::string> lines;
    std::optional<ReportTable> table;
    std::optional<ReportGrid> grid;
    std::vector<std::string> notes;  // after the table or grid
};

struct JobReport {
    std::string title;
    std::vector<ReportSection> sections;
};

struct RecordingForReport {
    std::string name;
    DriveSummary summary;
};

struct JobReportInput {
    std::string workshopName;
    std::string workshopAddress;  // lines separated by "\n"
    LocalTime date;
    std::optional<VehicleCheck> before;
    std::optional<VehicleCheck> after;
    // What the configuration library knows of the vehicle, when it has an entry of the checked VIN.
    std::optional<VehicleData> vehicle;
    // The configuration of the job, the one it is compared with (the vehicle's previous one, else the
    // standard configuration) and the latter's name, as the fitter knows it (a backup's file name).
    std::optional<EcuSections> configuration;
    std::string configurationName;
    std::optional<EcuSections> previous;
    std::string previousName;
    bool previousIsStandard = false;
    std::string ecuFirmware;
    std::string ecuHardware;
    std::vector<RecordingForReport> recordings;
    // The petrol/gas mismatch of each MAP cell from the recordings (percent more gas the cell needs), by
    // MapCellIndex; absent where the recordings could not judge the cell.
    std::vector<std::optional<double>> mismatchByCell;
};

// A field's label and a stored value of it in the fitter's language; the field table's English (the label
// with its suffix, the value in display units) when none is given.
std::string EnglishFieldLabel(const ParameterField& field);
std::string EnglishFieldValue(const ParameterField& field, int stored);
struct FieldWording {
    std::function<std::string(const ParameterField&)> label = EnglishFieldLabel;
    std::function<std::string(const ParameterField&, int stored)> value = EnglishFieldValue;
};

JobReport BuildJobReport(const JobReportInput& input, const ReportWords& words,
                         const DiagnosticsWords& diagnostics, const FieldWording& fields = {});

// Every text of a report one line each, in order: what a reader of the printed page finds there.
std::vector<std::string> ReportTextLines(const JobReport& report);

}  // namespace k42
