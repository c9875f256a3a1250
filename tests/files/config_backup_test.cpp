// Backups before a download, and the atomic save every configuration file goes through.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>

#include "files/config_backup.hpp"

namespace k42 {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ConfigBackups : public testing::Test {
protected:
    ConfigBackups() {
        folder = std::filesystem::temp_directory_path() /
                 ("k42-backup-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    ~ConfigBackups() override {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        std::filesystem::remove_all(folder);
    }
    static EcuSections Sections(std::uint8_t fill) {
        EcuSections s;
        s.map.bytes.fill(fill);
        s.recordA.Set(RecordA::switchRpm, fill);
        return s;
    }
    std::filesystem::path folder;
};

TEST_F(ConfigBackups, BackupIsTheEcusConfigurationNamedByDateTimeAndFirmware) {
    const BackupResult result = WriteConfigBackup(folder, {2026, 12, 15, 10, 20, 33}, {3, 1, 'A'}, Sections(7));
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
        ASSERT_TRUE(WriteConfigBackup(folder, {2026, 1, 1 + i / 24, i % 24, 0, 0}, {3, 1, 'A'}, Sections(1)).ok());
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

TEST_F(ConfigBackups, BackupThatCannotBeWrittenSaysWhy) {
    // The backup folder's place is taken by a file.
    std::filesystem::create_directories(folder / "ConfigData");
    std::ofstream(folder / "ConfigData" / "Backup") << "x";
    const BackupResult result = WriteConfigBackup(folder, {}, {3, 1, 'A'}, Sections(1));
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find((folder / "ConfigData" / "Backup").string()), std::string::npos) << result.error;
    EXPECT_FALSE(LatestBackup(folder));
}

// A write is made to fail by the POSIX file size limit, which Windows does not have.
#ifndef _WIN32
TEST_F(ConfigBackups, SaveThatFailsHalfwayLeavesTheOldFileWhole) {
    const std::filesystem::path file = folder / "car.r8d";
    const Bytes old = EncodeConfigFile({3, 1, 'A'}, Sections(1));
    ASSERT_TRUE(WriteFileBytes(file, old));
    // The file size limit makes the write fail after 100 bytes, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &limited);
    const bool written = WriteFileBytes(file, EncodeConfigFile({3, 1, 'A'}, Sections(9)));
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(written);
    EXPECT_EQ(*ReadFileBytes(file), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file left";

    ASSERT_TRUE(WriteFileBytes(file, EncodeConfigFile({3, 1, 'A'}, Sections(9))));
    EXPECT_EQ((*ReadFileBytes(file))[61], 9);
    EXPECT_FALSE(WriteFileBytes(folder / "missing" / "car.r8d", old));
}
#endif

}  // namespace
}  // namespace k42
