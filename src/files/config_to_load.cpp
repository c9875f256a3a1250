/*
 * Reads a configuration file within its size bound, then judges its version, then decodes its
 * blocks, and returns at the first step that fails.
 */
#include "files/config_to_load.hpp"

namespace k42 {

ConfigToLoad ReadConfigToLoad(const std::filesystem::path& path) {
    ConfigToLoad result;
    const BoundedFile file = ReadBoundedFile(path, file_bound::kConfigFile);
    result.readError = file.error;
    // The verdict keeps its default, Damaged, here, so read() has to be asked before the verdict.
    if (!file.ok()) return result;
    const ConfigFileVersionCheck version = CheckConfigFileVersion(file.bytes);
    result.verdict = version.verdict;
    result.header = version.header;
    if (version.verdict != ConfigFileVersion::Matches && version.verdict != ConfigFileVersion::OtherMinor)
        return result;
    result.blocks = DecodeConfigFileBlocks(file.bytes);
    return result;
}

}  // namespace k42
