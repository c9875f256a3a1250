// Backups before a download, and the atomic save every configuration file goes through.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "files/config_backup.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ConfigBackups : public testing::Test {
  protected:
    // A test may take the folder's rights away; they are given back for its removal.
    ~ConfigBackups() override {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
    static EcuSections Sections(std::uint8_t fill) {
        EcuSections s;
        s.map.bytes.fill(fill);
        s.recordA.Set(RecordA::switchRpm, fill);
        return s;
    }
    test::TempFolder folder{"k42-backup"};
};

TEST_F(ConfigBackups, BackupIsTheEcusConfigurationNamedByDateTimeAndFirmware) {
    const BackupResult result =
        WriteConfigBackup(folder, {2026, 12, 15, 10, 20, 33}, {3, 1, 'A'}, Sections(7));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.path, folder / "ConfigData" / "Backup" / "ecu-2026-12-15_10-20-33-fw3.1A.r8d");
    const auto bytes = ReadFileBytes(result.path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, EncodeConfigFile({3, 1, 'A'}, Sections(7)));
    EXPECT_EQ(BackupTimeOfName(result.path.filename().string()), (BackupTime{2026, 12, 15, 10, 20, 33}));
    EXPECT_EQ(FormatBackupTime(*BackupTimeOfName(result.path.filename().string())), "2026-12-15 10:20:33");
    // A version letter that is no letter or digit stays out of the file name.
    EXPECT_EQ(BackupFileName({2026, 1, 2, 3, 4, 5}, {3, 1, '/'}), "ecu-2026-01-02_03-04-05-fw3.1.r8d");
}

TEST_F(ConfigBackups, NewestFiftyAreKeptAndTheLatestIsFoundEvenWithinOneSecond) {
    for (int i = 0; i < 53; ++i)
        ASSERT_TRUE(
            WriteConfigBackup(folder, {2026, 1, 1 + i / 24, i % 24, 0, 0}, {3, 1, 'A'}, Sections(1)).ok());
    std::filesystem::create_directories(BackupFolder(folder));
    std::ofstream(BackupFolder(folder) / "notes.txt") << "a fitter's own file stays";
    const auto backups = ListBackups(folder);
    ASSERT_EQ(backups.size(), kBackupsKept);
    EXPECT_EQ(backups.front().filename(), "ecu-2026-01-01_03-00-00-fw3.1A.r8d");
    EXPECT_TRUE(std::filesystem::exists(BackupFolder(folder) / "notes.txt"));

    const BackupTime second{2026, 2, 1, 8, 0, 0};
    ASSERT_TRUE(WriteConfigBackup(folder, second, {3, 1, 'A'}, Sections(1)).ok());
    const BackupResult again = WriteConfigBackup(folder, second, {3, 1, 'A'}, Sections(2));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(LatestBackup(folder), again.path);
    EXPECT_EQ((*ReadFileBytes(again.path))[61], 2);
}

// The clock may say anything: set back, the hour repeated when daylight saving ends, the same second again.
// The backup written last is the latest whatever its name says.
struct ClockCase {
    const char* what;
    std::vector<BackupTime> times;  // in the order the backups are written
};

class BackupOrderUnderAWrongClock : public ConfigBackups, public testing::WithParamInterface<ClockCase> {};

TEST_P(BackupOrderUnderAWrongClock, LatestIsTheOneWrittenLast) {
    std::vector<std::filesystem::path> written;
    for (std::size_t i = 0; i < GetParam().times.size(); ++i) {
        const BackupResult result = WriteConfigBackup(folder, GetParam().times[i], {3, 1, 'A'},
                                                      Sections(static_cast<std::uint8_t>(i + 1)));
        ASSERT_TRUE(result.ok()) << result.error;
        written.push_back(result.path);
        EXPECT_EQ(LatestBackup(folder), result.path) << GetParam().what << ", backup " << i;
    }
    EXPECT_EQ(ListBackups(folder), written) << "oldest first, in the order of writing";
}

INSTANTIATE_TEST_SUITE_P(
    ConfigBackups, BackupOrderUnderAWrongClock,
    testing::Values(ClockCase{"clock set back a year", {{2026, 12, 15, 10, 0, 0}, {2025, 12, 15, 10, 5, 0}}},
                    ClockCase{"clock set back a day, twice",
                              {{2026, 12, 15, 10, 0, 0}, {2026, 12, 14, 9, 0, 0}, {2026, 12, 13, 8, 0, 0}}},
                    ClockCase{"hour repeated at the end of daylight saving",
                              {{2026, 10, 25, 2, 30, 0}, {2026, 10, 25, 2, 10, 0}, {2026, 10, 25, 2, 40, 0}}},
                    ClockCase{
                        "the same second again after the clock was set back",
                        {{2026, 12, 15, 10, 0, 0}, {2026, 12, 15, 10, 0, 1}, {2026, 12, 15, 10, 0, 0}}}));

// Fifty backups copied from another PC, all named later than today: the new backup is kept and is the one a
// restore takes; the oldest of the copied ones gives way instead.
TEST_F(ConfigBackups, JustWrittenBackupSurvivesRotationUnderCopiedFutureBackups) {
    const std::filesystem::path backups = BackupFolder(folder);
    std::filesystem::create_directories(backups);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(WriteFileBytes(backups / BackupFileName({2027, 3, 1 + i / 24, i % 24, 0, 0}, {3, 1, 'A'}),
                                   EncodeConfigFile({3, 1, 'A'}, Sections(0xEE))));
    const BackupResult result = WriteConfigBackup(folder, {2026, 12, 15, 10, 0, 0}, {3, 1, 'B'}, Sections(5));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_TRUE(std::filesystem::exists(result.path)) << "a backup reported as kept is there";
    EXPECT_EQ(LatestBackup(folder), result.path);
    EXPECT_EQ(ListBackups(folder).size(), kBackupsKept);
    EXPECT_FALSE(std::filesystem::exists(backups / BackupFileName({2027, 3, 1, 0, 0, 0}, {3, 1, 'A'})));

    // However many follow, each is kept and the latest; the copied ones go first, oldest name first.
    for (int i = 0; i < 60; ++i) {
        const BackupResult next =
            WriteConfigBackup(folder, {2026, 12, 15, 11, i, 0}, {3, 1, 'B'}, Sections(6));
        ASSERT_TRUE(next.ok()) << next.error;
        ASSERT_TRUE(std::filesystem::exists(next.path)) << i;
        ASSERT_EQ(LatestBackup(folder), next.path) << i;
    }
    EXPECT_EQ(ListBackups(folder).size(), kBackupsKept);
    EXPECT_EQ(ListBackups(folder).front().filename(), BackupFileName({2026, 12, 15, 11, 10, 0}, {3, 1, 'B'}));
}

// The order file names what it may: a line that names anything but a backup of the folder is ignored, and
// without the file (an earlier version wrote the backups) the dates in the names decide as they always did.
TEST_F(ConfigBackups, OrderFileThatIsMissingOrDamagedFallsBackToTheNames) {
    const BackupResult first = WriteConfigBackup(folder, {2026, 12, 15, 10, 0, 0}, {3, 1, 'A'}, Sections(1));
    const BackupResult second = WriteConfigBackup(folder, {2026, 1, 1, 0, 0, 0}, {3, 1, 'A'}, Sections(2));
    ASSERT_TRUE(first.ok() && second.ok());
    const std::filesystem::path order = BackupFolder(folder) / kBackupOrderFile;
    std::filesystem::remove(order);
    EXPECT_EQ(LatestBackup(folder), first.path) << "by name without the order";

    std::ofstream(order) << "9 ../../victim.r8d\n8 ecu-2026-01-01_00-00-00-fw3.1A.r8d extra\nnonsense\n"
                         << "7 " << second.path.filename().string() << "\r\n";
    EXPECT_EQ(LatestBackup(folder), second.path) << "the one good line counts";
    std::ofstream(order) << std::string(200'000, '7');
    EXPECT_EQ(LatestBackup(folder), first.path) << "an order file beyond its bound is not read";
}

TEST_F(ConfigBackups, SummaryNamesWhenItWasWrittenAndTheFirmware) {
    const BackupResult result =
        WriteConfigBackup(folder, {2026, 12, 15, 10, 20, 33}, {3, 1, 'C'}, Sections(1));
    ASSERT_TRUE(result.ok());
    const BackupSummary summary = SummarizeBackup(result.path);
    EXPECT_EQ(summary.written, "2026-12-15 10:20:33");
    EXPECT_EQ(summary.firmware, "3.1C");
}

TEST_F(ConfigBackups, BackupThatCannotBeWrittenSaysWhy) {
    // The backup folder's place is taken by a file.
    std::filesystem::create_directories(folder / "ConfigData");
    std::ofstream(folder / "ConfigData" / "Backup") << "x";
    const BackupResult result = WriteConfigBackup(folder, {}, {3, 1, 'A'}, Sections(1));
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find((folder / "ConfigData" / "Backup").string()), std::string::npos)
        << result.error;
    EXPECT_FALSE(LatestBackup(folder));
}

#ifndef _WIN32
TEST_F(ConfigBackups, LinkPlantedAtTheBackupFolderIsNotFollowed) {
    // Rotation removes old backups from the folder: through a link it would write and delete elsewhere.
    const std::filesystem::path elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    for (int i = 0; i < 3; ++i)
        std::ofstream(elsewhere / BackupFileName({2020, 1, 1, i, 0, 0}, {3, 1, 'A'})) << "someone's file";
    std::filesystem::create_directories(folder / "ConfigData");
    std::filesystem::create_directory_symlink(elsewhere, BackupFolder(folder));
    const BackupResult result = WriteConfigBackup(folder, {2026, 1, 1, 0, 0, 0}, {3, 1, 'A'}, Sections(1));
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("link"), std::string::npos) << result.error;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 3);
}
#endif

// A write is made to fail by the POSIX file size limit, which Windows does not have.
#ifndef _WIN32
TEST_F(ConfigBackups, SaveThatFailsHalfwayLeavesTheOldFileWhole) {
    const std::filesystem::path file = folder / "car.r8d";
    const Bytes old = EncodeConfigFile({3, 1, 'A'}, Sections(1));
    ASSERT_TRUE(WriteFileBytes(file, old));
    // The file size limit makes the write fail after 100 bytes, as a full disk would.
    test::FileSizeLimit full(100);
    const FileWriteResult written = WriteFileBytes(file, EncodeConfigFile({3, 1, 'A'}, Sections(9)));
    const BackupResult backup = WriteConfigBackup(folder, {2026, 1, 1, 0, 0, 0}, {3, 1, 'A'}, Sections(9));
    full.Lift();
    EXPECT_FALSE(written.ok());
    EXPECT_FALSE(backup.ok()) << "a backup cut short is no backup";
    EXPECT_TRUE(ListBackups(folder).empty());
    std::filesystem::remove_all(folder / "ConfigData");
    EXPECT_EQ(*ReadFileBytes(file), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file left";

    ASSERT_TRUE(WriteFileBytes(file, EncodeConfigFile({3, 1, 'A'}, Sections(9))));
    EXPECT_EQ((*ReadFileBytes(file))[61], 9);
    EXPECT_FALSE(WriteFileBytes(folder / "missing" / "car.r8d", old));
}
#endif

}  // namespace
}  // namespace k42
