// K42's file dialogs in the language of the shipped language files: their type lists from the file, and
// their lists' dates in the file's locale, whatever the system's locale.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/cr8_dlg.hpp"
#include "look/file_choice.hpp"
#include "scope/dialog_scope.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/file_dialog_probe.hpp"
#include "support/main_window_rig.hpp"
#include "support/qt_application.hpp"

namespace k42::test {
namespace {

// One run of the suite: the language file to select, and the locale and type names expected to
// follow from it. The names stand without their patterns; the test appends those, so "PNG
// pictures" becomes "PNG pictures (*.png)".
struct Language {
    const char* file;
    const char* locale;
    QString configFiles;
    QString recordings;
    QString pictures;
    QString allFiles;
};

// The folder name carries the process id, so test processes running side by side do not share or
// delete each other's files.
class FileDialogLanguage : public testing::TestWithParam<Language>, protected MainWindowRig {
  protected:
    // Everything the window reads has to be on disk before ShowWindow, which comes last. Clearing
    // the folder first removes what an aborted process with the same id may have left behind.
    void SetUp() override {
        TestApplication();
        folder = std::filesystem::temp_directory_path() / ("k42-file-dialogs-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Lang");
        std::filesystem::create_directories(folder / "ConfigData" / "Recordings");
        const auto shipped = std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir" / "Lang";
        for (const char* name : {"English.lng", "Chinese.lng"})
            std::filesystem::copy_file(shipped / name, folder / "Lang" / name);
        // Binary mode keeps the \r\n as written on any platform. The file has to exist before the
        // window starts, as it selects the language under test.
        std::ofstream(folder / "language.ini", std::ios::binary) << GetParam().file << "\r\n3.1";
        // One dated file of each offered type where each dialog starts.
        for (const char* file :
             {"ConfigData/car.r8d", "ConfigData/Recordings/drive.csv", "ConfigData/Recordings/drive.png"})
            std::ofstream(folder / file) << "x";
        ShowWindow(folder);
    }
    void TearDown() override {
        // The window goes first, so nothing of it still uses the folder while that is being
        // deleted.
        window.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
};

TEST_P(FileDialogLanguage, EveryDialogOffersItsTypesInTheLanguageAndWritesDatesInItsLocale) {
    const Language& language = GetParam();
    // With no ECU on any port the no-ECU warning comes up over an open file dialog: it is closed as a fitter
    // would, so it cannot hold the test.
    QTimer answerer;
    // The timer's slot also runs inside the event loop of an open dialog, which is what lets it
    // close a box while the test itself is waiting in there.
    QObject::connect(&answerer, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->done(0);
    });
    answerer.start(20);
    window->OnScope();
    QWidget* scope = window->scopeDialog();
    ASSERT_NE(scope, nullptr);
    struct Case {
        const char* dialog;
        std::function<void()> open;
        QStringList filters;
    };
    // The openers capture by reference and run inside this test body, while the window, the folder
    // and the scope dialog are still alive. The two scope dialogs are reached by clicking the real
    // buttons, found by object name.
    const Case cases[] = {
        {"configuration files",
         [&] {
             look::ChooseFile(window.get(), folder / "ConfigData", window->configFileFilters(),
                              look::FileChoiceMode::Open);
         },
         {language.configFiles + " (*.r8d)"}},
        {"oscilloscope recording",
         [&] { scope->findChild<QPushButton*>("open")->click(); },
         {language.recordings + " (*.csv)", language.allFiles + " (*)"}},
        {"oscilloscope picture",
         [&] { scope->findChild<QPushButton*>("export")->click(); },
         {language.pictures + " (*.png)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        const ShownFileDialog shown = WhileFileDialogOpen(c.open);
        ASSERT_TRUE(shown.seen);
        EXPECT_FALSE(shown.native) << "a desktop's dialog would follow the desktop's language";
        // Joining makes number and order of the filters count too: the English recording dialog
        // has to give exactly "Live value recordings (*.csv);;All files (*)".
        EXPECT_EQ(shown.filters.join(";;").toStdString(), c.filters.join(";;").toStdString());
        // Both sides go through QLocale, because it completes a bare language: "en" reports itself
        // with a territory, such as "en_US".
        EXPECT_EQ(shown.locale.name(), QLocale(language.locale).name());
        // Without this check, two empty dates would pass the comparison that follows.
        EXPECT_FALSE(shown.shownDate.isEmpty());
        EXPECT_EQ(shown.shownDate.toStdString(), shown.localeDate.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, FileDialogLanguage,
                         testing::Values(Language{"English.lng", "en", "K42 configuration files",
                                                  "Live value recordings", "PNG pictures", "All files"},
                                         Language{"Chinese.lng", "zh_CN", QStringLiteral("K42配置文件"),
                                                  QStringLiteral("实时数据录制"), QStringLiteral("PNG图片"),
                                                  QStringLiteral("所有文件")}),
                         [](const testing::TestParamInfo<Language>& info) {
                             // Test names may hold letters, digits and underscores, so "zh_CN" can
                             // serve as one while "Chinese.lng" with its dot cannot.
                             return std::string(info.param.locale);
                         });

}  // namespace
}  // namespace k42::test
