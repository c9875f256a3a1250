// The main window's keyboard: access keys of the File popup, the shortcuts, and the manual in the language
// the program speaks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/cr8_dlg.hpp"
#include "app/live_panel.hpp"
#include "app/manual_page.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/main_window_rig.hpp"
#include "support/qt_application.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

const std::filesystem::path kShippedLang =
    std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir" / "Lang";

TEST(ManualPage, OpensThePageOfTheLanguageSpokenOrTheOtherOrTheFolder) {
    struct Case {
        std::vector<const char*> pages;  // which language folders hold an index.html
        const char* locale;
        const char* expected;  // below Docs
    };
    const Case cases[] = {
        {{"en", "zh"}, "en", "en/index.html"},
        {{"en", "zh"}, "zh_CN", "zh/index.html"},
        {{"en", "zh"}, "", "zh/index.html"},
        {{"en", "zh"}, "de_DE", "en/index.html"},
        {{"en"}, "zh_CN", "en/index.html"},
        {{"zh"}, "en", "zh/index.html"},
        {{}, "en", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " -> " + c.expected);
        TempFolder folder("k42-manual");
        for (const char* language : c.pages)
            folder.Write(std::filesystem::path("Docs") / language / "index.html", "<html/>");
        std::filesystem::create_directories(folder.path() / "Docs");
        const std::filesystem::path expected =
            *c.expected ? folder.path() / "Docs" / c.expected : folder.path() / "Docs";
        EXPECT_EQ(app::ManualPage(folder.path(), c.locale), expected);
    }
}

class MenuKeys : public testing::TestWithParam<const char*>, protected MainWindowRig {
  protected:
    void Open(const TempFolder& folder) { OpenWindow(folder.path()); }
    void TearDown() override { window.reset(); }
};

// In each language (and with the built-in texts), every item of the File popup has an access key of its
// own, the file commands their shortcuts, and the manual (F1) opens in the language shown.
TEST_P(MenuKeys, FileItemsHaveTheirOwnAccessKeysAndTheManualOpensInTheLanguageShown) {
    TestApplication();
    const std::string language = GetParam();
    TempFolder folder("k42-menu-keys-" + (language.empty() ? std::string("built-in") : language));
    for (const char* page : {"en", "zh"})
        folder.Write(std::filesystem::path("Docs") / page / "index.html", "<html/>");
    if (!language.empty()) {
        std::filesystem::create_directories(folder.path() / "Lang");
        for (const char* name : {"English.lng", "Chinese.lng"})
            std::filesystem::copy_file(kShippedLang / name, folder.path() / "Lang" / name);
        folder.Write("language.ini", language + "\r\n3.1");
    }
    Open(folder);
    const app::MainMenu& menu = window->mainMenu();

    std::set<QChar> keys;
    for (QAction* item : menu.file->actions()) {
        if (item->isSeparator()) continue;
        const QString text = item->text();
        const auto at = text.indexOf(QLatin1Char('&'));
        ASSERT_GE(at, 0) << text.toStdString();
        ASSERT_LT(at + 1, text.size()) << text.toStdString();
        EXPECT_TRUE(keys.insert(text.at(at + 1).toUpper()).second)
            << "key used twice: " << text.toStdString();
    }
    // In English no command of the popups is left in the built-in Chinese.
    if (language == "English.lng") {
        for (QMenu* popup : {menu.file, menu.advanced, menu.help})
            for (QAction* item : popup ? popup->actions() : QList<QAction*>{})
                for (const QChar c : item->text())
                    EXPECT_LT(c.unicode(), 0x2E80) << "untranslated: " << item->text().toStdString();
    }
    EXPECT_EQ(menu.action(app::command::kOpen)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(menu.action(app::command::kSave)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(menu.action(app::command::kManual)->shortcut(), QKeySequence(Qt::Key_F1));

    // The lamps' tooltips come from the language file too.
    const QString gasLampTip = window->livePanel().findChild<QLabel*>(QStringLiteral("1049"))->toolTip();
    EXPECT_EQ(gasLampTip, language == "English.lng"
                              ? QStringLiteral("Gas (status bit 0x20): lit while the engine runs on gas")
                              : QStringLiteral("燃气（状态位 0x20）：发动机使用燃气时点亮"));

    menu.action(app::command::kManual)->trigger();
    ASSERT_EQ(openedFolders.size(), 1u);
    const char* page = language == "English.lng" ? "en" : "zh";
    EXPECT_EQ(openedFolders[0], folder.path() / "Docs" / page / "index.html");
}

INSTANTIATE_TEST_SUITE_P(Languages, MenuKeys, testing::Values("", "English.lng", "Chinese.lng"));

}  // namespace
}  // namespace k42::test
