/*
 * Builds the report's wording from a language file's values and answers label and value lookups
 * from it. ReportLanguageFrom overwrites the default words only where a non-empty text was found,
 * and stores parameter labels and value words under their keys. FieldLabel and FieldValue look
 * them up later and fall back to the English functions for a missing key, and Fields hands both to
 * BuildJobReport as callbacks.
 */
#include "calib/report_language.hpp"

#include "model/display_units.hpp"
#include "model/field_value_words.hpp"

namespace k42 {

namespace {

// A page text without its keyboard mark.
std::string WithoutMark(const std::string& text) {
    std::string plain;
    for (char c : text)
        if (c != '&') plain += c;
    return plain;
}

}  // namespace

std::string ReportLanguage::FieldLabel(const ParameterField& field) const {
    const auto found = labels.find(std::string_view(field.labelKey));
    if (found == labels.end()) return EnglishFieldLabel(field);
    // A page label carries its keyboard mark and its colon; neither belongs in a printed list.
    std::string label = WithoutMark(found->second);
    for (std::string_view colon : {":", "\xEF\xBC\x9A"})  // ASCII and full-width
        if (label.ends_with(colon)) label.resize(label.size() - colon.size());
    return label + field.suffix;
}

std::string ReportLanguage::FieldValue(const ParameterField& field, int stored) const {
    const FieldValueWord word = ValueWord(field, stored);
    // A stored number without an entry is worded with the number itself; a word missing from
    // valueWords, or any other wording, falls through to English.
    if (word.wording == ValueWording::NoEntry) return WithValue(words.noEntry, std::to_string(stored));
    if (word.wording == ValueWording::Entry)
        if (const auto found = valueWords.find(word.key); found != valueWords.end())
            return WithoutMark(found->second);
    return EnglishFieldValue(field, stored);
}

FieldWording ReportLanguage::Fields() const {
    // Both callbacks hold this, so the ReportLanguage must outlive the FieldWording made from it.
    return {[this](const ParameterField& field) { return FieldLabel(field); },
            [this](const ParameterField& field, int stored) { return FieldValue(field, stored); }};
}

JobReport BuildJobReport(const JobReportInput& input, const ReportLanguage& language) {
    return BuildJobReport(input, language.words, language.diagnostics, language.Fields());
}

ReportLanguage ReportLanguageFrom(const std::vector<std::pair<std::string_view, std::string>>& values) {
    // Keys and pointers refer into values and are valid just for this call, so texts are copied
    // out below. Of two non-empty texts with one key the later wins.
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
    for (const ParameterField& field : units::ParameterFields()) {
        if (const auto found = byKey.find(field.labelKey); found != byKey.end())
            language.labels[field.labelKey] = *found->second;
        // The words of every value the field can hold.
        for (int stored = field.width == FieldWidth::I8 ? -128 : 0; stored <= 255; ++stored) {
            // A key reached from several numbers is just assigned the same text again.
            const FieldValueWord word = ValueWord(field, stored);
            if (word.wording != ValueWording::Entry) continue;
            if (const auto found = byKey.find(word.key); found != byKey.end())
                language.valueWords[word.key] = *found->second;
        }
    }
    return language;
}

}  // namespace k42
