// The shipped Chinese language file is in code page 936, where a short value such as 停止 (CD A3 D6 B9) is
// also valid UTF-8: read value by value it would show as other letters. Every value must come out as its
// UTF-8 source says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files/language_file.hpp"

namespace k42 {
namespace {

std::vector<std::pair<std::string, std::string>> ValuesInOrder(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::pair<std::string, std::string>> values;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto at = line.find('=');
        if (line.starts_with("//") || at == std::string::npos) continue;
        values.emplace_back(line.substr(0, at), line.substr(at + 1));
    }
    return values;
}

TEST(ShippedChineseTexts, EveryValueIsShownAsWritten) {
    const std::filesystem::path source(K42_SOURCE_DIR);
    LanguageFile shipped;
    ASSERT_TRUE(shipped.Open(source / "demo/workdir/Lang/Chinese.lng"));
    for (const auto& [key, text] : ValuesInOrder(source / "resources/lang/Chinese.utf8.lng"))
        EXPECT_EQ(shipped.LookupKey(key), text) << key;
}

}  // namespace
}  // namespace k42
