/*
 * Reads language files and language.ini whole, cuts them into lines and serves values by key from
 * a position that only advances. Open picks the fallback encoding from the raw bytes, converts the
 * text to UTF-8 and only then splits it, so LookupKey works on finished UTF-8 lines.
 * ReadLanguageSelection skips the conversion and keeps the bytes of language.ini as they are.
 */
#include "files/language_file.hpp"

#include <algorithm>
#include <cctype>

#include "files/bounded_file.hpp"
#include "files/text_encoding.hpp"

namespace k42 {

namespace {

// The content is assigned only after a successful read; on failure the caller's string stays as it
// was.
bool ReadWholeFile(const std::filesystem::path& path, std::string& content, std::size_t maxBytes) {
    const BoundedFile file = ReadBoundedFile(path, maxBytes);
    if (!file.ok()) return false;
    content.assign(file.bytes.begin(), file.bytes.end());
    return true;
}

bool IsChineseName(std::string_view name) {
    if (name.size() >= 7) {
        std::string head(name.substr(0, 7));
        // The cast matters: std::tolower is undefined for the negative values that bytes from 0x80
        // up have where char is signed.
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == "chinese") return true;
    }
    // A name written only in non-Latin letters, such as 中文 in the Chinese code page; the Western names all
    // hold Latin letters.
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

TextEncoding LanguageFileFallbackEncoding(std::string_view content) {
    // The locale outranks the name: "zh_CN" gives GB18030 even beside the name "English". An empty
    // value counts as a missing line, and the next rule decides.
    if (const auto locale = LeadingKeyValue(content, "Locale"); locale && !locale->empty())
        return locale->starts_with("zh") ? TextEncoding::Gb18030 : TextEncoding::Windows1252;
    if (const auto name = LeadingKeyValue(content, "Language"); name && !name->empty())
        return IsChineseName(*name) ? TextEncoding::Gb18030 : TextEncoding::Windows1252;
    return TextEncoding::Gb18030;
}

// Empty lines are kept, but a final line end adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The next start is fixed before the end is moved back over a CR; taken from the shortened
        // end, it would land on the LF again.
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        // Without the first test, an empty line at the start of the text would read the byte
        // before it.
        if (end > start && text[end - 1] == '\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

bool LanguageFile::Open(const std::filesystem::path& path) {
    // Closing first resets the position and drops the old lines, so after a failed open the
    // lookups find nothing instead of the previous file's texts.
    Close();
    std::string content;
    if (!ReadWholeFile(path, content, file_bound::kLanguageFile)) return false;
    lines_ = SplitTextLines(FileTextToUtf8(content, LanguageFileFallbackEncoding(content)));
    open_ = true;
    return true;
}

void LanguageFile::Close() {
    lines_.clear();
    next_ = 0;
    open_ = false;
}

std::string LanguageFile::LookupKey(std::string_view key) {
    const std::string pattern = std::string(key) + "=";
    while (next_ < lines_.size()) {
        // The line is used up whether it matches or not. A key the file lacks therefore takes all
        // remaining lines with it, and an empty result does not tell a missing key from an empty
        // value.
        const std::string& line = lines_[next_++];
        if (line.starts_with("//")) continue;
        const std::size_t at = line.find(pattern);
        if (at != std::string::npos) return line.substr(at + pattern.size());
    }
    return {};
}

LanguageSelection ReadLanguageSelection(const std::filesystem::path& workingDirectory) {
    std::string content;
    if (!ReadWholeFile(workingDirectory / "language.ini", content, file_bound::kSettingsFile)) return {"Chinese.lng", ""};
    const std::vector<std::string> lines = SplitTextLines(content);
    // The name must stay inside the Lang folder: one that could reach out of it is not taken at all.
    if (!lines.empty() && (lines[0].find_first_of("/\\") != std::string::npos || lines[0].find("..") != std::string::npos))
        return {"Chinese.lng", ""};
    // A readable but empty language.ini gives two empty strings here, not the default name.
    LanguageSelection selection;
    if (!lines.empty()) selection.fileName = lines[0];
    if (lines.size() > 1) selection.version = lines[1];
    return selection;
}

std::filesystem::path LanguageFilePath(const std::filesystem::path& workingDirectory,
                                       const std::string& fileName) {
    // Appended, not joined: the name is taken as it stands in language.ini, below the Lang folder.
    std::filesystem::path path = workingDirectory / "Lang";
    // The / operator would drop the folder if the name were an absolute path; += only adds
    // characters. The name is not checked here: ReadLanguageSelection does that for the one from
    // language.ini.
    path += std::filesystem::path::preferred_separator;
    path += fileName;
    return path;
}

}  // namespace k42
