/*
 * Turns trouble codes into names and back, and lists stored and pending codes as text. For the
 * list a code is named first; a P or U name is then looked up in the descriptions, if there are
 * any, and the line found takes its place.
 */
#include "calib/fault_code_text.hpp"

#include <cstdio>
#include <string_view>

#include "files/bounded_file.hpp"
#include "files/language_file.hpp"
#include "files/text_encoding.hpp"

namespace k42 {

std::string TroubleCodeName(std::uint16_t code) {
    static constexpr char kLetters[] = {'P', 'C', 'B', 'U'};
    char text[8];
    // The shift leaves 0 to 3, which stays inside the letters: 0x4123 gives 1 and 0x0123, so
    // C0123.
    std::snprintf(text, sizeof text, "%c%04X", kLetters[code >> 14], static_cast<unsigned>(code & 0x3FFF));
    return text;
}

std::optional<std::uint16_t> TroubleCodeFromName(std::string_view name) {
    static constexpr std::string_view kLetters = "PCBU";
    // The length is tested first, so name[0] is never read from an empty text.
    if (name.size() != 5 || kLetters.find(name[0]) == std::string_view::npos) return std::nullopt;
    unsigned value = 0;
    for (char c : name.substr(1)) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    // Four digits reach 0xFFFF, but the two top bits belong to the letter: without this test P4000
    // would give the same code as C0000.
    if (value > 0x3FFF) return std::nullopt;
    // The shift binds tighter than the |, so B1234 becomes 0x8000 | 0x1234 = 0x9234.
    return static_cast<std::uint16_t>(kLetters.find(name[0]) << 14 | value);
}

std::optional<FaultCodeDescriptions> FaultCodeDescriptions::Read(const std::filesystem::path& path) {
    const BoundedFile file = ReadBoundedFile(path, kMaxFileSize);
    if (!file.ok()) return std::nullopt;
    const std::string_view content(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    // The descriptions were written in the Chinese code page; a file that is valid UTF-8 throughout, or that
    // names its code page, is read as such.
    return FaultCodeDescriptions(SplitTextLines(FileTextToUtf8(content, TextEncoding::Gb18030)));
}

std::optional<std::string> FaultCodeDescriptions::Find(const std::string& name) const {
    for (const std::string& line : lines_) {
        if (line.empty()) break;
        if (line.find(name) != std::string::npos) return line;
    }
    return std::nullopt;
}

namespace {

std::string Entry(std::uint16_t code, const std::optional<FaultCodeDescriptions>& descriptions) {
    std::string name = TroubleCodeName(code);
    if (descriptions && (name[0] == 'P' || name[0] == 'U')) {
        if (auto line = descriptions->Find(name)) return *line;
    }
    return name;
}

}  // namespace

std::string FaultCodeText(const ObdValues& values, const std::optional<FaultCodeDescriptions>& descriptions) {
    if (values.storedCount <= 0 && values.pendingCount <= 0) return "No Error";
    std::string text;
    if (values.storedCount > 0) {
        text += "03 Mode\r\n";
        // A count above kMaxCodes lists only the first kMaxCodes codes, which keeps the index
        // inside the array.
        for (int i = 0; i < values.storedCount && i < static_cast<int>(ObdValues::kMaxCodes); ++i)
            text += Entry(values.storedCodes[static_cast<std::size_t>(i)], descriptions) + "\r\n";
    }
    if (values.pendingCount > 0) {
        text += "07 Mode\r\n";
        for (int i = 0; i < values.pendingCount && i < static_cast<int>(ObdValues::kMaxCodes); ++i)
            text += Entry(values.pendingCodes[static_cast<std::size_t>(i)], descriptions) + "\r\n";
    }
    return text;
}

}  // namespace k42
