// The user manual that Help > Manual opens: every page in both languages, and nothing it links to or shows
// missing, so the installed Docs folder reads offline as it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The local targets of a page's href="..." and src="..." attributes, without their #fragment; addresses with
// a scheme (a ':') are left out.
std::vector<std::string> LocalReferences(const std::string& page) {
    std::vector<std::string> targets;
    for (const std::string attribute : {"href=\"", "src=\""}) {
        for (std::size_t at = page.find(attribute); at != std::string::npos; at = page.find(attribute, at + 1)) {
            const std::size_t start = at + attribute.size();
            const std::size_t end = page.find('"', start);
            if (end == std::string::npos) break;
            const std::string target = page.substr(start, end - start);
            if (target.find(':') != std::string::npos) continue;
            const std::string file = target.substr(0, target.find('#'));
            if (!file.empty()) targets.push_back(file);
        }
    }
    return targets;
}

TEST(UserManual, EveryLinkAndPictureLeadsToAFileOfTheManual) {
    for (const auto& entry : fs::recursive_directory_iterator(kManual)) {
        if (entry.path().extension() != ".html") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string page = text.str();
        EXPECT_EQ(page.find("<script"), std::string::npos) << entry.path();
        for (const std::string& file : LocalReferences(page))
            EXPECT_TRUE(fs::exists(entry.path().parent_path() / file)) << entry.path() << " -> " << file;
    }
}

}  // namespace
}  // namespace k42
