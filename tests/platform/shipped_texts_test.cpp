// The shipped Chinese language file is in code page 936, and the programs take a value as UTF-8 whenever its
// bytes happen to be valid UTF-8: a short value such as 停止 (CD A3 D6 B9) would then show as other letters.
// Every value must come out as its UTF-8 source says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/text_decoding.hpp"

namespace k42 {
namespace {

std::map<std::string, std::string> Values(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto at = line.find('=');
        if (line.starts_with("//") || at == std::string::npos) continue;
        values[line.substr(0, at)] = line.substr(at + 1);
    }
    return values;
}

TEST(ShippedChineseTexts, EveryValueIsShownAsWritten) {
    const std::filesystem::path source(K42_SOURCE_DIR);
    const auto written = Values(source / "resources/lang/Chinese.utf8.lng");
    const auto shipped = Values(source / "demo/workdir/Lang/Chinese.lng");
    ASSERT_EQ(written.size(), shipped.size());
    for (const auto& [key, text] : written) {
        ASSERT_TRUE(shipped.count(key)) << key;
        EXPECT_EQ(DecodeFileText(shipped.at(key)).toStdString(), text) << key;
    }
}

}  // namespace
}  // namespace k42
