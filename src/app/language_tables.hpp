#pragma once

#include <QString>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pages/advanced_texts.hpp"
#include "pages/dialog_texts.hpp"

namespace k42::app {

// The text tables a language file fills besides the message texts, and the face of the page fonts.
// Texts are UTF-8, like the message texts.
struct LanguageTables {
    QString fontName = QStringLiteral("宋体");
    // Set once a language file has been applied; until then the small dialogs keep their own texts.
    std::optional<pages::DialogTexts> dialogTexts;
    pages::AdvancedTexts advancedTexts;
    std::array<std::string, 14> calibTexts{};   // "1100" .. "1113"
    std::array<std::string, 27> smartTexts{};   // "1200" .. "1226"
    std::array<std::string, 4> obdCodeTexts{};  // "1300" .. "1303"
    // Texts added by name ("Backup...", "Compare...", "MapEdit...", "Smart...", "FileWrite...",
    // "FileFilter...", "Link...", "SlowAdapter...", "About...", "Diag...", "Offline...", "Held..."), UTF-8.
    std::map<std::string, std::string, std::less<>> namedTexts;

    // A text added by name, or the program's own text while the language file has none.
    QString Named(std::string_view key, const QString& own) const {
        const auto it = namedTexts.find(key);
        return it == namedTexts.end() || it->second.empty() ? own : QString::fromStdString(it->second);
    }

    // The text of a dialog entry, or the dialog's own text while no language file has been applied.
    std::optional<QString> DialogText(std::size_t entry) const {
        if (!dialogTexts) return std::nullopt;
        return QString::fromStdString((*dialogTexts)[entry]);
    }
};

}  // namespace k42::app
