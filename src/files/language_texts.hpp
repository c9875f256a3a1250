#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/atomic_file.hpp"

namespace k42 {

// What one language file gives the configurator, read in a single forward pass in the order of its keys.
// Values are UTF-8, decoded with the encoding decided for the whole file.
struct ConfiguratorLanguage {
    std::string fontName;
    // Every numbered key in the order asked for, then the later message keys, each with its value: a key
    // missing from the file (or standing out of order) has an empty value, and so has every key after it.
    std::vector<std::pair<std::string_view, std::string>> values;
};

// Reads the language file for the configurator. Nothing when the file does not open or its "FileVersion"
// is not exactly the configurator's version: then no text is applied at all.
std::optional<ConfiguratorLanguage> ReadConfiguratorLanguage(const std::filesystem::path& file);

// One item of the Language menu.
struct LanguageMenuItem {
    std::string fileName;  // the file's name in the Lang folder, as language.ini stores it
    std::string name;      // its "Language" value, the item's text
    std::string locale;    // its "Locale" value, the translations of the toolkit's own texts; may be empty
};

struct LanguageMenuContents {
    std::vector<LanguageMenuItem> items;
    std::size_t current = 0;  // the item of the file named in language.ini; 0 when none matches
};

// At most this many language files are considered for the menu.
inline constexpr std::size_t kMaxLanguageFiles = 32;

// The language files of the working directory's Lang folder, by name (the order of a directory listing is
// not defined), up to 32 of them; a file that does not open or has no "Language" value gets no item.
// The "Locale" line, when there is one, follows the "Language" line.
LanguageMenuContents ReadLanguageMenu(const std::filesystem::path& workingDirectory);

// The "Locale" of the language file named in language.ini (or "Chinese.lng"); empty without one.
std::string ReadLanguageLocale(const std::filesystem::path& workingDirectory);

// The language file for a system locale such as "zh_CN" or "de_DE": the first (by name) whose "Locale" has
// the same language (so zh_TW takes a zh_CN file), else the first English one ("Locale" en...); nothing
// when there is neither.
std::optional<std::string> LanguageFileForLocale(const LanguageMenuContents& menu,
                                                 std::string_view systemLocale);

// A first start, with no language.ini yet: the language file for the system's locale is chosen and written
// into language.ini, so the programs start in the fitter's language rather than always in Chinese. False,
// and nothing written, when language.ini exists or no file fits.
bool ChooseFirstStartLanguage(const std::filesystem::path& workingDirectory, std::string_view systemLocale);

// Writes language.ini whole (atomically): the file name, a line break and the configurator's version, without
// a line break after it. When it cannot be written the old choice stays and the result says why.
FileWriteResult WriteLanguageSelection(const std::filesystem::path& workingDirectory, const std::string& fileName);

}  // namespace k42
