#include "files/firmware_scan.hpp"

#include <system_error>

namespace k42 {

std::string ScanFirmwareFile(const std::filesystem::path& workingDirectory) {
    constexpr std::string_view kPrefix = "K42_3.1";
    constexpr std::string_view kSuffix = ".fwg";
    std::string chosen;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(workingDirectory / "Firmware", error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix) &&
            name > chosen)
            chosen = name;
    }
    return chosen;
}

}  // namespace k42
