/*
 * Turns a job report into HTML and prints that HTML to a PDF. JobReportHtml walks the sections and
 * leaves tables and grids to TableHtml and GridHtml. WriteJobReportPdf lays the result out in a
 * text document, whose pages go through a PDF writer into a save file. The target changes only
 * when that file is committed, after the writer is gone.
 */
#include "report/job_report_pdf.hpp"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace k42::report {
namespace {

// Report texts are plain: unescaped, a "<" in one would be read as the start of markup.
QString Escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

// White for the lowest value, a dark grey for the highest, so that shading survives a black-and-white
// printer; the numbers turn white where the grey would swallow them.
struct Shade {
    QString background;
    QString foreground;
};

// The share must lie between 0 and 1. Share 0 gives 255 (#ffffff), 0.5 gives 162.5, rounded to 163
// (#a3a3a3), both with black digits; 1 gives 70 (#464646) with white digits.
Shade ShadeOf(double share) {
    const int grey = static_cast<int>(std::lround(255 - share * (255 - 70)));
    const QString hex = QStringLiteral("%1").arg(grey, 2, 16, QLatin1Char('0'));
    return {QStringLiteral("#") + hex + hex + hex,
            grey < 140 ? QStringLiteral("#ffffff") : QStringLiteral("#000000")};
}

QString TableHtml(const ReportTable& table) {
    QString html =
        QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\"><tr>");
    for (const std::string& cell : table.header)
        html += QStringLiteral("<th align=\"left\">") + Escaped(cell) + "</th>";
    html += "</tr>";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        // The marks may be fewer than the rows; a row without one is set in plain type.
        const bool marked = r < table.marked.size() && table.marked[r];
        html += "<tr>";
        for (const std::string& cell : table.rows[r])
            html += "<td>" + (marked ? "<b>" + Escaped(cell) + "</b>" : Escaped(cell)) + "</td>";
        html += "</tr>";
    }
    return html + "</table>";
}

// Works in two passes: the first finds the range of the known values, the second draws each cell
// shaded by its place in that range.
QString GridHtml(const ReportGrid& grid) {
    double low = 0;
    double high = 0;
    bool any = false;
    for (const auto& row : grid.values)
        for (const auto& value : row) {
            if (!value) continue;
            const double raw = value.value_or(0.0);
            const double v = grid.magnitudeShade ? std::abs(raw) : raw;
            // The first known value replaces the starting zeros, so a grid running from 40 to 60
            // is shaded over that range and not from 0.
            low = any ? std::min(low, v) : v;
            high = any ? std::max(high, v) : v;
            any = true;
        }
    // Magnitudes are shaded from zero: with -5 and 10 as the values, the shares are 0.5 and 1, and
    // a 0 would stay white.
    if (grid.magnitudeShade) low = 0;
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"1\"><tr><th>") +
                   Escaped(grid.corner) + "</th>";
    for (const std::string& column : grid.columns) html += "<th>" + Escaped(column) + "</th>";
    html += "</tr>";
    for (std::size_t r = 0; r < grid.rows.size(); ++r) {
        html += "<tr><th>" + Escaped(grid.rows[r]) + "</th>";
        for (std::size_t c = 0; c < grid.columns.size(); ++c) {
            // Values, texts and marks may each be smaller than the grid of row and column names,
            // so every index is checked. A cell without a value is drawn empty, even if it has a
            // text.
            const bool known =
                r < grid.values.size() && c < grid.values[r].size() && grid.values[r][c].has_value();
            const std::string text =
                r < grid.texts.size() && c < grid.texts[r].size() ? grid.texts[r][c] : "";
            const bool marked = r < grid.marked.size() && c < grid.marked[r].size() && grid.marked[r][c];
            if (!known) {
                html += "<td></td>";
                continue;
            }
            const double raw = *grid.values[r][c];
            const double v = grid.magnitudeShade ? std::abs(raw) : raw;
            // When all known values are equal there is no range to divide by, and the cells stay
            // white.
            const Shade shade = ShadeOf(high > low ? (v - low) / (high - low) : 0.0);
            // All three arguments go in at one call, so a "%1" inside a cell's own text is not
            // taken for a placeholder.
            html += QStringLiteral("<td align=\"right\" bgcolor=\"%1\"><font color=\"%2\">%3</font></td>")
                        .arg(shade.background, shade.foreground,
                             marked ? "<b>" + Escaped(text) + "</b>" : Escaped(text));
        }
        html += "</tr>";
    }
    return html + "</table>";
}

}  // namespace

QString JobReportHtml(const JobReport& report) {
    QString html = QStringLiteral("<html><body><h1>") + Escaped(report.title) + "</h1>";
    for (const ReportSection& section : report.sections) {
        if (!section.heading.empty()) html += "<h3>" + Escaped(section.heading) + "</h3>";
        for (const std::string& line : section.lines) {
            // Indented lines belong to the line above them.
            const auto indent = line.find_first_not_of(' ');
            // A line that is empty or only spaces has no first character to cut at; it is kept
            // whole and not indented.
            const QString text = Escaped(indent == std::string::npos ? line : line.substr(indent));
            html += indent != std::string::npos && indent > 0
                        ? QStringLiteral("<p style=\"margin:0 0 0 16px\">") + text + "</p>"
                        : QStringLiteral("<p style=\"margin:0\">") + text + "</p>";
        }
        if (section.table) html += TableHtml(*section.table);
        if (section.grid) html += GridHtml(*section.grid);
        for (const std::string& note : section.notes)
            html += QStringLiteral("<p style=\"margin:4px 0 0 0\"><i>") + Escaped(note) + "</i></p>";
    }
    return html + "</body></html>";
}

QString WriteJobReportPdf(const JobReport& report, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return path + ": " + file.errorString();
    {
        // The writer lives in a block of its own, so that it is destroyed and done with the file
        // before the commit below.
        QPdfWriter writer(&file);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        writer.setTitle(QString::fromStdString(report.title));
        writer.setCreator(QStringLiteral("K42"));
        QTextDocument document;
        QFont font = document.defaultFont();
        font.setPointSizeF(9);
        // A spacing too small to see keeps the shaper from joining "fi" and "ff" into ligatures, so that a
        // reader searching the PDF for "firmware" finds it.
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
        document.setDefaultFont(font);
        document.setHtml(JobReportHtml(report));
        document.print(&writer);
    }
    // A write that failed earlier is reported here too: the commit then fails and the temporary
    // file is dropped.
    if (!file.commit()) return path + ": " + file.errorString();
    return {};
}

}  // namespace k42::report
