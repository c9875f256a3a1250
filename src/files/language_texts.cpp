/*
 * Turns the files of the Lang folder into one file's texts, the menu of languages and the choice
 * kept in language.ini. Each reader opens its own LanguageFile and asks for keys in file order,
 * since a lookup cannot go back. On a first start ChooseFirstStartLanguage builds the menu,
 * matches the system locale against it and writes the choice, which ReadLanguageSelection returns
 * from then on.
 */
#include "files/language_texts.hpp"

#include <algorithm>
#include <cctype>

#include "files/language_file.hpp"
#include "files/language_keys.hpp"

namespace k42 {

namespace {

// "English.LNG" is accepted; a file called just ".lng" is not, because std::filesystem sees no
// extension in it.
bool HasLanguageExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".lng";
}

std::vector<std::string> LanguageFileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (HasLanguageExtension(it->path()) && !it->is_directory(error))
            names.push_back(it->path().filename().string());
    }
    // A directory is listed in no fixed order. Sorting by bytes keeps the menu stable, and also
    // which files fit under kMaxLanguageFiles.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::optional<ConfiguratorLanguage> ReadConfiguratorLanguage(const std::filesystem::path& file) {
    LanguageFile language;
    if (!language.Open(file)) return std::nullopt;
    const auto keys = ConfiguratorLanguageKeys();
    // A file without this line gives an empty value and is refused like one of another version.
    // The comparison is exact, so even a trailing space refuses the file.
    if (language.LookupKey(keys[0]) != kSoftwareVersion) return std::nullopt;
    ConfiguratorLanguage texts;
    texts.fontName = language.LookupKey(keys[1]);
    const auto later = LaterMessageKeys();
    texts.values.reserve(keys.size() - 2 + later.size());
    // Starts behind the version and the font, so the value at index n belongs to keys[n + 2]. A
    // missing text is kept as an empty value, which holds the later ones in place.
    for (std::size_t i = 2; i < keys.size(); ++i)
        texts.values.emplace_back(keys[i], language.LookupKey(keys[i]));
    for (std::string_view key : later) texts.values.emplace_back(key, language.LookupKey(key));
    return texts;
}

LanguageMenuContents ReadLanguageMenu(const std::filesystem::path& workingDirectory) {
    const std::string currentName = ReadLanguageSelection(workingDirectory).fileName;
    LanguageMenuContents menu;
    for (const std::string& fileName : LanguageFileNames(workingDirectory / "Lang")) {
        // Counts accepted items, not files: one that does not open or has no name takes up no
        // place.
        if (menu.items.size() >= kMaxLanguageFiles) break;
        LanguageFile file;
        if (!file.Open(LanguageFilePath(workingDirectory, fileName))) continue;
        std::string name = file.LookupKey("Language");
        if (name.empty()) continue;
        // The mark goes to the item the current file gets, never to a later file's item.
        if (fileName == currentName) menu.current = menu.items.size();
        // The locale is looked up after the name, so its line must stand below the "Language"
        // line; otherwise it stays empty.
        menu.items.push_back({fileName, std::move(name), file.LookupKey("Locale")});
    }
    return menu;
}

std::string ReadLanguageLocale(const std::filesystem::path& workingDirectory) {
    LanguageFile file;
    if (!file.Open(LanguageFilePath(workingDirectory, ReadLanguageSelection(workingDirectory).fileName)))
        return {};
    // The same rule as in the menu: a file without a name gives no locale. This lookup also moves
    // the position to the line after the name.
    if (file.LookupKey("Language").empty()) return {};
    return file.LookupKey("Locale");
}

namespace {

// The language part of a locale name, in lower case: "zh" for zh_CN, zh-TW or zh_CN.UTF-8.
std::string LocaleLanguage(std::string_view locale) {
    // Without a separator the whole text is the language: "en" stays "en".
    std::string language(locale.substr(0, locale.find_first_of("_-.@")));
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return language;
}

}  // namespace

std::optional<std::string> LanguageFileForLocale(const LanguageMenuContents& menu,
                                                 std::string_view systemLocale) {
    // This is empty for a locale such as ".UTF-8". The test in the loop then keeps it from
    // matching an item that has no locale, so that English is tried instead.
    const std::string wanted = LocaleLanguage(systemLocale);
    for (const LanguageMenuItem& item : menu.items)
        if (!wanted.empty() && LocaleLanguage(item.locale) == wanted) return item.fileName;
    for (const LanguageMenuItem& item : menu.items)
        if (LocaleLanguage(item.locale) == "en") return item.fileName;
    return std::nullopt;
}

bool ChooseFirstStartLanguage(const std::filesystem::path& workingDirectory, std::string_view systemLocale) {
    std::error_code error;
    // An existing choice is never overwritten, and a failed check counts as existing. If no file
    // suits, nothing is written and the next start tries again.
    if (std::filesystem::exists(workingDirectory / "language.ini", error) || error) return false;
    const auto fileName = LanguageFileForLocale(ReadLanguageMenu(workingDirectory), systemLocale);
    return fileName && WriteLanguageSelection(workingDirectory, *fileName).ok();
}

// "English.lng" is stored as "English.lng", CR LF and "3.1"; SplitTextLines drops the CR again
// when ReadLanguageSelection reads it.
FileWriteResult WriteLanguageSelection(const std::filesystem::path& workingDirectory, const std::string& fileName) {
    // CR LF as in Dev.dat, so the file reads alike where it was written on Windows.
    return WriteFileAtomically(workingDirectory / "language.ini", fileName + "\r\n" + std::string(kSoftwareVersion));
}

}  // namespace k42
