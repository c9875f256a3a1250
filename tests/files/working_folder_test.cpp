/*
 * Checks how the program picks its working folder, fills it from the installed data and brings it
 * up to date later, using real files in a temporary folder. The fixture lays out a small
 * installation under share and names a per-user folder that does not exist yet. Tests then call
 * the choice or the preparation and look at what ended up on disk. Several tests prepare the same
 * folder more than once, so the files left by one call are the starting point of the next, and the
 * order of the calls matters.
 */
#include "files/working_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "files/installer_code.hpp"
#include "files/settings_files.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_folder.hpp"

namespace k42 {
namespace {

namespace fs = std::filesystem;

class WorkingFolder : public testing::Test {
  protected:
    // Writes five shipped files, the count that the first-start test expects, so a file added here
    // changes that number. The per-user folder is only named, because creating it is the job of
    // the code under test.
    WorkingFolder() {
        shipped = root / "share";
        folder = root / "user" / "K42";
        Write(shipped / "Lang/English.lng", "Language=English\r\n");
        Write(shipped / "Lang/Chinese.lng", "Language=Chinese\r\n");
        Write(shipped / "Config.ini", "# template\r\n");
        Write(shipped / "Docs/index.html", "<html></html>");
        Write(shipped / "Firmware/README.txt", "firmware files go here");
    }
    // An output stream does not create missing folders, so the parents are made first. Binary mode
    // keeps each \r\n as given on every platform, and the temporary stream closes at the end of
    // the statement, so the text is on disk before the next step reads it.
    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so a match with non-empty text also
    // proves that the file exists.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Has to stay declared before root: members are initialised in declaration order, and root
    // takes its path from home.
    test::TempFolder home{"k42-workdir"};
    fs::path root = home.path(), shipped, folder;
};

TEST_F(WorkingFolder, StartedInAFolderThatHoldsAWorkingFolderFileItIsUsedAsItStands) {
    // A home folder with a Docs folder of its own is no working folder.
    fs::create_directories(root / "home/Docs");
    EXPECT_FALSE(IsWorkingFolder(root / "home"));
    // Any one of the four names is enough by itself. Each round checks the folder while it is
    // empty, when it must be refused, and again once that single entry exists.
    for (const char* name : {"Dev.dat", "Lang", "Config.ini", "Firmware"}) {
        const fs::path current = root / (std::string("cwd-") + name);
        fs::create_directories(current);
        EXPECT_FALSE(IsWorkingFolder(current)) << name;
        EXPECT_EQ(ChooseWorkingFolder(std::nullopt, current, folder).source, WorkingFolderSource::PerUser);
        if (std::string(name) == "Dev.dat" || std::string(name) == "Config.ini")
            Write(current / name, "");
        else
            fs::create_directories(current / name);
        const WorkingFolderChoice choice = ChooseWorkingFolder(std::nullopt, current, folder);
        EXPECT_EQ(choice.folder, current) << name;
        // False marks a folder that is used without being filled; the folder given by the option
        // expects true in the next test.
        EXPECT_FALSE(choice.prepare());
    }
}

TEST_F(WorkingFolder, WorkdirOptionWinsOverTheCurrentFolder) {
    // Dev.dat makes the current folder acceptable too, so the option can win only by precedence.
    Write(root / "cwd/Dev.dat", "");
    const WorkingFolderChoice choice = ChooseWorkingFolder(root / "chosen", root / "cwd", folder);
    EXPECT_EQ(choice.folder, root / "chosen");
    EXPECT_TRUE(choice.prepare());
}

TEST_F(WorkingFolder, WorkdirOptionIsTakenOutOfTheArguments) {
    // The expected results: folder is the value taken, rest is what must remain in its order, and
    // error says only whether there is a message, not what it reads.
    struct Case {
        std::vector<std::string> arguments;
        std::optional<fs::path> folder;
        std::vector<std::string> rest;
        bool error;
    };
    // The value may follow as the next argument or after an equals sign, at any position. With a
    // missing or empty value there is an error and no folder, but the option is still removed:
    // "probe", "--workdir" leaves just "probe".
    const std::vector<Case> cases = {
        {{"--port", "/dev/ttyUSB0", "probe"}, std::nullopt, {"--port", "/dev/ttyUSB0", "probe"}, false},
        {{"--workdir", "/tmp/w", "probe"}, fs::path("/tmp/w"), {"probe"}, false},
        {{"/dev/ttyS0", "--workdir=/tmp/w", "K42_3.1A.fwg"},
         fs::path("/tmp/w"),
         {"/dev/ttyS0", "K42_3.1A.fwg"},
         false},
        {{"probe", "--workdir"}, std::nullopt, {"probe"}, true},
        {{"--workdir=", "probe"}, std::nullopt, {"probe"}, true},
    };
    for (const Case& c : cases) {
        // The option is removed from the vector in place, so a copy is passed and the case keeps
        // its full list for the failure message.
        std::vector<std::string> arguments = c.arguments;
        const WorkdirOption option = TakeWorkdirOption(arguments);
        EXPECT_EQ(option.folder, c.folder) << c.arguments.front();
        EXPECT_EQ(arguments, c.rest);
        EXPECT_EQ(!option.error.empty(), c.error);
    }
}

TEST_F(WorkingFolder, FirstStartCreatesTheFolderFromTheInstalledData) {
    const PreparedWorkingFolder prepared = PrepareWorkingFolder(folder, shipped);
    ASSERT_TRUE(prepared.ok) << prepared.error;
    EXPECT_TRUE(prepared.warnings.empty());
    // Two language files, Config.ini, the manual page and the firmware note; the folders made for
    // them are not counted.
    EXPECT_EQ(prepared.copied.size(), 5u);
    EXPECT_EQ(Read(folder / "Lang/English.lng"), "Language=English\r\n");
    EXPECT_EQ(Read(folder / "Docs/index.html"), "<html></html>");
    EXPECT_TRUE(fs::is_regular_file(folder / "Firmware/README.txt"));
    EXPECT_TRUE(IsWorkingFolder(folder));
    // A second start finds everything in place and copies nothing.
    EXPECT_TRUE(PrepareWorkingFolder(folder, shipped).copied.empty());
}

TEST_F(WorkingFolder, AnUpdateNeverOverwritesTheFittersFilesButReplacesLanguageFilesKeepingTheOldOnes) {
    ASSERT_TRUE(PrepareWorkingFolder(folder, shipped).ok);
    Write(folder / "Config.ini", "INJ_ADD=1\r\n");
    Write(folder / "Docs/index.html", "my notes");
    Write(folder / "Lang/Chinese.lng", "Language=Chinese\r\nedited by the fitter\r\n");
    // The same installation again: the edited language file stays, since the program ships nothing new.
    PreparedWorkingFolder again = PrepareWorkingFolder(folder, shipped);
    EXPECT_TRUE(again.copied.empty());
    EXPECT_EQ(Read(folder / "Lang/Chinese.lng"), "Language=Chinese\r\nedited by the fitter\r\n");

    // An update that ships new language files and a new manual page.
    Write(shipped / "Lang/English.lng", "Language=English\r\nnew key\r\n");
    Write(shipped / "Lang/Chinese.lng", "Language=Chinese\r\nnew key\r\n");
    Write(shipped / "Config.ini", "# new template\r\n");
    Write(shipped / "Docs/index.html", "<html>new</html>");
    // A name the working folder does not have yet, so it is added although existing files other
    // than language files stay as they are.
    Write(shipped / "Ecod.dat", "P0100 text");
    const PreparedWorkingFolder update = PrepareWorkingFolder(folder, shipped);
    EXPECT_EQ(Read(folder / "Config.ini"), "INJ_ADD=1\r\n");
    EXPECT_EQ(Read(folder / "Docs/index.html"), "my notes");
    EXPECT_EQ(Read(folder / "Ecod.dat"), "P0100 text");
    EXPECT_EQ(Read(folder / "Lang/English.lng"), "Language=English\r\nnew key\r\n");
    EXPECT_EQ(Read(folder / "Lang/Chinese.lng"), "Language=Chinese\r\nnew key\r\n");
    // The old copies hold what stood in the working folder, not what was shipped before, so the
    // edit in Chinese.lng survives in its copy.
    EXPECT_EQ(Read(folder / "Lang/English.lng.old"), "Language=English\r\n");
    EXPECT_EQ(Read(folder / "Lang/Chinese.lng.old"), "Language=Chinese\r\nedited by the fitter\r\n");
    EXPECT_EQ(update.keptAside.size(), 2u);

    // A further update keeps the earlier old copies too.
    Write(shipped / "Lang/English.lng", "Language=English\r\nnewer\r\n");
    PrepareWorkingFolder(folder, shipped);
    EXPECT_EQ(Read(folder / "Lang/English.lng.old"), "Language=English\r\n");
    // The name ending in .old is already taken, so this copy gets .old2 and the first one keeps
    // its text.
    EXPECT_EQ(Read(folder / "Lang/English.lng.old2"), "Language=English\r\nnew key\r\n");
}

TEST_F(WorkingFolder, AFolderWithoutARecordTakesTheShippedLanguageFilesAndKeepsDifferingOnes) {
    // Both files exist before the first preparation, so only their content can decide: English.lng
    // equals the shipped file and needs no copy, while Chinese.lng differs and is kept aside.
    Write(folder / "Lang/English.lng", "Language=English\r\n");
    Write(folder / "Lang/Chinese.lng", "an older Chinese file");
    const PreparedWorkingFolder prepared = PrepareWorkingFolder(folder, shipped);
    EXPECT_EQ(prepared.keptAside, std::vector<fs::path>{fs::path("Lang/Chinese.lng.old")});
    EXPECT_FALSE(fs::exists(folder / "Lang/English.lng.old"));
    EXPECT_EQ(Read(folder / "Lang/Chinese.lng"), "Language=Chinese\r\n");
}

TEST_F(WorkingFolder, AFolderThatCannotBeCreatedIsReportedAndNoInstalledDataOnlyCreatesIt) {
    // A regular file in the place of a parent folder makes the creation fail whatever rights the
    // user has.
    Write(root / "file", "");
    const PreparedWorkingFolder blocked = PrepareWorkingFolder(root / "file" / "K42", shipped);
    EXPECT_FALSE(blocked.ok);
    EXPECT_NE(blocked.error.find("cannot be created"), std::string::npos);

    const PreparedWorkingFolder bare = PrepareWorkingFolder(folder, root / "no-such-share");
    EXPECT_TRUE(bare.ok);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(bare.copied.empty());
}

// A full disk, made by the file size limit, cuts the first start short: nothing is left half copied (a file
// that is there is never replaced, so a half copy would stay for good), and the next start completes it.
#ifndef _WIN32
TEST_F(WorkingFolder, CopyCutShortLeavesNoHalfFileAndTheNextStartCompletesIt) {
    // Its 300 bytes exceed the limit of 100, while the fixture's own files are all shorter than
    // that.
    Write(shipped / "Ecod.dat", std::string(300, 'E'));
    test::FileSizeLimit full(100);
    const PreparedWorkingFolder cut = PrepareWorkingFolder(folder, shipped);
    full.Lift();
    // A file that cannot be copied gives a warning and leaves ok true; only a folder that cannot
    // be created is a failure.
    EXPECT_TRUE(cut.ok);
    EXPECT_FALSE(fs::exists(folder / "Ecod.dat"));
    ASSERT_FALSE(cut.warnings.empty());
    EXPECT_NE(cut.warnings.front().find("Ecod.dat"), std::string::npos) << cut.warnings.front();

    const PreparedWorkingFolder next = PrepareWorkingFolder(folder, shipped);
    EXPECT_TRUE(next.warnings.empty());
    EXPECT_EQ(Read(folder / "Ecod.dat"), std::string(300, 'E'));
}
#endif

TEST_F(WorkingFolder, TheInstalledConfigIniTemplateSwitchesNothingOn) {
    // Taken from the source tree, not from the fixture, so the test covers the template itself.
    const fs::path shippedTemplate = fs::path(K42_SOURCE_DIR) / "packaging/workdir/Config.ini";
    ASSERT_TRUE(fs::is_regular_file(shippedTemplate));
    const FeatureFlags flags = FeatureFlags::Read(shippedTemplate);
    // Joined with or, so a single flag switched on fails the check. A flag added to FeatureFlags
    // is covered only once it is listed here.
    EXPECT_FALSE(flags.injAdd || flags.factCode || flags.injWarm || flags.accEnrich || flags.mapFix);
    EXPECT_FALSE(ReadFactoryCode(shippedTemplate).has_value());
}

}  // namespace
}  // namespace k42
