#include "files/language_keys.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace k42 {
namespace {

// A lookup for key K takes the first line after the reader's position that contains K + "=", so the line of
// a key M answers K's lookup whenever M ends with K. Keys added by name (after the numbered ones) must never
// be in such a pair with any other key, so a file that lacks one line can never hand its text to another key.
TEST(LanguageKeys, NoKeyAddedByNameEndsWithAnotherKeyOrEndsAnother) {
    std::vector<std::string> all;
    for (auto list : {ConfiguratorLanguageKeys(), LaterMessageKeys(), UpdaterLanguageKeys()})
        for (auto key : list) all.emplace_back(key);
    all.emplace_back("Language");
    all.emplace_back("Locale");
    for (auto added : LaterMessageKeys()) {
        if (std::all_of(added.begin(), added.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        for (const std::string& other : all) {
            if (other == added) continue;
            EXPECT_FALSE(other.ends_with(added)) << other << " answers the lookup of " << added;
            EXPECT_FALSE(added.ends_with(other)) << added << " answers the lookup of " << other;
        }
        EXPECT_EQ(std::count(all.begin(), all.end(), std::string(added)), 1) << added;
    }
}

}  // namespace
}  // namespace k42
