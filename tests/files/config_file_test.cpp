/*
 * Checks the byte layout of a saved configuration, the version check made on its first three
 * bytes, and the rule for the save path. The layout tests encode sections whose bytes are numbered
 * in sequence, so a block out of place shows up as a wrong number. Damaged files are then made by
 * cutting or altering such an encoded file.
 */
#include <gtest/gtest.h>

#include <vector>

#include "files/config_file.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The counter runs on across the five blocks in file order, so the byte at file offset p carries p
// - 6: record D, at offset 241, starts with 235. The counter is one byte wide and wraps to 0 after
// 255.
EcuSections NumberedSections() {
    EcuSections s;
    std::uint8_t n = 1;
    for (auto& b : s.recordA.bytes) b = n++;
    for (auto& b : s.reducerTempTable.bytes) b = n++;
    for (auto& b : s.gasTempTable.bytes) b = n++;
    for (auto& b : s.map.bytes) b = n++;
    for (auto& b : s.recordD.bytes) b = n++;
    return s;
}

TEST(ConfigFile, SavedFileIsTheHeaderAndTheFiveBlocksInOrder) {
    const Bytes file = EncodeConfigFile({3, 1, 'A'}, NumberedSections());
    ASSERT_EQ(file.size(), kConfigFileSize);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 7), (Bytes{3, 1, 'A', 0x0D, 0x00, 0x0A, 0x00}));
    EXPECT_EQ(file[7], 1);      // record A first
    EXPECT_EQ(file[27], 21);    // reducer table
    EXPECT_EQ(file[44], 38);    // gas table
    EXPECT_EQ(file[61], 55);    // MAP table
    EXPECT_EQ(file[241], static_cast<std::uint8_t>(235));  // record D last
    EXPECT_EQ(*DecodeConfigFileBlocks(file), NumberedSections());
}

struct VersionCase {
    Bytes start;
    ConfigFileVersion verdict;
};

class ConfigFileVersionCase : public testing::TestWithParam<VersionCase> {};

TEST_P(ConfigFileVersionCase, CheckedBeforeTheBlocks) {
    EXPECT_EQ(CheckConfigFileVersion(GetParam().start).verdict, GetParam().verdict);
}

// Two bytes are too few for a version. A major number that differs in either direction is told
// apart from a differing minor, and the letter is not compared, so Z matches too.
INSTANTIATE_TEST_SUITE_P(Headers, ConfigFileVersionCase,
                         testing::Values(VersionCase{{}, ConfigFileVersion::Damaged},
                                         VersionCase{{3, 1}, ConfigFileVersion::Damaged},
                                         VersionCase{{2, 1, 'A'}, ConfigFileVersion::OtherMajor},
                                         VersionCase{{4, 1, 'A'}, ConfigFileVersion::OtherMajor},
                                         VersionCase{{3, 0, 'A'}, ConfigFileVersion::OtherMinor},
                                         VersionCase{{3, 1, 'Z'}, ConfigFileVersion::Matches}));

TEST(ConfigFile, OtherMajorReportsTheFilesVersion) {
    EXPECT_EQ(CheckConfigFileVersion(Bytes{2, 1, 'A'}).header.fwMajor, 2);
}

TEST(ConfigFile, DamagedBlocksAreRefused) {
    Bytes file = EncodeConfigFile({3, 1, 'A'}, NumberedSections());
    // Seven header bytes and three of record A; the next case lacks just the last byte.
    EXPECT_FALSE(DecodeConfigFileBlocks(Bytes(file.begin(), file.begin() + 10)));
    EXPECT_FALSE(DecodeConfigFileBlocks(Bytes(file.begin(), file.end() - 1)));
    Bytes badSeparator = file;
    badSeparator[4] = 0x01;  // 0x010D is no carriage return
    EXPECT_FALSE(DecodeConfigFileBlocks(badSeparator));
    badSeparator = file;
    // Turns the second separator unit from 0x000A into 0x000D, so the line feed is missing.
    badSeparator[5] = 0x0D;
    EXPECT_FALSE(DecodeConfigFileBlocks(badSeparator));
}

TEST(ConfigFile, SavePathGetsTheExtensionUnlessItEndsInExactlyR8d) {
    EXPECT_EQ(ConfigFileSavePath("/w/ConfigData/golf"), "/w/ConfigData/golf.r8d");
    EXPECT_EQ(ConfigFileSavePath("/w/ConfigData/golf.r8d"), "/w/ConfigData/golf.r8d");
    EXPECT_EQ(ConfigFileSavePath("/w/ConfigData/golf.R8D"), "/w/ConfigData/golf.R8D.r8d");
    EXPECT_EQ(ConfigFileSavePath("r8d"), "r8d.r8d");
    EXPECT_EQ(ConfigFileSavePath("a"), "a.r8d");
}

}  // namespace
}  // namespace k42
