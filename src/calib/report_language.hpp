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
// words, the diagnostics words and the parameter page's labels; the built-in English for every key the file
// leaves empty.
struct ReportLanguage {
    ReportWords words;
    DiagnosticsWords diagnostics;
    std::map<std::string, std::string, std::less<>> labels;  // by the field's label key

    std::string FieldLabel(const ParameterField& field) const;
};

ReportLanguage ReportLanguageFrom(const std::vector<std::pair<std::string_view, std::string>>& values);

}  // namespace k42
