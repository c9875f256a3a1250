/*
 * Builds a job report as sections of plain data and can flatten that data to text lines.
 * BuildJobReport fixes the order of the sections. A missing configuration or check still gives a
 * section that says so, while the MAP, comparison, recordings and mismatch sections are left out
 * when their input is absent. Map and Mismatch read the configuration without testing it, so the
 * test has to come before the call. Both start from the grid MapGrid makes and then alter its
 * cells.
 */
#include "calib/job_report.hpp"

#include <cmath>
#include <cstdio>

#include "model/config_compare.hpp"
#include "model/display_units.hpp"

namespace k42 {
namespace {

std::string DateText(const LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

std::string Duration(double seconds) {
    // Rounding to whole seconds comes before the split, so the carry reaches the minutes: 59.6 s
    // reads 0:01:00. Hours run on past 24.
    const long total = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

// A text's lines, without the empty ones.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a line break ends where the text ends; the step past end then takes
        // at beyond the size and stops the loop.
        if (end == std::string::npos) end = text.size();
        if (end > at) lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

ReportSection Header(const JobReportInput& in, const ReportWords& w, const DiagnosticsWords& d) {
    ReportSection section;
    std::string workshop = in.workshopName;
    // The address goes on one line behind the name. The separator depends on what is there
    // already, so an address without a workshop name starts without a comma.
    for (const std::string& line : Lines(in.workshopAddress))
        workshop += (workshop.empty() ? "" : ", ") + line;
    if (!workshop.empty()) section.lines.push_back(w.workshop + ": " + workshop);
    section.lines.push_back(w.date + ": " + DateText(in.date));
    // With both checks present, the VIN is taken from the one after the job alone.
    const VehicleCheck* check = in.after ? &*in.after : in.before ? &*in.before : nullptr;
    if (check && check->vin.read())
        section.lines.push_back(w.vehicle + " (" + d.vin + "): " + check->vin.value);
    if (in.vehicle) {
        const VehicleData& v = *in.vehicle;
        // The words are held by reference and must outlive this array, as w does. The values are
        // strings of their own because some are made here; an absent number becomes an empty text
        // and is dropped like an unfilled field.
        const std::pair<const std::string&, std::string> items[] = {
            {w.make, v.make},
            {w.model, v.model},
            {w.engineCode, v.engineCode},
            {w.engineSize, v.engineSize},
            {w.cylinders, v.cylinders ? std::to_string(*v.cylinders) : ""},
            {w.injectorMake, v.injectorMake},
            {w.reducerMake, v.reducerMake},
            {w.nozzleSize, v.nozzleSize},
            {w.odometer, v.odometerKm ? std::to_string(*v.odometerKm) + " km" : ""},
            {w.customer, v.customer},
        };
        for (const auto& [word, value] : items)
            if (!value.empty()) section.lines.push_back(word + ": " + value);
    }
    if (!in.ecuFirmware.empty()) section.lines.push_back(d.ecuFirmware + ": " + in.ecuFirmware);
    if (!in.ecuHardware.empty()) section.lines.push_back(d.ecuHardware + ": " + in.ecuHardware);
    return section;
}

ReportSection Settings(const JobReportInput& in, const ReportWords& w, const FieldWording& fields) {
    ReportSection section;
    section.heading = w.settings;
    // Without a configuration the section ends here with its notice and has no table, so the code
    // below can rely on one.
    if (!in.configuration) {
        section.lines.push_back(w.noConfiguration);
        return section;
    }
    const EcuSections& now = *in.configuration;
    if (!in.previous)
        section.lines.push_back(w.noPrevious);
    else if (in.previousIsStandard)
        section.lines.push_back(w.comparedWithStandard);
    else
        section.lines.push_back(WithValue(w.comparedWith, in.previousName));
    ReportTable table;
    table.header = {w.setting, w.value};
    // The third column exists only with a previous configuration. The rows below go by the same
    // test, so header and rows keep the same number of cells.
    if (in.previous) table.header.push_back(in.previousIsStandard ? w.standardValue : w.previousValue);
    // Takes the sections as an argument so that the same wording serves the present and the
    // previous value.
    const auto value = [&fields](const ParameterField& field, const EcuSections& sections) {
        return fields.value(field, StoredValue(field, sections.recordA, sections.recordD));
    };
    bool anyChanged = false;
    for (const ParameterField& field : units::ParameterFields()) {
        std::vector<std::string> row = {fields.label(field), value(field, now)};
        bool changed = false;
        if (in.previous) {
            changed = units::FieldDiffers(field, now.recordA, now.recordD, in.previous->recordA,
                                          in.previous->recordD);
            // An unchanged field gets an empty cell rather than none, which keeps the row as long
            // as the header.
            row.push_back(changed ? value(field, *in.previous) : "");
            if (changed) row[0] = "* " + row[0];
        }
        anyChanged = anyChanged || changed;
        table.rows.push_back(std::move(row));
        // Runs parallel to the rows: one entry for each, also for those that did not change.
        table.marked.push_back(changed);
    }
    section.table = std::move(table);
    // Without a previous configuration nothing was compared, and the note would claim too much.
    if (in.previous && !anyChanged) section.notes.push_back(w.unchanged);
    return section;
}

// The MAP grid as the MAP page shows it: a row per petrol time, a column per engine speed.
ReportGrid MapGrid(const MapTable& map) {
    ReportGrid grid;
    grid.corner = "ms \\ rpm";
    for (std::size_t c = 0; c < MapTable::kAxisCount; ++c)
        grid.columns.push_back(FormatRpmAxis(map.rpmAxis(c)));
    for (std::size_t r = 0; r < MapTable::kAxisCount; ++r)
        grid.rows.push_back(FormatTimeAxis(map.timeAxis(r)));
    grid.values.assign(MapTable::kAxisCount, {});
    grid.texts.assign(MapTable::kAxisCount, {});
    // The marks get their full size at once because Map sets single ones by index; values and
    // texts start as empty rows and grow below.
    grid.marked.assign(MapTable::kAxisCount, std::vector<bool>(MapTable::kAxisCount, false));
    // The cells count from 1 with the column first, the grid from 0 with the row first: cell(3, 1)
    // goes to values[0][2].
    for (std::size_t r = 1; r <= MapTable::kAxisCount; ++r)
        for (std::size_t c = 1; c <= MapTable::kAxisCount; ++c) {
            grid.values[r - 1].push_back(map.cell(c, r));
            grid.texts[r - 1].push_back(std::to_string(map.cell(c, r)));
        }
    return grid;
}

ReportSection Map(const JobReportInput& in, const ReportWords& w) {
    ReportSection section;
    section.heading = w.map;
    ReportGrid grid = MapGrid(in.configuration->map);
    if (in.previous)
        for (const CellDifference& cell : CompareConfigurations(*in.previous, *in.configuration).cells) {
            // Differences in other tables have no place in this grid. A row or column of 0 names
            // no cell, and taking 1 from it would index far outside. Row 2, column 5 marks
            // marked[1][4] and turns a text of 120 into *120.
            if (cell.table != CompareTable::Map || cell.row == 0 || cell.column == 0) continue;
            const auto r = static_cast<std::size_t>(cell.row - 1);
            const auto c = static_cast<std::size_t>(cell.column - 1);
            grid.marked[r][c] = true;
            grid.texts[r][c] = "*" + grid.texts[r][c];
        }
    section.grid = std::move(grid);
    section.notes.push_back(w.mapNote);
    return section;
}

ReportSection Check(const std::string& heading, const std::optional<VehicleCheck>& check,
                    const ReportWords& w, const DiagnosticsWords& d) {
    ReportSection section;
    section.heading = heading;
    // A check that was not made keeps its heading, so the report shows the gap instead of passing
    // over it.
    if (!check) {
        section.lines.push_back(w.noCheck);
        return section;
    }
    section.lines.push_back(d.time + ": " + DateText(check->time));
    for (auto& line : Lines(CodesText(*check, d))) section.lines.push_back(line);
    section.lines.push_back(d.tabReadiness + ":");
    // The indent sets these lines beneath the title pushed just before; the codes above have no
    // title and stay flush.
    for (auto& line : Lines(ReadinessText(check->readiness, d))) section.lines.push_back("  " + line);
    section.lines.push_back(d.tabFreeze + ":");
    for (auto& line : Lines(FreezeFramesText(check->freezeFrames, d))) section.lines.push_back("  " + line);
    return section;
}

ReportSection Recordings(const JobReportInput& in, const ReportWords& w) {
    ReportSection section;
    section.heading = w.recordings;
    ReportTable table;
    // The first column holds the recording names and has no word above it.
    table.header = {"", w.timeOnPetrol, w.timeOnGas, w.changeOvers};
    for (const RecordingForReport& recording : in.recordings) {
        const DriveSummary& s = recording.summary;
        std::size_t toGas = 0;
        // Only changes to gas are counted: a drive that goes petrol, gas, petrol, gas shows 2,
        // though its summary holds three change-overs.
        for (const ChangeOver& change : s.changeOvers) toGas += change.to == FuelMode::Gas ? 1 : 0;
        table.rows.push_back(
            {recording.name, Duration(s.petrolSeconds), Duration(s.gasSeconds), std::to_string(toGas)});
        table.marked.push_back(false);
    }
    section.table = std::move(table);
    return section;
}

ReportSection Mismatch(const JobReportInput& in, const ReportWords& w) {
    ReportSection section;
    section.heading = w.mismatch;
    // Only the axes and the shape of the MAP grid are wanted here: the loop replaces each value
    // and text, and the marks stay unset.
    ReportGrid grid = MapGrid(in.configuration->map);
    grid.magnitudeShade = true;
    for (std::size_t r = 1; r <= MapTable::kAxisCount; ++r)
        for (std::size_t c = 1; c <= MapTable::kAxisCount; ++c) {
            // The values lie in MapCellIndex order, column by column, so column 2, row 1 is entry
            // 12 and not entry 1.
            const std::optional<double> value = in.mismatchByCell[MapCellIndex(c, r)];
            grid.values[r - 1][c - 1] = value;
            char text[16] = "";
            // The sign is always written and the number rounded to a whole one: 3.6 reads +4. A
            // cell without a value keeps the empty text.
            if (value) std::snprintf(text, sizeof text, "%+.0f", *value);
            grid.texts[r - 1][c - 1] = text;
        }
    section.grid = std::move(grid);
    section.notes.push_back(w.mismatchNote);
    return section;
}

}  // namespace

std::string EnglishFieldLabel(const ParameterField& field) {
    std::string label = field.label;
    // back() needs a non-empty label, hence the order of the tests. One colon goes before the
    // suffix is added, so it cannot end up in the middle.
    if (!label.empty() && label.back() == ':') label.pop_back();
    return label + field.suffix;
}

std::string EnglishFieldValue(const ParameterField& field, int stored) {
    return field.text(stored);
}

JobReport BuildJobReport(const JobReportInput& in, const ReportWords& w, const DiagnosticsWords& d,
                         const FieldWording& fields) {
    JobReport report;
    report.title = w.title;
    report.sections.push_back(Header(in, w, d));
    report.sections.push_back(Settings(in, w, fields));
    if (in.configuration) report.sections.push_back(Map(in, w));
    report.sections.push_back(Check(w.checkBefore, in.before, w, d));
    report.sections.push_back(Check(w.checkAfter, in.after, w, d));
    // A comparison needs both checks; with one of them missing, the sections above already say so.
    if (in.before && in.after) {
        ReportSection comparison;
        comparison.heading = w.comparison;
        comparison.lines = Lines(ComparisonText(*in.before, *in.after, d));
        report.sections.push_back(std::move(comparison));
    }
    if (!in.recordings.empty()) report.sections.push_back(Recordings(in, w));
    // Mismatch indexes the values without a range check, so there must be exactly one per cell; an
    // empty list leaves the section out.
    if (in.configuration && in.mismatchByCell.size() == kMapCellCount)
        report.sections.push_back(Mismatch(in, w));
    return report;
}

std::vector<std::string> ReportTextLines(const JobReport& report) {
    std::vector<std::string> lines = {report.title};
    // The space depends on the text so far, so empty cells at the start leave no gap: the
    // recordings header begins with its second word. An empty cell further on still adds its
    // space.
    const auto joined = [](const std::vector<std::string>& cells) {
        std::string text;
        for (const std::string& cell : cells) text += (text.empty() ? "" : " ") + cell;
        return text;
    };
    for (const ReportSection& section : report.sections) {
        // The first section, made by Header, has no heading and follows the title directly.
        if (!section.heading.empty()) lines.push_back(section.heading);
        lines.insert(lines.end(), section.lines.begin(), section.lines.end());
        if (section.table) {
            lines.push_back(joined(section.table->header));
            for (const auto& row : section.table->rows) lines.push_back(joined(row));
        }
        if (section.grid) {
            lines.push_back(section.grid->corner + " " + joined(section.grid->columns));
            // Neither the values nor the marks are read here. A changed cell or field is still
            // recognisable by the asterisk already put into its text.
            for (std::size_t r = 0; r < section.grid->rows.size(); ++r)
                lines.push_back(section.grid->rows[r] + " " + joined(section.grid->texts[r]));
        }
        lines.insert(lines.end(), section.notes.begin(), section.notes.end());
    }
    return lines;
}

}  // namespace k42
