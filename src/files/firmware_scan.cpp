#include "files/firmware_scan.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

namespace k42 {

namespace {

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
    return lowered;
}

// Name order regardless of case, as on the file system the files come from; names that differ only in case
// are ordered by their bytes, so the choice never depends on the listing's order.
bool ComesAfter(const std::string& name, const std::string& other) {
    const std::string a = Lowered(name), b = Lowered(other);
    return a != b ? a > b : name > other;
}

}  // namespace

std::string ScanFirmwareFile(const std::filesystem::path& workingDirectory) {
    // Firmware files are often copied from Windows machines, whose file systems ignore case: "k42_3.1A.FWG"
    // is the same name there.
    constexpr std::string_view kPrefix = "k42_3.1";
    constexpr std::string_view kSuffix = ".fwg";
    std::string chosen;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(workingDirectory / "Firmware", error)) {
        const std::string name = entry.path().filename().string();
        const std::string lowered = Lowered(name);
        if (lowered.size() >= kPrefix.size() + kSuffix.size() && lowered.starts_with(kPrefix) &&
            lowered.ends_with(kSuffix) && (chosen.empty() || ComesAfter(name, chosen)))
            chosen = name;
    }
    return chosen;
}

}  // namespace k42
