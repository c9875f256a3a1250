#pragma once

#include <QString>

#include "calib/job_report.hpp"

namespace k42::report {

// The report as HTML for Qt's rich text: tables with ruled cells, grids shaded in grey with their numbers,
// every text escaped.
QString JobReportHtml(const JobReport& report);

// Writes the report as an A4 PDF, whole or not at all (a file already there stays as it was when writing
// fails). Needs a QGuiApplication (the offscreen platform will do). The error is empty on success.
QString WriteJobReportPdf(const JobReport& report, const QString& path);

}  // namespace k42::report
