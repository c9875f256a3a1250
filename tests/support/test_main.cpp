#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#ifdef _WIN32
namespace {
int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name) != nullptr) return 0;
    return _putenv_s(name, value);
}
}  // namespace
#endif

// Leaks the sanitizer finds in the system's font configuration library, which Qt loads once per process and
// never frees; they are none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Every test program runs with a private runtime folder and, without a display, on Qt's offscreen
// platform, so that tests never depend on the desktop of the machine that runs them.
int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string runtime = (std::filesystem::temp_directory_path() / ("k42-test-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The per-user settings (the installer code) of a test are its own too,
    setenv("XDG_CONFIG_HOME", (runtime + "/config").c_str(), 1);
    // and so is the per-user working folder of the programs it starts.
    setenv("XDG_DATA_HOME", (runtime + "/data").c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return result;
}
