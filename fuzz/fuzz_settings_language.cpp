// The settings readers (Dev.dat, Config.ini, language.ini) and the language file reader on arbitrary bytes.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/language_file.hpp"
#include "files/settings_files.hpp"
#include "files/text_encoding.hpp"

// Gives one input to all four files, so each reader meets the same arbitrary bytes. A run fails by
// crashing or by reaching one of the traps below, which check what the readers hand back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace k42;
    // Made once per process and reused by each later input. The process id in the name keeps
    // fuzzers running side by side from overwriting each other's files.
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("k42-fuzz-settings-" + std::to_string(getpid()));
        std::filesystem::create_directories(path / "Lang");
        return path;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"Dev.dat", "Config.ini", "language.ini", "Lang/Any.lng"})
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << text;

    const DevDat dat = DevDat::Read(folder / "Dev.dat");
    const FeatureFlags flags = FeatureFlags::Read(folder / "Config.ini");
    const LanguageSelection selection = ReadLanguageSelection(folder);
    // A selected file name must stay a bare name: a slash or ".." could lead out of the language
    // folder.
    if (selection.fileName.find('/') != std::string::npos || selection.fileName.find("..") != std::string::npos)
        __builtin_trap();
    LanguageFile language;
    if (language.Open(folder / "Lang/Any.lng")) {
        // Whatever the bytes, every value comes out as well-formed UTF-8.
        for (const char* key : {"FileVersion", "1", "1000", "9999", ""})
            if (!IsValidUtf8(language.LookupKey(key))) __builtin_trap();
    }
    (void)dat;
    (void)flags;
    return 0;
}
