#include "files/settings_files.hpp"

#include <sstream>

#include "files/bounded_file.hpp"

namespace k42 {

namespace {

void StripCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// A settings file's text; empty when it is missing, not a regular file or beyond its bound.
std::istringstream SettingsText(const std::filesystem::path& path) {
    const BoundedFile file = ReadBoundedFile(path, file_bound::kSettingsFile);
    return std::istringstream(std::string(file.bytes.begin(), file.bytes.end()));
}

}  // namespace

DevDat DevDat::Read(const std::filesystem::path& path) {
    DevDat dat;
    std::istringstream in = SettingsText(path);
    if (std::getline(in, dat.lastEcuPort)) StripCarriageReturn(dat.lastEcuPort);
    if (std::getline(in, dat.lastObdPort)) StripCarriageReturn(dat.lastObdPort);
    return dat;
}

FileWriteResult DevDat::Write(const std::filesystem::path& path) const {
    return WriteFileAtomically(path, lastEcuPort + "\r\n" + lastObdPort);
}

FeatureFlags FeatureFlags::Read(const std::filesystem::path& path) {
    FeatureFlags flags;
    std::istringstream in = SettingsText(path);
    const std::pair<const char*, bool FeatureFlags::*> switches[] = {
        {"INJ_ADD=1", &FeatureFlags::injAdd},       {"FACT_CODE=1", &FeatureFlags::factCode},
        {"INJ_WARM=1", &FeatureFlags::injWarm},     {"ACC_ENRICH=1", &FeatureFlags::accEnrich},
        {"MAP_FIX=1", &FeatureFlags::mapFix},       {"SMART_CAL=1", &FeatureFlags::smartCal},
    };
    for (std::string line; std::getline(in, line);) {
        for (const auto& [text, flag] : switches) {
            if (line.find(text) != std::string::npos) {
                flags.*flag = true;
                break;
            }
        }
    }
    return flags;
}

}  // namespace k42
