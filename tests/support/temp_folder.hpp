#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace k42::test {

// A folder of its own for one test, removed with everything in it when the test ends. Its name carries the
// process, the test and a running number, so that test programs run side by side (ctest -j, two checkouts on
// one machine) and two folders of one test never meet; what a killed earlier run left under the same name is
// cleared.
class TempFolder {
  public:
    explicit TempFolder(const std::string& purpose = "k42") : path_(UniquePath(purpose)) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
    std::string string() const { return path_.string(); }
    // A file of the folder with this content, its folders made as needed.
    void Write(const std::filesystem::path& name, const std::string& content) const {
        std::filesystem::create_directories((path_ / name).parent_path());
        std::ofstream(path_ / name, std::ios::binary) << content;
    }

  private:
    static std::filesystem::path UniquePath(const std::string& purpose) {
        static std::atomic<int> made{0};
        std::string name = purpose + "-" + std::to_string(ProcessId()) + "-" + std::to_string(made++);
        if (const auto* test = testing::UnitTest::GetInstance()->current_test_info()) {
            name += "-";
            for (const char c : std::string(test->name()))
                name += (c == '/' || c == '\\') ? '_' : c;  // parameterised names carry a slash
        }
        return std::filesystem::temp_directory_path() / name;
    }
    static long ProcessId() {
#ifdef _WIN32
        return static_cast<long>(_getpid());
#else
        return static_cast<long>(::getpid());
#endif
    }

    std::filesystem::path path_;
};

}  // namespace k42::test
