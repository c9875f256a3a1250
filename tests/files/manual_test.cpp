// The user manual that Help > Manual opens: every page in both languages, and nothing it links to or shows
// missing, so the installed Docs folder reads offline as it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace k42 {
namespace {

namespace fs = std::filesystem;

const fs::path kManual = fs::path(K42_SOURCE_DIR) / "docs/manual";

std::set<std::string> PageNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".html") names.insert(entry.path().filename().string());
    return names;
}

TEST(UserManual, EveryPageExistsInEnglishAndInChinese) {
    const std::set<std::string> english = PageNames(kManual / "en");
    EXPECT_GE(english.size(), 10u);
    EXPECT_TRUE(english.count("index.html"));
    EXPECT_EQ(english, PageNames(kManual / "zh"));
    EXPECT_TRUE(fs::is_regular_file(kManual / "index.html"));
}

TEST(UserManual, EveryLinkAndPictureLeadsToAFileOfTheManual) {
    const std::regex reference(R"((?:href|src)="([^"#:]+)(?:#[^"]*)?")");
    for (const auto& entry : fs::recursive_directory_iterator(kManual)) {
        if (entry.path().extension() != ".html") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string page = text.str();
        EXPECT_EQ(page.find("<script"), std::string::npos) << entry.path();
        for (std::sregex_iterator it(page.begin(), page.end(), reference), end; it != end; ++it) {
            const fs::path target = entry.path().parent_path() / (*it)[1].str();
            EXPECT_TRUE(fs::exists(target)) << entry.path() << " -> " << (*it)[1].str();
        }
    }
}

}  // namespace
}  // namespace k42
