#pragma once

#include <cstdlib>
#include <filesystem>

namespace k42::test {

// The build folder, where the programs under test are: ctest names it; run by hand, a test program sits one
// folder below it.
inline std::filesystem::path BuildDir() {
    if (const char* dir = std::getenv("K42_BUILD_DIR")) return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

}  // namespace k42::test
