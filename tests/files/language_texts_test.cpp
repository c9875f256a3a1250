/*
 * Checks how language files are read for the two programs, how the menu and the first start choose
 * among them, and how language.ini records the choice. The configurator's reader looks for each
 * key from where the last one was found, so the order of the lines decides which text a key gets;
 * several tests add or drop a line and check the effect. The shipped files are checked as they
 * stand, while the remaining tests work in a temporary folder that has language.ini at its top and
 * the language files in Lang.
 */
#include "files/language_texts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/language_file.hpp"
#include "files/language_keys.hpp"
#include "files/text_encoding.hpp"
#include "support/temp_folder.hpp"
#include "updater/updater_texts.hpp"

namespace k42 {
namespace {

// These files belong to the source tree. Tests read them here or copy them to their temporary
// folder, and write only there.
const std::filesystem::path kShippedLang =
    std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir" / "Lang";

// Binary mode keeps CR LF and the bytes of any code page as they are. A file that cannot be opened
// gives an empty text, not an error.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every key of the configurator with a value, in order, then the updater's: a complete file.
std::string CompleteFile(const std::string& head = "Language=Test\nFileVersion=3.1\nFont=Arial\n") {
    std::string text = head;
    // The first two keys are the FileVersion and Font lines that head supplies, so the loop starts
    // at the third. Each value is t followed by its key, as in 2_3=t2_3, so a value tells which
    // line answered a lookup.
    const auto keys = ConfiguratorLanguageKeys();
    for (std::size_t i = 2; i < keys.size(); ++i)
        text += std::string(keys[i]) + "=t" + std::string(keys[i]) + "\n";
    for (auto key : LaterMessageKeys()) text += std::string(key) + "=t" + std::string(key) + "\n";
    return text;
}

class LanguageFiles : public testing::Test {
  protected:
    // An ofstream makes no folders, so Lang must exist before Write is used. The member folder is
    // already built when this body runs.
    LanguageFiles() { std::filesystem::create_directories(folder / "Lang"); }
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    std::string Value(const ConfiguratorLanguage& texts, std::string_view key) {
        for (const auto& [k, v] : texts.values)
            if (k == key) return v;
        // A fatal ASSERT cannot stand in a function that returns a value, so a missing key is
        // recorded here and an empty text is returned.
        ADD_FAILURE() << "no key " << key;
        return {};
    }
    test::TempFolder folder{"k42-lang"};
};

TEST(ShippedLanguageFiles, HoldEveryKeyInOrderWithAValueThenTheUpdaterKeys) {
    for (const char* name : {"English.lng", "Chinese.lng"}) {
        SCOPED_TRACE(name);
        // The lines' keys, in file order, are exactly the keys the programs ask for, in the order they ask.
        std::vector<std::string> fileKeys;
        for (const std::string& line : SplitTextLines(ReadAll(kShippedLang / name))) {
            if (line.starts_with("//")) continue;
            // The line is split at its first =, so a value may hold more of them. A blank line has
            // none and fails the test.
            const auto at = line.find('=');
            ASSERT_NE(at, std::string::npos) << line;
            ASSERT_LT(at + 1, line.size()) << "empty value: " << line;
            fileKeys.push_back(line.substr(0, at));
        }
        std::vector<std::string> wanted = {"Language", "Locale"};
        for (auto key : ConfiguratorLanguageKeys()) wanted.emplace_back(key);
        for (auto key : LaterMessageKeys()) wanted.emplace_back(key);
        for (auto key : UpdaterLanguageKeys()) wanted.emplace_back(key);
        EXPECT_EQ(fileKeys, wanted);

        // And the reader, with its substring rule, finds each of them with a value.
        const auto texts = ReadConfiguratorLanguage(kShippedLang / name);
        ASSERT_TRUE(texts);
        EXPECT_FALSE(texts->fontName.empty());
        for (const auto& [key, value] : texts->values) EXPECT_FALSE(value.empty()) << key;
    }
}

TEST(ShippedLanguageFiles, EnglishIsUtf8AndChineseIsCodePage936) {
    // English.lng is UTF-8 throughout (for its degree signs); Chinese.lng is code page 936 and names no code
    // page: its Locale line makes it GB18030.
    const std::string english = ReadAll(kShippedLang / "English.lng");
    EXPECT_TRUE(IsValidUtf8(english));
    EXPECT_NE(english.find("°C"), std::string::npos);
    const std::string chinese = ReadAll(kShippedLang / "Chinese.lng");
    // 0xD6 opens a two-byte UTF-8 sequence, but the 0xD0 after it cannot continue one.
    EXPECT_FALSE(IsValidUtf8(chinese));
    EXPECT_NE(chinese.find("Language=\xD6\xD0\xCE\xC4"), std::string::npos);  // 中文 in code page 936
    LanguageFile file;
    ASSERT_TRUE(file.Open(kShippedLang / "Chinese.lng"));
    EXPECT_EQ(file.LookupKey("Language"), "中文");
    EXPECT_EQ(file.LookupKey("1022"), "停止升级");  // CD A3 D6 B9 ... : its first half is valid UTF-8
}

TEST_F(LanguageFiles, ReflasherFindsItsKeysInTheShippedFilesAfterTheConfiguratorsKeys) {
    for (const char* name : {"English.lng", "Chinese.lng"}) {
        std::filesystem::copy_file(kShippedLang / name, folder / "Lang" / name);
        Write("language.ini", std::string(name) + "\r\n3.1");
        const UpdaterTexts texts = LoadUpdaterTexts(folder);
        for (const std::string& text : texts.texts) EXPECT_FALSE(text.empty()) << name;
    }
    // language.ini still names Chinese.lng, written in the last round of the loop.
    EXPECT_EQ(LoadUpdaterTexts(folder)[UpdaterText::WindowTitle], "固件升级");
}

TEST_F(LanguageFiles, FirstStartChoosesTheFileOfTheSystemsLocaleAndWritesLanguageIni) {
    for (const char* name : {"English.lng", "Chinese.lng"})
        std::filesystem::copy_file(kShippedLang / name, folder / "Lang" / name);
    const LanguageMenuContents menu = ReadLanguageMenu(folder);
    struct Case {
        const char* locale;
        const char* file;
    };
    // zh_TW and zh have no file of their own and take the Chinese one, whose locale is zh_CN, by
    // their language part. A language without a file, the C locale and an empty locale fall back
    // to English.
    for (const Case& c : {Case{"zh_CN", "Chinese.lng"}, Case{"zh_TW", "Chinese.lng"},
                          Case{"zh", "Chinese.lng"}, Case{"en_GB", "English.lng"},
                          Case{"de_DE", "English.lng"}, Case{"C", "English.lng"}, Case{"", "English.lng"}})
        EXPECT_EQ(LanguageFileForLocale(menu, c.locale), std::optional<std::string>(c.file)) << c.locale;

    // Written once, on the first start; Reflasher started then finds the same file and a complete set of
    // texts.
    EXPECT_TRUE(ChooseFirstStartLanguage(folder, "de_DE"));
    EXPECT_EQ(ReadAll(folder / "language.ini"), "English.lng\r\n3.1");
    const UpdaterTexts texts = LoadUpdaterTexts(folder);
    EXPECT_EQ(texts[UpdaterText::SuccessCaption], "Update done");
    EXPECT_EQ(texts[UpdaterText::SuccessText], "The firmware has been updated.");
    // language.ini exists by now, so the call leaves it alone even though a Chinese file would
    // fit.
    EXPECT_FALSE(ChooseFirstStartLanguage(folder, "zh_CN"));
    EXPECT_EQ(ReadAll(folder / "language.ini"), "English.lng\r\n3.1");

    // Without an English file a locale that no file has chooses nothing.
    std::filesystem::remove(folder / "language.ini");
    std::filesystem::remove(folder / "Lang" / "English.lng");
    // Chinese.lng is still there but is not taken as a substitute.
    EXPECT_FALSE(ChooseFirstStartLanguage(folder, "de_DE"));
    EXPECT_FALSE(std::filesystem::exists(folder / "language.ini"));
}

TEST_F(LanguageFiles, CommentLinesBetweenKeysChangeNothing) {
    std::string text;
    // The added lines hold no =, so none of them can answer a lookup.
    for (const std::string& line : SplitTextLines(CompleteFile())) text += "// a note\n" + line + "\n//\n";
    const auto texts = ReadConfiguratorLanguage(Write("Lang/a.lng", text));
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->fontName, "Arial");
    for (const auto& [key, value] : texts->values) EXPECT_EQ(value, "t" + std::string(key));
}

// "2_3" is then answered by the line of "52_3" (its text followed by "=" stands in that line), and the
// lookups after it run past the end of the file.
TEST_F(LanguageFiles, AMissingKeyEmptiesEveryLaterKey) {
    std::string text = CompleteFile();
    // The line is 9 characters long with its line break. The search cannot stop inside 52_3=t52_3,
    // where the value goes on with t5, so just the line of 2_3 is removed.
    text.erase(text.find("2_3=t2_3\n"), 9);
    const auto texts = ReadConfiguratorLanguage(Write("Lang/a.lng", text));
    ASSERT_TRUE(texts);
    EXPECT_EQ(Value(*texts, "2_2"), "t2_2");
    EXPECT_EQ(Value(*texts, "2_3"), "t52_3");
    // The reader now stands behind the line of 52_3. The line of 2_4 lies before that point, and
    // the reader does not go back.
    EXPECT_EQ(Value(*texts, "2_4"), "");
    EXPECT_EQ(Value(*texts, "1303"), "");
    EXPECT_EQ(Value(*texts, "834"), "");
}

TEST_F(LanguageFiles, AFileWithoutTheLaterMessagesStillAppliesEveryEarlierKey) {
    std::string text = CompleteFile();
    // Without a count, erase cuts from 833 to the end of the file.
    text.erase(text.find("833="));
    const auto texts = ReadConfiguratorLanguage(Write("Lang/a.lng", text));
    ASSERT_TRUE(texts);
    EXPECT_EQ(Value(*texts, "1303"), "t1303");
    EXPECT_EQ(Value(*texts, "833"), "");
}

TEST_F(LanguageFiles, OnlyTheExactFileVersionAppliesAnything) {
    // The version is compared as a whole text: 3.10 begins with 3.1 and is still refused, and so
    // is 3.1 with a trailing blank.
    for (const char* version : {"3.10", "3.1 ", "3.0", ""}) {
        SCOPED_TRACE(version);
        EXPECT_FALSE(ReadConfiguratorLanguage(
            Write("Lang/a.lng", CompleteFile(std::string("FileVersion=") + version + "\nFont=Arial\n"))));
    }
    EXPECT_FALSE(ReadConfiguratorLanguage(folder / "Lang" / "missing.lng"));
    // The CR of a CR LF line end does not count as part of the version.
    EXPECT_TRUE(
        ReadConfiguratorLanguage(Write("Lang/a.lng", CompleteFile("FileVersion=3.1\r\nFont=Arial\r\n"))));
}

TEST_F(LanguageFiles, TheUpdatersKey1001BeforeKey1AnswersForKey1AndAfterTheLastKeyIsIgnored) {
    std::string before = CompleteFile();
    // 1001= ends with 1=, so this line contains the text the lookup of key 1 searches for, and it
    // comes first.
    before.insert(before.find("1=t1\n"), "1001=Current version:\n");
    auto texts = ReadConfiguratorLanguage(Write("Lang/a.lng", before));
    ASSERT_TRUE(texts);
    EXPECT_EQ(Value(*texts, "1"), "Current version:");

    // Behind the last key the same line does no harm, because the lookups are finished before the
    // reader gets there.
    texts = ReadConfiguratorLanguage(Write("Lang/b.lng", CompleteFile() + "1001=Current version:\n"));
    ASSERT_TRUE(texts);
    EXPECT_EQ(Value(*texts, "1"), "t1");
    EXPECT_EQ(Value(*texts, "834"), "t834");
}

TEST_F(LanguageFiles, MenuListsFilesByNameWithTheMarkFromLanguageIni) {
    Write("Lang/Zulu.lng", "Language=Zulu\nLocale=zu\nFileVersion=3.1\n");
    Write("Lang/English.LNG", "Language=English\nLocale=en\n");
    Write("Lang/Blank.lng", "FileVersion=3.1\n");  // no "Language": no item
    Write("Lang/notes.txt", "Language=Notes\n");
    Write("language.ini", "Zulu.lng\r\n3.1");
    LanguageMenuContents menu = ReadLanguageMenu(folder);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].fileName, "English.LNG");
    EXPECT_EQ(menu.items[0].name, "English");
    EXPECT_EQ(menu.items[0].locale, "en");
    EXPECT_EQ(menu.items[1].name, "Zulu");
    // current counts menu items, not files: Blank.lng sorts first but has no item, so Zulu is
    // number 1.
    EXPECT_EQ(menu.current, 1u);

    // The name in language.ini matches exactly; without a match (or without language.ini) the first item.
    Write("language.ini", "zulu.lng\r\n3.1");
    EXPECT_EQ(ReadLanguageMenu(folder).current, 0u);
    // A current file without "Language" gets no item, and its mark does not fall on the next file.
    Write("language.ini", "Blank.lng\r\n3.1");
    EXPECT_EQ(ReadLanguageMenu(folder).current, 0u);
}

TEST_F(LanguageFiles, ReflasherTakesTheLocaleOfTheCurrentFile) {
    EXPECT_EQ(ReadLanguageLocale(folder), "");
    std::filesystem::copy_file(kShippedLang / "Chinese.lng", folder / "Lang" / "Chinese.lng");
    std::filesystem::copy_file(kShippedLang / "English.lng", folder / "Lang" / "English.lng");
    // Chinese.lng comes first by name and so counts as the current file.
    EXPECT_EQ(ReadLanguageLocale(folder), "zh_CN") << "without language.ini";
    Write("language.ini", "English.lng\r\n3.1");
    EXPECT_EQ(ReadLanguageLocale(folder), "en");
}

TEST_F(LanguageFiles, MenuTakesAtMostThirtyTwoFiles) {
    for (int i = 0; i < 40; ++i) {
        // The leading zero makes name order equal to number order, so the 32 files taken are L00
        // to L31.
        const std::string name = (i < 10 ? "L0" : "L") + std::to_string(i);
        Write("Lang/" + name + ".lng", "Language=" + name + "\n");
    }
    const LanguageMenuContents menu = ReadLanguageMenu(folder);
    ASSERT_EQ(menu.items.size(), kMaxLanguageFiles);
    EXPECT_EQ(menu.items.back().name, "L31");
    EXPECT_EQ(menu.items.front().locale, "");
}

TEST_F(LanguageFiles, SwitchWritesLanguageIniAsNameLineBreakVersion) {
    // The old text is longer than the new one, so a write that did not cut the file would leave
    // its tail behind.
    Write("language.ini", "Chinese.lng\r\n3.1\r\nsomething else that is longer");
    ASSERT_TRUE(WriteLanguageSelection(folder, "English.lng"));
    EXPECT_EQ(ReadAll(folder / "language.ini"), "English.lng\r\n3.1");
    EXPECT_EQ(ReadLanguageSelection(folder).fileName, "English.lng");
    // A folder that does not exist makes the write report failure.
    EXPECT_FALSE(WriteLanguageSelection(folder / "missing", "English.lng"));
}

}  // namespace
}  // namespace k42
