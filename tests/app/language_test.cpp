// The language files applied to the real main window on the offscreen platform: every target filled from
// the shipped files, Qt's own button texts, and the switch while connected.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cr8_dlg.hpp"
#include "app/dialog_about.hpp"
#include "app/live_panel.hpp"
#include "app/main_menu.hpp"
#include "app/obd_session.hpp"
#include "app/port_menu.hpp"
#include "pages/dialog_fix.hpp"
#include "pages/dialog_map.hpp"
#include "sim/ecu_simulator.hpp"
#include "sim/simulated_port_bus.hpp"
#include "support/main_window_rig.hpp"
#include "support/message_box_hook.hpp"
#include "support/qt_application.hpp"
#include "support/temp_folder.hpp"

namespace k42::test {
namespace {

const std::filesystem::path kShippedLang =
    std::filesystem::path(K42_SOURCE_DIR) / "demo" / "workdir" / "Lang";

// The constructor lays out the shipped files but opens no window, so a test can first write
// language.ini, remove files or add a device, and then call Open. Time is simulated, which keeps
// the waits of the connected test from costing real seconds.
class Languages : public testing::Test, protected MainWindowRig {
  protected:
    Languages() : MainWindowRig(RigTime::Simulated) {
        std::filesystem::create_directories(folder / "Lang");
        for (const char* name : {"English.lng", "Chinese.lng"})
            std::filesystem::copy_file(kShippedLang / name, folder / "Lang" / name);
    }
    // The window belongs to the rig, whose part is destroyed after this class's members. Resetting
    // it here ends it while the folder and the simulated ECU still exist.
    ~Languages() override { window.reset(); }
    void Open() { ShowWindow(folder); }
    // Writes the text byte for byte; binary mode leaves the \r\n of language.ini alone. It
    // replaces a file of the same name, which the tests that loop over both languages rely on.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // Returns the bytes unchanged, so a comparison also covers line ends. A file that cannot be
    // opened gives an empty string, which fails the comparisons made with it.
    std::string Read(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    QWidget* Page(int index) { return window->tabs().widget(index); }
    // Builds a fresh box on each call because a standard button gets its text when it is created;
    // a box kept from before a switch would not prove anything about the new language. The box is
    // never shown, so nothing blocks.
    QString YesButtonText() {
        QMessageBox box(QMessageBox::Information, "c", "t", QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::Yes)->text();
    }
    // Searches the menu by the shown text, which is the language's own name and stays the same in
    // either language. Callers use the result without a check, so the name has to be one that the
    // menu lists.
    QAction* LanguageItem(const QString& name) {
        for (QAction* item : window->mainMenu().language->actions())
            if (item->text() == name) return item;
        return nullptr;
    }

    // Every target of the language file holds a text.
    void ExpectNoTargetEmpty() {
        // Emptiness is all that is checked here, which lets one helper serve both languages; the
        // tests compare a few exact texts themselves. The expectations carry an id, page or index
        // where they can, to lead to the missing entry.
        const app::MainMenu& menu = window->mainMenu();
        for (QMenu* popup : {menu.port, menu.file, menu.language, menu.advanced, menu.help})
            EXPECT_FALSE(popup->menuAction()->text().isEmpty());
        for (const auto& [id, action] : menu.actions) EXPECT_FALSE(action->text().isEmpty()) << id;
        EXPECT_FALSE(window->portMenu().autoSearchAction()->text().isEmpty());
        EXPECT_FALSE(window->portMenu().disconnectAction()->text().isEmpty());
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(window->tabs().tabText(i).isEmpty()) << i;

        for (int page = 0; page < 4; ++page) {
            for (QLabel* label : Page(page)->findChildren<QLabel*>()) {
                // The MAP marker is a coloured square; the parameter page's warning box gets its text when
                // shown.
                if (label->objectName() == "1040" || label->objectName().startsWith("qt_")) continue;
                EXPECT_FALSE(label->text().isEmpty())
                    << page << " label " << label->objectName().toStdString();
            }
            for (QAbstractButton* button : Page(page)->findChildren<QAbstractButton*>()) {
                if (button->objectName().isEmpty()) continue;  // the spin boxes' own arrows
                EXPECT_FALSE(button->text().isEmpty())
                    << page << " button " << button->objectName().toStdString();
            }
            for (QGroupBox* group : Page(page)->findChildren<QGroupBox*>())
                EXPECT_FALSE(group->title().isEmpty()) << page;
        }
        // The number of entries each list on the first page must have. The exact count matters as
        // well as the texts: a list filled one entry short would otherwise pass, since the entries
        // it does have are not empty.
        const std::map<QString, int> listSizes = {{"1011", 2}, {"1040", 3}, {"1012", 3}, {"1017", 2},
                                                  {"1028", 3}, {"1078", 3}, {"1029", 5}, {"1100", 26}};
        for (const auto& [id, size] : listSizes) {
            auto* list = Page(0)->findChild<QComboBox*>(id);
            // A failed assertion leaves this helper and not the calling test, which then goes on
            // with its own checks.
            ASSERT_TRUE(list) << id.toStdString();
            ASSERT_EQ(list->count(), size) << id.toStdString();
            for (int i = 0; i < size; ++i) EXPECT_FALSE(list->itemText(i).isEmpty()) << id.toStdString();
        }
        // Index 25 is the last of the 26 entries, so this also shows that the long list was filled
        // in order up to its end.
        EXPECT_EQ(Page(0)->findChild<QComboBox*>("1100")->itemText(25), "1200");
        for (const char* grid : {"1031", "1033"}) {
            auto* cells = Page(2)->findChild<QTableWidget*>(grid);
            // Three cells stand for each grid: the first two of column 0 and the one at column 9
            // of the top row. An item is null for a cell that was never set, so the page must have
            // created these cells already.
            for (auto [row, column] : {std::pair{0, 0}, {1, 0}, {0, 9}})
                EXPECT_FALSE(cells->item(row, column)->text().isEmpty()) << grid;
        }
        for (QCheckBox* box : window->livePanel().findChildren<QCheckBox*>())
            EXPECT_FALSE(box->text().isEmpty());

        const app::LanguageTables& tables = window->languageTables();
        // The dialog texts are optional and absent when no file was loaded, so they have to be
        // confirmed before the loop below reads them.
        ASSERT_TRUE(tables.dialogTexts);
        // Starts at 1: entry 0 is left out of the check and may be empty.
        for (std::size_t i = 1; i < tables.dialogTexts->entries.size(); ++i)
            EXPECT_FALSE(tables.dialogTexts->entries[i].empty()) << i;
        for (const QString& text : tables.advancedTexts.entries) EXPECT_FALSE(text.isEmpty());
        for (const auto& text : tables.calibTexts) EXPECT_FALSE(text.empty());
        for (const auto& text : tables.smartTexts) EXPECT_FALSE(text.empty());
        for (const auto& text : tables.obdCodeTexts) EXPECT_FALSE(text.empty());
        for (const auto& text : window->messageTexts().entries) EXPECT_FALSE(text.empty());
        EXPECT_FALSE(tables.fontName.isEmpty());
        EXPECT_FALSE(window->windowTitle().isEmpty());
    }

    // Declared before the ECU, so it is destroyed after it; the folder outlasts both the window
    // and the simulator.
    TempFolder folder{"k42-languages"};
    sim::EcuSimulator ecu;
};

// No language.ini is written here, so the choice of Chinese is the program's own default while
// both files are present.
TEST_F(Languages, ChineseFileIsUsedWithoutLanguageIniAndFillsEveryTarget) {
    Open();
    ExpectNoTargetEmpty();
    EXPECT_EQ(window->tabs().tabText(0), "参数设置");
    EXPECT_EQ(Page(3)->findChild<QLabel*>("1085")->text(), "按“开始”自动标定");
    EXPECT_EQ(window->obdSession().faultCodeDialog().tabText(app::DialogErrCod::kReadinessTab), "就绪状态");
    // The three leading spaces belong to the pane's text and are compared with it.
    EXPECT_EQ(window->statusPane(0), "   连接中…");
    // Both files are in the menu, by file name, with the mark on the current one.
    const QList<QAction*> items = window->mainMenu().language->actions();
    // Stops the test on a wrong count, as the lines below index both items directly.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "中文");
    EXPECT_EQ(items[0]->objectName(), "33101");
    EXPECT_EQ(items[1]->text(), "English");
    // Both marks are checked, because a mark on the current language alone would not show that the
    // other one is clear.
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
}

TEST_F(Languages, EnglishFileFillsEveryTarget) {
    Write("language.ini", "English.lng\r\n3.1");
    Open();
    ExpectNoTargetEmpty();
    EXPECT_EQ(window->tabs().tabText(0), "Parameters");
    EXPECT_EQ(window->statusPane(0), "   Connecting...");
    // The same message is Chinese when no file is loaded, so this exact English text proves that
    // the messages came from the file as well.
    EXPECT_EQ(window->messageTexts()[message::kNoEcu], "No gas ECU found to connect to!");
    EXPECT_TRUE(LanguageItem("English")->isChecked());
}

TEST_F(Languages, ASlowAdapterIsToldInTheStatusBarInTheFilesLanguage) {
    Write("language.ini", "English.lng\r\n3.1");
    Open();
    // Called directly with the latency, so the text can be checked without a slow adapter. The 16
    // has to turn up in the message, while the 1 ms is the value it advises.
    window->ShowSlowAdapter(16);
    EXPECT_EQ(
        window->findChild<QStatusBar*>()->currentMessage(),
        "Adapter latency 16 ms: the link and flashing run slower. Set it to 1 ms (manual: Troubleshooting).");
}

// Qt's button texts come from Qt's own translation and not from the language file. Switching there
// and back shows that the Chinese one is taken out for English and can be put in again.
TEST_F(Languages, QtsOwnButtonsFollowTheLanguageAndItsSwitch) {
    Open();
    EXPECT_EQ(window->toolkitLocale(), "zh_CN");
    // Looks for the character inside the text, as the Chinese button may carry a shortcut letter
    // behind it. The English text is compared whole, with its & mark.
    EXPECT_TRUE(YesButtonText().contains(QStringLiteral("是"))) << YesButtonText().toStdString();
    LanguageItem("English")->trigger();
    EXPECT_EQ(window->toolkitLocale(), "en");
    EXPECT_EQ(YesButtonText(), "&Yes");
    LanguageItem("中文")->trigger();
    EXPECT_TRUE(YesButtonText().contains(QStringLiteral("是")));
}

TEST_F(Languages, WithoutALanguageFileTheDefaultsStayAndTheMenuIsEmpty) {
    // Takes away the folder that the constructor has filled, before the window can read it.
    std::filesystem::remove_all(folder / "Lang");
    Open();
    EXPECT_TRUE(window->mainMenu().language->actions().isEmpty());
    EXPECT_EQ(window->windowTitle(), "Vantor K42");
    // The built-in message texts are Chinese, so the warning stays readable even with no file at
    // all.
    EXPECT_EQ(window->messageTexts()[message::kNoEcu], "没有可连接的燃气ECU！");
    EXPECT_FALSE(window->languageTables().dialogTexts);
    // The entries of this list come from the language file alone, so without one it is empty
    // instead of holding 26.
    EXPECT_EQ(Page(0)->findChild<QComboBox*>("1100")->count(), 0);
}

// language.ini cannot be replaced (a folder holds its name): the language stays, with its mark, and the
// fitter is told so instead of finding the other language at the next start.
TEST_F(Languages, LanguageIniThatCannotBeWrittenKeepsTheLanguageAndSaysWhy) {
    // The folder is not empty, which matters: it can be neither opened as a file nor replaced by
    // renaming a file over it, and a plain remove refuses it as well. This works whatever rights
    // the test runs with, unlike a file made read-only.
    std::filesystem::create_directories(folder / "language.ini" / "inside");
    Open();
    // Has to be in place before the switch is triggered, because the box about language.ini comes
    // up during that call and its text is collected here.
    MessageBoxHook boxes;
    LanguageItem("English")->trigger();
    // The search over the empty port list runs meanwhile and may end with its no-ECU warning while the
    // language's box is open; the language's box is the one this is about.
    const auto shown = std::find_if(boxes.texts.begin(), boxes.texts.end(), [](const QString& text) {
        return text.startsWith("语言没有切换：无法写入 language.ini：");
    });
    // The iterator is read on the next line, so a missing box has to end the test here. The count
    // tells whether other boxes came up instead.
    ASSERT_NE(shown, boxes.texts.end()) << boxes.texts.size() << " boxes, none about language.ini";
    // The message must give the whole path, so the fitter can find what is in the way.
    EXPECT_TRUE(shown->contains((folder / "language.ini").string().c_str())) << shown->toStdString();
    // Window and menu must agree: a failed write leaves neither the texts nor the mark half
    // switched.
    EXPECT_EQ(window->tabs().tabText(0), "参数设置");
    EXPECT_TRUE(LanguageItem("中文")->isChecked());
    EXPECT_FALSE(LanguageItem("English")->isChecked());
}

TEST_F(Languages, SwitchWhileConnectedRewritesLanguageIniShowsTheNewTextsAndReadsTheEcuAgain) {
    // The device and its port are set up before Open, so the search that starts with the window
    // finds the ECU.
    bus.AddDevice("/dev/ttyUSB0", ecu);
    listedPorts = {"/dev/ttyUSB0"};
    Open();
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
    // Counts the requests for two sections before the switch. Comparing them again afterwards
    // proves that the data came from the ECU anew and was not just redrawn from memory.
    const int recordReads = ecu.RequestCount(0x11);
    const int mapReads = ecu.RequestCount(0x2D);

    LanguageItem("English")->trigger();
    // The file is read right after the click with no wait between, so the new choice has to be on
    // disk by the time the menu item's handler returns.
    EXPECT_EQ(Read("language.ini"), "English.lng\r\n3.1");
    EXPECT_TRUE(LanguageItem("English")->isChecked());
    EXPECT_FALSE(window->session().synchronised()) << "every section is read again";
    // The connection itself survives the switch: the pane says connected while the sections are
    // still to be read.
    EXPECT_EQ(window->statusPane(0), "   Connected");
    EXPECT_EQ(window->statusPane(1), "ECU firmware: v3.1A   Hardware: v1.0");
    EXPECT_EQ(window->tabs().tabText(2), "Temperature correction");
    EXPECT_EQ(window->tabs().currentIndex(), 0);
    // The grids start again from their placeholders until the ECU's tables come back.
    const auto* mapGrid = window->findChild<QTableWidget*>(QString::number(pages::DialogMap::kGridId));
    const auto* reducerGrid =
        window->findChild<QTableWidget*>(QString::number(pages::DialogFix::kReducerGridId));
    // Both grids are used without further checks below, so a missing one ends the test here.
    ASSERT_TRUE(mapGrid && reducerGrid);
    // The placeholder 1000 differs from the 500 that the ECU holds for this cell. That difference
    // is what makes the later check meaningful: 500 can appear only after the tables have been
    // read again.
    EXPECT_EQ(mapGrid->item(0, 1)->text(), "1000");
    EXPECT_EQ(mapGrid->item(1, 0)->text(), "2.00");
    EXPECT_EQ(reducerGrid->item(1, 1)->text(), "-12");
    ASSERT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
    EXPECT_EQ(mapGrid->item(0, 1)->text(), "500") << "the ECU's speed axis is shown again";
    EXPECT_GT(ecu.RequestCount(0x11), recordReads);
    EXPECT_GT(ecu.RequestCount(0x2D), mapReads);

    // Switches back once the ECU is synchronised again, so the way from English to Chinese is
    // covered under a live connection too.
    LanguageItem("中文")->trigger();
    EXPECT_EQ(Read("language.ini"), "Chinese.lng\r\n3.1");
    EXPECT_EQ(window->statusPane(0), "   已连接");
    EXPECT_EQ(window->statusPane(1), "控制器固件版本：v3.1A   硬件版本：v1.0");
    EXPECT_TRUE(WaitFor([&] { return window->session().synchronised(); }, 15'000));
}

// Every list shows its longest entry whole, whichever language filled it last.
void ExpectListsWideEnough(QWidget& window, const char* language) {
    QApplication::processEvents();
    for (QComboBox* list : window.findChildren<QComboBox*>()) {
        // Skips lists hidden somewhere between themselves and the window, because their layout
        // need not be up to date and their width would say nothing.
        if (!list->isVisibleTo(&window)) continue;
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.editable = list->isEditable();
        // Asks the style for the part that holds the text, without frame and arrow; the full width
        // would be too generous. A list 100 pixels wide with 25 taken by those has room for 75, so
        // an entry of 80 is reported as clipped.
        const int room =
            list->style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
                .width();
        for (int i = 0; i < list->count(); ++i)
            EXPECT_GE(room, list->fontMetrics().horizontalAdvance(list->itemText(i)))
                << language << ": list " << list->objectName().toStdString() << " clips "
                << list->itemText(i).toStdString();
    }
}

TEST_F(Languages, AfterEverySwitchEachListIsWideEnoughForItsLongestEntry) {
    Open();
    // With no ECU on any port, a slow build reaches the no-ECU warning while the lists are measured: it is
    // closed as a fitter would, so it cannot hold the test.
    QTimer answerer;
    // The timer lives in the test body and is served whenever events are processed, including
    // inside a warning's own event loop.
    QObject::connect(&answerer, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->done(0);
    });
    answerer.start(20);
    ExpectListsWideEnough(*window, "Chinese at start");
    LanguageItem("English")->trigger();
    // A list whose width was fixed by the shorter Chinese entries would fail here; the third
    // measurement covers the opposite direction.
    ExpectListsWideEnough(*window, "English after Chinese");
    LanguageItem("中文")->trigger();
    ExpectListsWideEnough(*window, "Chinese after English");
}

// The About box in each language: no caption empty, and the Chinese one without the built-in English.
TEST_F(Languages, AboutBoxTakesItsCaptionsFromTheLanguageFile) {
    struct Case {
        const char* ini;
        QString folderCaption;
    };
    // Both languages run through the same steps with a new window each time, as language.ini takes
    // effect when the window starts.
    for (const Case& c : {Case{"Chinese.lng\r\n3.1", QStringLiteral("工作文件夹：")},
                          Case{"English.lng\r\n3.1", QStringLiteral("Working folder:")}}) {
        Write("language.ini", c.ini);
        Open();
        window->mainMenu().action(app::command::kAbout)->trigger();
        // Looked up after the trigger has returned, so the box must stay open without holding up
        // its caller.
        auto* about = window->findChild<app::DialogAbout*>();
        ASSERT_TRUE(about) << c.ini;
        EXPECT_FALSE(about->windowTitle().isEmpty());
        // Gathers the title and all label texts in one string, so a caption is found wherever the
        // box places it.
        QString shown = about->windowTitle();
        for (QLabel* label : about->findChildren<QLabel*>()) {
            // A label that shows a picture has no text and is let off this check.
            if (label->pixmap().isNull()) {
                EXPECT_FALSE(label->text().isEmpty()) << c.ini;
            }
            shown += label->text();
        }
        EXPECT_TRUE(shown.contains(c.folderCaption)) << shown.toStdString();
        // The path contains the test folder's own name, which is Latin text and would blur the
        // search for English words left over in the Chinese box.
        shown.remove(QString::fromStdString(folder.string()));  // the test's folder name is no caption
        if (c.folderCaption != QStringLiteral("Working folder:")) {
            for (const char* english : {"About", "Working folder", "Tel", "Fax"})
                EXPECT_FALSE(shown.contains(QLatin1String(english))) << english;
        }
        // Ends this window before the next language starts, so the next lookup cannot meet the old
        // About box.
        window.reset();
    }
}

// The same thing is called alike wherever it shows: the menu item and the dialog it opens, the MAP menu item
// and the modes of the dialog it opens; the axis dialog's fields carry their units; temperatures are in °C.
TEST_F(Languages, WordingAgreesBetweenMenusAndTheirDialogs) {
    // The wording expected in one language. The menu text keeps its shortcut mark and dots, "&Rail
    // settings...", while the dialog's title is the bare "Rail settings".
    struct Case {
        const char* ini;
        QString railMenu, railTitle;
        QString valueMenu;
        QStringList modes;
    };
    for (const Case& c : {Case{"English.lng\r\n3.1",
                               "&Rail settings...",
                               "Rail settings",
                               "Set to, add or add percent...",
                               {"Set to", "Add", "Add percent"}},
                          Case{"Chinese.lng\r\n3.1",
                               "喷轨参数设置(&J)...",
                               "喷轨参数设置",
                               "绝对值、增加或增加百分比...",
                               {"绝对值", "增加", "增加百分比"}}}) {
        Write("language.ini", c.ini);
        Open();
        const app::LanguageTables& tables = window->languageTables();
        EXPECT_EQ(window->mainMenu().action(app::command::kAdditionalParameters)->text(), c.railMenu);
        EXPECT_EQ(tables.advancedTexts.entries[0], c.railTitle);
        EXPECT_EQ(tables.Named("MapEditValueMenu", {}), c.valueMenu);
        ASSERT_TRUE(tables.dialogTexts);
        // The modes sit in a row from entry 5 on: for English, 5 is "Set to", 6 is "Add" and 7 is
        // "Add percent". Their order has to match that of the list in the struct.
        for (int i = 0; i < c.modes.size(); ++i)
            EXPECT_EQ(QString::fromStdString((*tables.dialogTexts)[static_cast<std::size_t>(5 + i)]),
                      c.modes[i]);
        // Entries 13 and 14 are the axis fields; looking just for the unit leaves each language
        // free in the rest of the caption.
        EXPECT_TRUE(QString::fromStdString((*tables.dialogTexts)[13]).contains("rpm"));
        EXPECT_TRUE(QString::fromStdString((*tables.dialogTexts)[14]).contains("ms"));
        for (QCheckBox* box : window->livePanel().findChildren<QCheckBox*>())
            EXPECT_FALSE(box->text().contains("[C]")) << box->text().toStdString();
        window.reset();
    }
}

}  // namespace
}  // namespace k42::test
