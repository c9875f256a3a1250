#include "calib/report_language.hpp"

#include "model/display_units.hpp"

namespace k42 {

std::string ReportLanguage::FieldLabel(const ParameterField& field) const {
    const auto found = labels.find(std::string_view(field.labelKey));
    if (found == labels.end()) return EnglishFieldLabel(field);
    // A page label carries its keyboard mark and its colon; neither belongs in a printed list.
    std::string label;
    for (char c : found->second)
        if (c != '&') label += c;
    for (std::string_view colon : {":", "\xEF\xBC\x9A"})  // ASCII and full-width
        if (label.ends_with(colon)) label.resize(label.size() - colon.size());
    return label + field.suffix;
}

ReportLanguage ReportLanguageFrom(const std::vector<std::pair<std::string_view, std::string>>& values) {
    std::map<std::string_view, const std::string*> byKey;
    for (const auto& [key, value] : values)
        if (!value.empty()) byKey[key] = &value;
    const auto apply = [&byKey](std::string_view key, std::string& word) {
        if (const auto found = byKey.find(key); found != byKey.end()) word = *found->second;
    };
    ReportLanguage language;
    for (const auto& [key, member] : ReportWordKeys()) apply(key, language.words.*member);
    for (const auto& [key, member] : DiagnosticsWordKeys()) apply(key, language.diagnostics.*member);
    const auto monitorKeys = DiagnosticsMonitorKeys();
    for (std::size_t i = 0; i < monitorKeys.size() && i < language.diagnostics.monitors.size(); ++i)
        apply(monitorKeys[i], language.diagnostics.monitors[i]);
    for (const ParameterField& field : units::ParameterFields())
        if (const auto found = byKey.find(field.labelKey); found != byKey.end())
            language.labels[field.labelKey] = *found->second;
    return language;
}

}  // namespace k42
