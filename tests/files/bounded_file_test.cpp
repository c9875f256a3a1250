// Every file input is read only when it is a regular file within the bound of its kind: a folder, a device,
// a FIFO or an oversized file is refused at once, never read without end and never waited on.
#include "files/bounded_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "files/config_file.hpp"
#include "files/language_file.hpp"
#include "files/settings_files.hpp"
#include "support/temp_folder.hpp"
#include "updater/firmware_file.hpp"

namespace k42 {
namespace {

// Checks the bounded reader first by itself and then through the readers built on it: settings,
// configuration, language and firmware files. The fixture provides a folder and a FIFO beside
// ordinary files made with Write, and /dev/zero serves as the device. A reader that waited on the
// FIFO or read the device to its end would hang the test instead of failing a check.
class BoundedFiles : public testing::Test {
  protected:
    BoundedFiles() {
        std::filesystem::create_directories(folder / "Lang");
        std::filesystem::create_directories(folder / "folder");
        mkfifo((folder / "fifo").c_str(), 0600);
    }
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    test::TempFolder folder{"k42-bounded"};
};

TEST_F(BoundedFiles, OnlyARegularFileWithinTheBoundIsRead) {
    Write("small", "abc");
    // The bound is inclusive: 16 bytes pass with a bound of 16, and 17 are refused.
    Write("at-bound", std::string(16, 'x'));
    Write("over-bound", std::string(17, 'x'));
    struct Case {
        std::filesystem::path path;
        FileReadError error;
    };
    // /dev/zero reports a size of 0 but never ends, so a check of the size alone would let it
    // through.
    for (const Case& c :
         {Case{folder / "small", FileReadError::None}, Case{folder / "at-bound", FileReadError::None},
          Case{folder / "over-bound", FileReadError::TooLarge}, Case{folder / "none", FileReadError::Missing},
          Case{folder / "folder", FileReadError::NotRegular},
          Case{folder / "fifo", FileReadError::NotRegular}, Case{"/dev/zero", FileReadError::NotRegular}}) {
        const BoundedFile file = ReadBoundedFile(c.path, 16);
        EXPECT_EQ(file.error, c.error) << c.path;
        // A refused file hands over no bytes at all, not even the first 16 of one that is too
        // large.
        if (c.error != FileReadError::None) {
            EXPECT_TRUE(file.bytes.empty()) << c.path;
        }
    }
    EXPECT_EQ(FileReadErrorText(FileReadError::TooLarge, 16), "larger than 16 bytes");
}

TEST_F(BoundedFiles, EveryReaderRefusesFoldersDevicesFifosAndOversizedFiles) {
    // The text is 10 bytes over the bound, with the flag at the very front. A reader that cut the
    // file at the bound would still see INJ_ADD=1, so a false flag shows that the whole file was
    // refused.
    const std::string hugeIni = "INJ_ADD=1\n" + std::string(file_bound::kSettingsFile, ' ');
    Write("Config.ini", hugeIni);
    EXPECT_FALSE(FeatureFlags::Read(folder / "Config.ini").injAdd);
    // Each reader reports refusal in its own way: an empty port, a cleared flag, an empty result
    // or false.
    for (const char* name : {"fifo", "folder"}) {
        EXPECT_EQ(DevDat::Read(folder / name).lastEcuPort, "") << name;
        EXPECT_FALSE(FeatureFlags::Read(folder / name).injAdd) << name;
        EXPECT_FALSE(ReadFileBytes(folder / name)) << name;
        LanguageFile language;
        EXPECT_FALSE(language.Open(folder / name)) << name;
        EXPECT_FALSE(LoadFirmwareFile(folder / name).file) << name;
    }
    EXPECT_FALSE(ReadFileBytes("/dev/zero"));
    EXPECT_FALSE(LoadFirmwareFile("/dev/zero").file);
    Write("big.r8d", std::string(file_bound::kConfigFile + 1, '\0'));
    EXPECT_FALSE(ReadFileBytes(folder / "big.r8d"));
}

TEST_F(BoundedFiles, LanguageIniNameThatCouldLeaveTheLangFolderIsIgnored) {
    // Every case has a valid second line, so the empty version below shows that the whole
    // selection is dropped, not just the name. The backslash is refused here too, although POSIX
    // does not treat it as a separator.
    for (const char* ini : {"../secret.lng\n3.1", "sub/English.lng\n3.1", "sub\\English.lng\n3.1", "..\n3.1",
                            "/etc/passwd\n3.1"}) {
        Write("language.ini", ini);
        const LanguageSelection selection = ReadLanguageSelection(folder);
        EXPECT_EQ(selection.fileName, "Chinese.lng") << ini;
        EXPECT_EQ(selection.version, "") << ini;
    }
    // The same layout with a plain name is accepted, so the refusals above are due to the names.
    Write("language.ini", "English.lng\n3.1");
    EXPECT_EQ(ReadLanguageSelection(folder).fileName, "English.lng");
}

}  // namespace
}  // namespace k42
