// The one writer every file of the programs goes through: whole or not at all, never through a planted link,
// and what a killed writer left behind is cleared at the next start.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "files/atomic_file.hpp"
#include "files/bounded_file.hpp"
#include "files/config_backup.hpp"
#include "files/language_file.hpp"
#include "files/language_texts.hpp"
#include "files/settings_files.hpp"
#include "files/working_folder.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

namespace fs = std::filesystem;

// Runs the atomic writer on real files in a temporary folder that is new for each test, because
// gtest builds the fixture afresh every time. A test prepares the folder, calls the writer
// directly or through WriteLanguageSelection and DevDat::Write, then reads the result back with
// Content. Counting the directory entries afterwards reveals a temporary file that was not cleared
// away. The last test covers the cleaning at start, which decides by name, folder and age.
class AtomicWriter : public testing::Test {
  protected:
    // A refused read leaves the bytes empty, so a missing file and an empty one both give "".
    // Compare with non-empty text to prove that something was written.
    static std::string Content(const fs::path& path) {
        const BoundedFile file = ReadBoundedFile(path, 1 << 20);
        return std::string(file.bytes.begin(), file.bytes.end());
    }
    // Writes in place with a plain ofstream, so it only sets the scene and is not the writer under
    // test. The stream is a temporary: it closes at the end of the statement, and the text is on
    // file before the next step.
    static void Put(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Counts direct children only, and a link or subfolder counts as one entry.
    std::size_t Entries(const fs::path& in) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(in), {}));
    }

    test::TempFolder folder{"k42-atomic"};
};

TEST_F(AtomicWriter, ReplacesTheFileWholeAndLeavesNothingBeside) {
    const fs::path target = folder / "Dev.dat";
    ASSERT_TRUE(WriteFileAtomically(target, "COM3\r\nCOM4")) << "a new file";
    EXPECT_EQ(Content(target), "COM3\r\nCOM4");
    // The target exists by now, so this call replaces a file where the first one created it.
    ASSERT_TRUE(WriteFileAtomically(target, std::string_view("/dev/ttyUSB0\r\n")));
    EXPECT_EQ(Content(target), "/dev/ttyUSB0\r\n");
    EXPECT_EQ(Entries(folder), 1u) << "no temporary file left";

    // The writer does not create missing parent folders. The error has to carry the full target
    // path, so that the user learns which file failed.
    const FileWriteResult missing = WriteFileAtomically(folder / "missing" / "Dev.dat", "x");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error.find((folder / "missing" / "Dev.dat").string()), std::string::npos)
        << missing.error;
}

TEST_F(AtomicWriter, ANewFileNeverReplacesWhatStandsAtItsName) {
    const fs::path target = folder / "entry-1.r8d";
    ASSERT_TRUE(WriteNewFileAtomically(target, "first"));
    // A taken name is reported apart from other failures. The missing folder below fails with
    // nameTaken false, so a caller that tries further names on nameTaken would not go on trying
    // there.
    const FileWriteResult second = WriteNewFileAtomically(target, "second");
    EXPECT_FALSE(second.ok());
    EXPECT_TRUE(second.nameTaken);
    EXPECT_EQ(Content(target), "first");
    EXPECT_EQ(Entries(folder), 1u) << "no temporary file left";
    const FileWriteResult missing = WriteNewFileAtomically(folder / "missing" / "entry-1.r8d", "x");
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(missing.nameTaken);
}

#ifndef _WIN32
TEST_F(AtomicWriter, ReplacedFileKeepsItsRights) {
    const fs::path target = folder / "language.ini";
    // The rights are set explicitly because those of a new file depend on the umask. With the
    // common umask 022 a new file gets 0644, which the check for 0640 would tell apart.
    Put(target, "Chinese.lng\r\n3.1");
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(target, "English.lng\r\n3.1"));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // st_mode also holds the file type, and the mask 0777 leaves just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// A full disk, made by the file size limit: the write fails after 100 bytes.
TEST_F(AtomicWriter, FullDiskLeavesTheOldFileAndSaysWhy) {
    const fs::path target = folder / "car.r8d";
    // Old and new content have the same length, so only the letter shows which one is there. Both
    // exceed the limit of 100 bytes.
    const std::string old(263, 'o');
    Put(target, old);
    test::FileSizeLimit full(100);
    const FileWriteResult written = WriteFileAtomically(target, std::string(263, 'n'));
    // The long name makes the text exceed 100 bytes: 200 + 4 for the name alone. An ordinary
    // selection such as "English.lng\r\n3.1" has 16 bytes and would fit under the limit.
    const FileWriteResult settings = WriteLanguageSelection(folder, std::string(200, 'E') + ".lng");
    // The limit holds for the whole process, so it is lifted before the checks, whose output may
    // itself go to a file.
    full.Lift();

    EXPECT_FALSE(written.ok());
    EXPECT_NE(written.error.find(target.string()), std::string::npos) << written.error;
    EXPECT_NE(written.error.find("large"), std::string::npos) << "the system's reason: " << written.error;
    EXPECT_EQ(Content(target), old);
    EXPECT_FALSE(settings.ok()) << "language.ini is not written half";
    EXPECT_FALSE(fs::exists(folder / "language.ini"));
    EXPECT_EQ(Entries(folder), 1u) << "no temporary file left";
}

// Links planted by someone else: at the name an earlier writer used for its temporary file, and at the
// target itself. What they point to is never written; a link at the target is replaced by the new file.
TEST_F(AtomicWriter, PlantedLinksNeverRedirectTheWrite) {
    const fs::path victim = folder / "victim.txt";
    Put(victim, "must stay");
    // Two links stand at a target name plus ".tmp", and one stands at a target itself. The three
    // writes below meet one link each, through three different entry points.
    fs::create_symlink(victim, folder / "out.r8d.tmp");
    fs::create_symlink(victim, folder / "language.ini");
    fs::create_symlink(victim, folder / "Dev.dat.tmp");

    ASSERT_TRUE(WriteFileAtomically(folder / "out.r8d", std::string(263, 'c')));
    ASSERT_TRUE(WriteLanguageSelection(folder, "English.lng"));
    const DevDat dat{"COM3", ""};
    ASSERT_TRUE(dat.Write(folder / "Dev.dat"));

    EXPECT_EQ(Content(victim), "must stay");
    EXPECT_TRUE(fs::is_symlink(folder / "out.r8d.tmp"));
    EXPECT_EQ(Content(folder / "out.r8d"), std::string(263, 'c'));
    EXPECT_FALSE(fs::is_symlink(folder / "language.ini")) << "the link is replaced, not followed";
    EXPECT_EQ(Content(folder / "language.ini"), "English.lng\r\n3.1");

    // For a new file a link counts as a taken name, unlike above, where the link at the target is
    // replaced.
    fs::create_symlink(victim, folder / "entry-1.r8d");
    EXPECT_TRUE(WriteNewFileAtomically(folder / "entry-1.r8d", "new").nameTaken);
    EXPECT_EQ(Content(victim), "must stay");
}

// A FIFO in place of language.ini: writing it neither waits for a reader nor fails.
TEST_F(AtomicWriter, FifoAtTheTargetIsReplacedWithoutWaiting) {
    const fs::path target = folder / "language.ini";
    // Opening a FIFO for writing normally blocks until a reader opens it, so a writer that opened
    // the target directly would hang this test.
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    ASSERT_TRUE(WriteLanguageSelection(folder, "English.lng"));
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(ReadLanguageSelection(folder).fileName, "English.lng");
}
#endif

TEST_F(AtomicWriter, LeftoversOfAKilledWriterAreRemovedAtTheNextStart) {
    const fs::path backups = BackupFolder(folder);
    fs::create_directories(backups);
    fs::create_directories(folder / "Lang");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The first three names end in ".k42tmp-" and 16 hex digits, one each in the working folder,
    // Lang and the backup folder. The fourth has the plain ".tmp" ending, which counts as a
    // leftover only in the backup folder.
    const std::vector<fs::path> leftovers = {
        folder / "language.ini.k42tmp-0123456789abcdef", folder / "Lang" / ".shipped.k42tmp-fedcba9876543210",
        backups / "ecu-2026-12-15_10-20-33-fw3.1A.r8d.k42tmp-00000000000000ff",
        backups / "ecu-2026-12-15_10-20-33-fw3.1A.r8d.tmp"};
    for (const fs::path& leftover : leftovers) {
        Put(leftover, "half");
        // Writing sets the modification time to now, so the file is aged after Put.
        fs::last_write_time(leftover, old);
    }
    // What is not the writer's, or may be in use right now, stays.
    const std::vector<fs::path> kept = {folder / "notes.k42tmp-mine",                // not the writer's name
                                        folder / "Dev.dat.k42tmp-0123456789abcdee",  // written a moment ago
                                        backups / "ecu-2026-12-15_10-20-33-fw3.1A.r8d",  // a backup
                                        folder / "ConfigData" / "car.r8d.tmp"};  // not in the backup folder
    for (const fs::path& file : kept) Put(file, "keep");
    // kept[1] is left out: its name fits the writer's pattern, and only its fresh time keeps it.
    // The other three are aged, so that their name or folder must be what saves them.
    for (const fs::path& file : {kept[0], kept[2], kept[3]}) fs::last_write_time(file, old);
    fs::create_directories(folder / "sub.k42tmp-0123456789abcdef");
    const fs::path victim = folder / "victim.txt";
    Put(victim, "must stay");
#ifndef _WIN32
    fs::create_symlink(victim, folder / "Config.ini.k42tmp-0123456789abcdef");
#endif

    // The result counts removed files only, here 4.
    EXPECT_EQ(RemoveWriterLeftoversOfWorkingFolder(folder), leftovers.size());
    for (const fs::path& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
    for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::is_directory(folder / "sub.k42tmp-0123456789abcdef"));
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(folder / "Config.ini.k42tmp-0123456789abcdef"));
#endif
    EXPECT_EQ(Content(victim), "must stay");
}

}  // namespace
}  // namespace k42
