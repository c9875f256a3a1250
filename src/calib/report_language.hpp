#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calib/diagnostics_text.hpp"
#include "calib/job_report.hpp"
#include "calib/job_report_words.hpp"

namespace k42 {

// The job report's words in the fitter's language, taken from a language file's values: the report's own
// words, the diagnostics words and the parameter page's labels and value words (its list entries and
// buttons); the built-in English for every key the file leaves empty.
struct ReportLanguage {
    ReportWords words;
    DiagnosticsWords diagnostics;
    std::map<std::string, std::string, std::less<>> labels;      // by the field's label key
    std::map<std::string, std::string, std::less<>> valueWords;  // by the entry's key

    std::string FieldLabel(const ParameterField& field) const;
    // A stored value as the parameter page words it.
    std::string FieldValue(const ParameterField& field, int stored) const;
    FieldWording Fields() const;
};

ReportLanguage ReportLanguageFrom(const std::vector<std::pair<std::string_view, std::string>>& values);

// The report in the language's words throughout.
JobReport BuildJobReport(const JobReportInput& input, const ReportLanguage& language);

}  // namespace k42
