/*
 * Checks how translated texts are found in a language file and when the updater falls back to its
 * built-in ones. LanguageFile reads forward through the lines, so the order of keys in a file
 * decides what is found. LoadUpdaterTexts builds on that: language.ini names a file and a version,
 * and the texts are taken only if that file states the same version. Each test writes its own
 * files into a fresh folder before it loads them.
 */
#include "files/language_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.hpp"
#include "updater/updater_texts.hpp"

namespace k42 {
namespace {

// A working directory of its own with a Lang folder.
class LanguageFolder : public testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directories(dir_ / "Lang"); }

    void Write(const std::filesystem::path& relative, const std::string& content) {
        std::ofstream(dir_ / relative, std::ios::binary) << content;
    }

    test::TempFolder dir_{"k42-lang"};
};

TEST_F(LanguageFolder, LookupRunsForwardOnlySkipsCommentsAndMatchesKeyAnywhereInTheLine) {
    Write("Lang/a.lng",
          "Language=English\r\n//1=commented out\n  1=File\nx 1_1=Search\n2=Edit=more\n3=Three\n");
    LanguageFile file;
    ASSERT_TRUE(file.Open(dir_ / "Lang/a.lng"));
    EXPECT_EQ(file.LookupKey("Language"), "English");
    EXPECT_EQ(file.LookupKey("1"), "File");
    // The key is found although "x " stands before it. Each lookup goes on after the line that
    // answered the previous one, so asking for 3 next uses up the line of key 2.
    EXPECT_EQ(file.LookupKey("1_1"), "Search");
    EXPECT_EQ(file.LookupKey("3"), "Three") << "skips the line of key 2";
    EXPECT_EQ(file.LookupKey("2"), "") << "never goes back";
    EXPECT_EQ(file.LookupKey("3"), "") << "the end of the file stays the end";
}

TEST_F(LanguageFolder, ALaterKeysLineStandingFirstAnswersForAnEarlierKey) {
    // The search for "1=" also matches the end of "1001=", so the first line answers for key 1
    // before its own line is reached.
    Write("Lang/a.lng", "1001=Current\n1=File\n");
    LanguageFile file;
    ASSERT_TRUE(file.Open(dir_ / "Lang/a.lng"));
    EXPECT_EQ(file.LookupKey("1"), "Current");
}

TEST_F(LanguageFolder, MissingFileAndMissingLanguageIni) {
    LanguageFile file;
    EXPECT_FALSE(file.Open(dir_ / "Lang/none.lng"));
    EXPECT_EQ(file.LookupKey("1"), "");
    const LanguageSelection selection = ReadLanguageSelection(dir_);
    EXPECT_EQ(selection.fileName, "Chinese.lng");
    EXPECT_EQ(selection.version, "");
}

TEST_F(LanguageFolder, UpdaterTextsComeFromTheFileWhoseVersionMatchesLanguageIni) {
    Write("language.ini", "English.lng\r\n3.1");
    Write(
        "Lang/English.lng",
        "Language=English\nFileVersion=3.1\n1=File\n1303=x\n1000=Firmware update\n1001=Current:\n1002=New:\n"
        "1003=Progress:\n1004=Choose\n1005=Update\n1006=Exit\n1007=Done\n1008=Updated.\n1009=Error\n"
        "1010=Update failed.\n");
    const UpdaterTexts texts = LoadUpdaterTexts(dir_);
    EXPECT_EQ(texts[UpdaterText::WindowTitle], "Firmware update");
    EXPECT_EQ(texts[UpdaterText::ExitButton], "Exit");
    EXPECT_EQ(texts[UpdaterText::SuccessText], "Updated.");
    EXPECT_EQ(texts[UpdaterText::FailureText], "Update failed.");
}

TEST_F(LanguageFolder, UpdaterKeyOutOfOrderSetsTheTitleAndEveryLaterTextKeepsItsBuiltInText) {
    Write("language.ini", "English.lng\n3.1\n");
    Write("Lang/English.lng",
          "FileVersion=3.1\n1001=Current:\n1000=Firmware update\n1002=New:\n1010=Failed\n");
    // The search for 1000 passes the line of 1001. The search for 1001 then runs to the end of the
    // file, so 1002 and 1010 are not found either, although their lines stand after the title.
    const UpdaterTexts texts = LoadUpdaterTexts(dir_);
    EXPECT_EQ(texts[UpdaterText::WindowTitle], "Firmware update");
    for (std::size_t i = 1; i < kUpdaterTextCount; ++i)
        EXPECT_EQ(texts.texts[i], UpdaterTexts::Defaults().texts[i])
            << "key " << 1000 + i << " keeps its text";
}

TEST_F(LanguageFolder, RefusalAndStopTextsComeFromTheKeysAfter1010AndAMissingOneKeepsItsBuiltInText) {
    Write("language.ini", "English.lng\n3.1\n");
    std::string file = "FileVersion=3.1\n";
    for (int key = 1000; key <= 1010; ++key) file += std::to_string(key) + "=x\n";
    // Key 1012 is present but empty, and LookupKey returns an empty text for a missing key as
    // well, so both cases keep the built-in text. The keys after 1012 are still found, because its
    // line was matched and the search did not run to the end.
    file +=
        "1011=Too large.\n1012=\n1013=a\n1014=b\n1015=c\n1016=d\n1017=e\n1018=f\n1019=Does not match.\n"
        "1020=g\n1021=h\n1022=Stop\n1023=Continue\n";
    Write("Lang/English.lng", file);
    const UpdaterTexts texts = LoadUpdaterTexts(dir_);
    EXPECT_EQ(texts[RefusalText(FirmwareRefusal::TooLarge)], "Too large.");
    EXPECT_EQ(texts[RefusalText(FirmwareRefusal::ContentMismatch)], "Does not match.");
    EXPECT_EQ(texts[UpdaterText::StopButton], "Stop");
    EXPECT_EQ(texts[UpdaterText::ContinueButton], "Continue");
    EXPECT_EQ(texts[RefusalText(FirmwareRefusal::Unreadable)],
              UpdaterTexts::Defaults()[RefusalText(FirmwareRefusal::Unreadable)]);
    EXPECT_EQ(texts[UpdaterText::StoppedText], UpdaterTexts::Defaults()[UpdaterText::StoppedText]);
    EXPECT_EQ(RefusalText(FirmwareRefusal::ContentMismatch), UpdaterText::RefusedContentMismatch);
}

TEST_F(LanguageFolder, TheSlowAdapterTextComesFromTheConfiguratorsKeyBeforeOrAfterTheNumberedKeys) {
    Write("language.ini", "English.lng\n3.1\n");
    // A single forward pass with a fixed order of keys would miss one of the two texts in one of
    // these files, so both orders are tried.
    for (const char* file : {"FileVersion=3.1\nSlowAdapterText=Slow %d ms\n1000=Firmware update\n",
                             "FileVersion=3.1\n1000=Firmware update\nSlowAdapterText=Slow %d ms\n"}) {
        Write("Lang/English.lng", file);
        const UpdaterTexts texts = LoadUpdaterTexts(dir_);
        EXPECT_EQ(texts.slowAdapter, "Slow %d ms") << file;
        EXPECT_EQ(texts[UpdaterText::WindowTitle], "Firmware update") << file;
    }
}

TEST_F(LanguageFolder, VersionMismatchOrNoFileKeepsTheDialogsOwnTexts) {
    Write("Lang/English.lng", "FileVersion=3.1\n1000=Firmware update\n");
    // The version has to match as exact text: "3.10" and "3.1 " with a trailing space both differ
    // from "3.1". The third entry gives no version, and the fourth names a file that does not
    // exist.
    for (const char* ini : {"English.lng\n3.10", "English.lng\n3.1 ", "English.lng", "Other.lng\n3.1"}) {
        Write("language.ini", ini);
        const UpdaterTexts texts = LoadUpdaterTexts(dir_);
        EXPECT_EQ(texts.texts, UpdaterTexts::Defaults().texts) << ini;
    }
    EXPECT_EQ(UpdaterTexts::Defaults()[UpdaterText::WindowTitle], "固件升级");
    // No message box is ever empty, with or without a language file.
    for (const std::string& text : UpdaterTexts::Defaults().texts) EXPECT_FALSE(text.empty());
}

}  // namespace
}  // namespace k42
