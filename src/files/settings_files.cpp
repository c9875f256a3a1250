#include "files/settings_files.hpp"

#include <fstream>

namespace k42 {

namespace {

void StripCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

DevDat DevDat::Read(const std::filesystem::path& path) {
    DevDat dat;
    std::ifstream in(path);
    if (!in) return dat;
    if (std::getline(in, dat.lastEcuPort)) StripCarriageReturn(dat.lastEcuPort);
    if (std::getline(in, dat.lastObdPort)) StripCarriageReturn(dat.lastObdPort);
    return dat;
}

bool DevDat::Write(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << lastEcuPort << "\r\n" << lastObdPort;
    out.close();
    return static_cast<bool>(out);
}

FeatureFlags FeatureFlags::Read(const std::filesystem::path& path) {
    FeatureFlags flags;
    std::ifstream in(path);
    if (!in) return flags;
    const std::pair<const char*, bool FeatureFlags::*> switches[] = {
        {"INJ_ADD=1", &FeatureFlags::injAdd},       {"FACT_CODE=1", &FeatureFlags::factCode},
        {"INJ_WARM=1", &FeatureFlags::injWarm},     {"ACC_ENRICH=1", &FeatureFlags::accEnrich},
        {"MAP_FIX=1", &FeatureFlags::mapFix},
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
