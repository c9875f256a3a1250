/*
 * Fills the language menu and puts the chosen language's texts and fonts on the window. A choice
 * is first written to the selection file; SetUpPages then resets the pages and has
 * ApplyLanguageTexts read that selection back and pass each key and text to ApplyLanguageText.
 * Some texts go straight to widgets, which are found by their numeric object names, while others
 * are collected in the shared tables in texts_ and handed to the pages after the loop. The order
 * matters: the selection has to be written before the pages are set up, and the tables filled
 * before they are handed on.
 */
#include "app/window_languages.hpp"

#include <QAbstractButton>
#include <QActionGroup>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <charconv>
#include <map>

#include "app/font_face.hpp"
#include "app/live_panel.hpp"
#include "app/main_menu.hpp"
#include "app/obd_session.hpp"
#include "app/port_menu.hpp"
#include "files/language_file.hpp"
#include "files/language_keys.hpp"
#include "files/language_texts.hpp"
#include "link/link_session.hpp"
#include "pages/dialog_calib.hpp"
#include "pages/dialog_fix.hpp"
#include "pages/dialog_map.hpp"
#include "pages/dialog_para.hpp"

namespace k42::app {

namespace {

// Numbered keys without a suffix ("800"), or -1.
int KeyNumber(std::string_view key) {
    // The whole key has to be a number: "800" gives 800, while "12_1" stops at the underscore and
    // gives -1, as do an empty key and one too large for int. No numeric range or table in
    // ApplyLanguageText contains -1, so suffixed keys fall through them.
    int number = -1;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
    return error == std::errc() && end == key.data() + key.size() ? number : -1;
}

// The menu commands by the key of their text.
const std::map<std::string_view, int>& CommandKeys() {
    // Built once, on the first call. The keys are views of string literals, so they stay valid for
    // the whole run. "5", "6" and the suffixed keys name commands here; the bare numbers of the
    // popups are matched earlier, in ApplyLanguageText.
    static const std::map<std::string_view, int> keys = {
        {"1_1", PortMenu::kAutoSearchId},
        {"1_2", PortMenu::kDisconnectId},
        {"2_1", command::kOpen},
        {"2_2", command::kSave},
        {"2_3", command::kFactoryReset},
        {"2_4", command::kPasswordSetting},
        {"2_5", command::kExit},
        {"4_1", command::kAdditionalParameters},
        {"4_2", command::kManufacturerPassword},
        {"4_3", command::kFuelAssist},
        {"5", command::kUpgrade},
        {"6", command::kManual},
        {"7_1", command::kAbout},
    };
    return keys;
}

// Finds the child by its id written as its object name. If the page has no child of that name and
// type, nothing happens. The branch is chosen at compile time because QGroupBox has a title and no
// setText.
template <typename Widget>
void SetChildText(QWidget* page, int id, const QString& text) {
    if (auto* widget = page->findChild<Widget*>(QString::number(id))) {
        if constexpr (std::is_same_v<Widget, QGroupBox>)
            widget->setTitle(text);
        else
            widget->setText(text);
    }
}

// Changes only a cell that already has an item; item() is null for an empty cell, and none is
// created here. The grids must therefore be filled before the texts are applied.
void SetGridCell(QWidget* page, int gridId, int row, int column, const QString& text) {
    auto* grid = page->findChild<QTableWidget*>(QString::number(gridId));
    if (grid && grid->item(row, column)) grid->item(row, column)->setText(text);
}

// Accepts null, so callers can pass the result of findChild unchecked. The weight is on QFont's
// numeric scale, where 560 lies between Medium (500) and DemiBold (600), hence the cast from a
// plain number.
void SetFont(QWidget* widget, const QString& face, double points, int weight) {
    if (!widget) return;
    QFont font(face);
    font.setPointSizeF(points);
    font.setWeight(static_cast<QFont::Weight>(weight));
    widget->setFont(font);
    widget->update();
}

}  // namespace

WindowLanguages::WindowLanguages(std::filesystem::path workingDirectory, LinkSession& session,
                                 LanguageTargets targets, WindowTextTables texts, LanguageHooks hooks)
    : workingDirectory_(std::move(workingDirectory)),
      session_(session),
      targets_(targets),
      texts_(texts),
      hooks_(std::move(hooks)) {}

WindowLanguages::~WindowLanguages() = default;

// Can be called again: the items and the group of an earlier call are removed first. An item's
// position n is the same in languageItems_ and in the menu, and its id is kFirstLanguage + n, so
// the third language has kFirstLanguage + 2. OnLanguageChosen relies on this to get from an index
// to its action.
void WindowLanguages::BuildLanguageMenu() {
    for (QAction* item : targets_.menu.language->actions()) {
        // The id is read back from the object name, so that the lookup by id no longer finds an
        // item about to be deleted. removeAction only detaches the item from the menu, which is
        // why it is deleted separately.
        targets_.menu.actions.erase(item->objectName().toInt());
        targets_.menu.language->removeAction(item);
        item->deleteLater();
    }
    delete languageMarks_;
    // An action group is exclusive by default: checking one language unchecks the previous one.
    languageMarks_ = new QActionGroup(&targets_.window);
    const LanguageMenuContents contents = ReadLanguageMenu(workingDirectory_);
    languageItems_ = contents.items;
    for (std::size_t n = 0; n < languageItems_.size(); ++n) {
        const int id = command::kFirstLanguage + static_cast<int>(n);
        auto* item = new QAction(QString::fromStdString(languageItems_[n].name), targets_.menu.language);
        item->setObjectName(QString::number(id));
        item->setCheckable(true);
        languageMarks_->addAction(item);
        targets_.menu.language->addAction(item);
        targets_.menu.actions[id] = item;
        // n is captured by value, and the connection ends with the item itself, so an index from
        // an earlier menu cannot arrive once its item is deleted.
        QObject::connect(item, &QAction::triggered, item, [this, n] { OnLanguageChosen(n); });
    }
    if (!languageItems_.empty()) {
        // setChecked does not emit triggered, so marking the current language does not run
        // OnLanguageChosen. With an empty list there is no item to mark.
        targets_.menu.language->actions().at(static_cast<qsizetype>(contents.current))->setChecked(true);
        translations_.Use(QString::fromStdString(languageItems_[contents.current].locale));
    }
}

// Placeholders and controls come first, because the texts are then written into what they set up;
// SetGridCell, for one, skips cells without an item. The fonts follow the texts, since
// ApplyLanguageTexts may replace the font name.
void WindowLanguages::SetUpPages() {
    targets_.map.ShowPlaceholderAxes();
    targets_.fix.ShowPlaceholderTables();
    targets_.para.SetUpControls();
    ApplyLanguageTexts();

    const QString face = InstalledFontFace(texts_.tables.fontName);
    // Only the tab bar: the pages behind it keep the window's font.
    SetFont(targets_.tabs.tabBar(), face, 10, 560);
    // The live panel's children are addressed by number; an id without a widget gives null, which
    // SetFont skips.
    for (int id = 1002; id <= 1029; ++id)
        SetFont(targets_.livePanel.findChild<QWidget*>(QString::number(id)), face, 10, 560);
    SetFont(targets_.map.findChild<QWidget*>(QString::number(pages::DialogMap::kTitleId)), face, 15, 600);
    for (int id : {pages::DialogFix::kReducerTitleId, pages::DialogFix::kGasTitleId})
        SetFont(targets_.fix.findChild<QWidget*>(QString::number(id)), face, 15, 600);
    for (int id : {pages::DialogFix::kReducerEditorId, pages::DialogFix::kGasEditorId})
        SetFont(targets_.fix.findChild<QWidget*>(QString::number(id)), face, 13.8, 100);
    SetFont(targets_.calib.findChild<QWidget*>(QString::number(pages::DialogCalib::kStatusTextId)), face,
            13.8, 100);

    // The live panel's group boxes are hidden and shown again, so they repaint with their new texts.
    for (int id : LivePanel::kGroupBoxIds) {
        if (auto* group = targets_.livePanel.findChild<QWidget*>(QString::number(id))) {
            group->hide();
            group->show();
        }
    }
    // These pages get their texts from the tables, so this has to stay after ApplyLanguageTexts.
    targets_.calib.SetCalibTexts(CalibTextsByKey());
    targets_.obd.ApplyTexts(texts_.tables);
    // The trouble codes alone: the calibration page's button and the Advanced menu's item.
    SetChildText<QAbstractButton>(&targets_.calib, pages::DialogCalib::kTroubleCodesId,
                                  texts_.tables.Named("ObdCodesButton", QStringLiteral("故障码")));
    if (QAction* item = targets_.menu.action(command::kTroubleCodes))
        item->setText(texts_.tables.Named("ObdCodesMenu", QStringLiteral("OBD故障码...")));
}

std::map<std::string, std::string> WindowLanguages::CalibTextsByKey() const {
    std::map<std::string, std::string> texts;
    // The reverse of the storing step in ApplyLanguageText: entry 3 gets the key "1103", and a
    // text read under "1103" goes into entry 3.
    for (std::size_t i = 0; i < texts_.tables.calibTexts.size(); ++i)
        texts[std::to_string(1100 + i)] = texts_.tables.calibTexts[i];
    return texts;
}

// Reads the selected language file and spreads its texts. Texts for single widgets are set inside
// the loop; those that a page takes as a whole table are handed over after it, once the table is
// complete.
void WindowLanguages::ApplyLanguageTexts() {
    const LanguageSelection selection = ReadLanguageSelection(workingDirectory_);
    const auto language = ReadConfiguratorLanguage(LanguageFilePath(workingDirectory_, selection.fileName));
    // Without a readable file the tables, the font name and the widget texts stay as they are, and
    // SetUpPages carries on with them.
    if (!language) return;
    texts_.tables.fontName = QString::fromStdString(language->fontName);
    // Starts from a fresh table, so no dialog text of the previous language remains. It also makes
    // the optional hold a value, which keys 701 to 715 and the hand-over below dereference without
    // a check.
    texts_.tables.dialogTexts.emplace();
    // A named key that the new file lacks then falls back to the text its caller passes to Named,
    // not to the previous language's.
    texts_.tables.namedTexts.clear();
    for (const auto& [key, value] : language->values) ApplyLanguageText(key, QString::fromStdString(value));
    targets_.para.SetAdvancedTexts(texts_.tables.advancedTexts);
    targets_.map.SetDialogTexts(*texts_.tables.dialogTexts);
    hooks_.applyNamedTexts();
    // A default-constructed Texts supplies the fallbacks, so they do not depend on what the panel
    // shows at the moment.
    const LivePanel::Texts builtIn;
    targets_.livePanel.SetTexts({texts_.tables.Named("LiveLinkAway", builtIn.linkAway),
                                 texts_.tables.Named("LiveLampTip", builtIn.lampTip),
                                 texts_.tables.Named("LiveGasLampTip", builtIn.gasLampTip)});
    hooks_.applyScopeTexts();
    targets_.menuBar.update();
}

// Tries the groups of keys in turn, and the first that matches takes the text. Named and scope
// keys come first, then exact menu and page keys, then the parameter page, and last the numeric
// ranges. A key that matches nothing is ignored. dialogTexts must hold a value before this is
// called.
void WindowLanguages::ApplyLanguageText(std::string_view key, const QString& text) {
    const std::string utf8 = text.toStdString();
    const int number = KeyNumber(key);
    if (key.starts_with("Backup") || key.starts_with("Compare") || key.starts_with("MapEdit") ||
        key.starts_with("Smart") || key.starts_with("FileWrite") || key.starts_with("FileFilter") ||
        key.starts_with("Link") || key.starts_with("SlowAdapter") || key.starts_with("About") ||
        key.starts_with("Live") || key.starts_with("Obd") || key.starts_with("Diag") ||
        key.starts_with("Drives") || key.starts_with("Report") || key.starts_with("Library") ||
        key.starts_with("Offline") || key.starts_with("Held")) {
        // Named texts are only stored here and looked up later by key. A new family of named keys
        // needs its prefix in the test above, or its texts do not reach this table.
        texts_.tables.namedTexts[std::string(key)] = utf8;
        return;
    }
    // The scope's table decides for itself whether a key is its own; true ends the search here.
    if (texts_.scope.Apply(key, text)) return;

    // The menu bar's popups by position, then the commands by id; a removed command is skipped.
    static const std::map<std::string_view, QMenu* MainMenu::*> popups = {{"1", &MainMenu::port},
                                                                          {"2", &MainMenu::file},
                                                                          {"3", &MainMenu::language},
                                                                          {"4", &MainMenu::advanced},
                                                                          {"7", &MainMenu::help}};
    if (const auto popup = popups.find(key); popup != popups.end()) {
        (targets_.menu.*(popup->second))->menuAction()->setText(text);
        return;
    }
    if (const auto command = CommandKeys().find(key); command != CommandKeys().end()) {
        // The port menu hands out its two actions through its own accessors; the other commands
        // are looked up by id.
        QAction* item = command->second == PortMenu::kAutoSearchId   ? targets_.portMenu.autoSearchAction()
                        : command->second == PortMenu::kDisconnectId ? targets_.portMenu.disconnectAction()
                                                                     : targets_.menu.action(command->second);
        if (item) item->setText(text);
        return;
    }
    if (number >= 10 && number <= 13) {
        // The tab is taken out and put back at its place with the new text; the page shown stays.
        const int index = number - 10;
        // Remembered first, because removing a tab can move the current index. removeTab does not
        // delete the page, so the same widget goes back in: key "11" takes out tab 1 and inserts
        // it again at 1.
        const int current = targets_.tabs.currentIndex();
        QWidget* page = targets_.tabs.widget(index);
        targets_.tabs.removeTab(index);
        targets_.tabs.insertTab(index, page, text);
        targets_.tabs.setCurrentIndex(current);
        return;
    }
    // Each pair is row, then column: "12_13" goes to row 0, column 9.
    static const std::map<std::string_view, std::pair<int, int>> reducerCells = {
        {"12_11", {0, 0}}, {"12_12", {1, 0}}, {"12_13", {0, 9}}};
    static const std::map<std::string_view, std::pair<int, int>> gasCells = {
        {"12_21", {0, 0}}, {"12_22", {1, 0}}, {"12_23", {0, 9}}};
    if (key == "11_1") return SetChildText<QLabel>(&targets_.map, pages::DialogMap::kTitleId, text);
    if (key == "12_1") return SetChildText<QLabel>(&targets_.fix, pages::DialogFix::kReducerTitleId, text);
    if (key == "12_2") return SetChildText<QLabel>(&targets_.fix, pages::DialogFix::kGasTitleId, text);
    if (const auto cell = reducerCells.find(key); cell != reducerCells.end())
        return SetGridCell(&targets_.fix, pages::DialogFix::kReducerGridId, cell->second.first,
                           cell->second.second, text);
    if (const auto cell = gasCells.find(key); cell != gasCells.end())
        return SetGridCell(&targets_.fix, pages::DialogFix::kGasGridId, cell->second.first,
                           cell->second.second, text);
    if (key == "13_11")
        return SetChildText<QAbstractButton>(&targets_.calib, pages::DialogCalib::kStartId, text);
    if (key == "13_12")
        return SetChildText<QAbstractButton>(&targets_.calib, pages::DialogCalib::kStopId, text);
    if (key == "13_13")
        return SetChildText<QAbstractButton>(&targets_.calib, pages::DialogCalib::kAllInjectorsId, text);
    if (key == "13_14")
        return SetChildText<QAbstractButton>(&targets_.calib, pages::DialogCalib::kSmartModeId, text);
    // Compared as a whole key, so the group's title is not mistaken for the five-character keys
    // handled next.
    if (key == "13_2")
        return SetChildText<QGroupBox>(&targets_.calib, pages::DialogCalib::kInjectorGroupId, text);
    if (key.starts_with("13_2") && key.size() == 5) {
        // The fifth character counts from 1: "13_23" gives k = 2, the third injector's label.
        // "13_25" gives 4, which is past the last injector, and goes on to the buttons.
        const int k = key[4] - '1';
        if (k >= 0 && k < pages::DialogCalib::kInjectors)
            return SetChildText<QLabel>(&targets_.calib, pages::DialogCalib::kFirstInjectorLabelId + k, text);
        // "13_25" and "13_26": the on and the off buttons of all four injectors.
        const int first = pages::DialogCalib::kFirstInjectorOnId + (key == "13_26" ? 1 : 0);
        // On and off buttons alternate in their ids, hence the step of two. For "13_26" first is
        // already one higher, so i = 2 gives kFirstInjectorOnId + 5, the third injector's off
        // button.
        for (int i = 0; i < pages::DialogCalib::kInjectors; ++i)
            SetChildText<QAbstractButton>(&targets_.calib, first + 2 * i, text);
        return;
    }
    // Asked before the numeric ranges below, so a key the parameter page accepts does not reach
    // them.
    if (targets_.para.ApplyLanguageText(std::string(key), text)) return;
    if (number >= 60 && number <= 67) {
        // Key "63" fills entry 3. SetAdvancedTexts passes the whole table on after the loop.
        texts_.tables.advancedTexts.entries[static_cast<std::size_t>(number - 60)] = text;
        return;
    }
    // From the key's number to the number SetValueCaption expects. The distance between them
    // varies (100 to 1082, but 110 to 1093), so it cannot be calculated.
    static const std::map<int, int> liveCheckBoxes = {
        {100, 1082}, {101, 1087}, {102, 1088}, {103, 1090}, {110, 1093}, {111, 1094}, {112, 1095},
        {113, 1096}, {120, 1097}, {121, 1098}, {130, 1099}, {131, 1100}, {140, 1101}, {150, 1102}};
    if (const auto box = liveCheckBoxes.find(number); box != liveCheckBoxes.end()) {
        targets_.livePanel.SetValueCaption(box->second, text);
        return;
    }
    switch (number) {
        case 200:
            // The three link states are stored with three leading spaces; the version labels below
            // are stored as they come.
            texts_.status.notConnected = "   " + utf8;
            return;
        case 201:
            texts_.status.connecting = "   " + utf8;
            return;
        case 202:
            texts_.status.connected = "   " + utf8;
            return;
        case 210:
            texts_.status.firmwareVersionLabel = utf8;
            return;
        case 211:
            texts_.status.hardwareVersionLabel = utf8;
            return;
        case 700:
            targets_.window.setWindowTitle(text);
            return;
        default:
            break;
    }
    if (number >= 701 && number <= 715) {
        // Counted from 700, not 701: "701" fills entry 1 and "715" entry 15, and entry 0 is not
        // set by any key here.
        texts_.tables.dialogTexts->entries[static_cast<std::size_t>(number - 700)] = utf8;
    } else if (number >= 800 && number < 800 + static_cast<int>(MessageTexts::kCount)) {
        // A message box never goes empty: a file without the text leaves the built-in one.
        if (!utf8.empty() || MessageTexts::Defaults()[static_cast<std::size_t>(number - 800)].empty())
            texts_.messages.entries[static_cast<std::size_t>(number - 800)] = utf8;
    } else if (number >= 1100 && number <= 1113) {
        // The base of 1100 must agree with CalibTextsByKey, which turns the entries back into
        // keys.
        texts_.tables.calibTexts[static_cast<std::size_t>(number - 1100)] = utf8;
    } else if (number >= 1200 && number <= 1226) {
        texts_.tables.smartTexts[static_cast<std::size_t>(number - 1200)] = utf8;
    } else if (number >= 1300 && number <= 1303) {
        texts_.tables.obdCodeTexts[static_cast<std::size_t>(number - 1300)] = utf8;
    }
}

// Switches to the language at this menu position. The selection is written before anything else
// changes, because SetUpPages learns the language from the written selection and not from the
// index.
void WindowLanguages::OnLanguageChosen(std::size_t index) {
    if (index >= languageItems_.size()) return;
    // A click has already checked the item; this also marks it when the call does not come from a
    // click.
    if (QAction* item = targets_.menu.action(command::kFirstLanguage + static_cast<int>(index)))
        item->setChecked(true);
    // The language in use is the one language.ini names: when it cannot be written the language stays, its
    // mark goes back, and the fitter is told why.
    if (const FileWriteResult written =
            WriteLanguageSelection(workingDirectory_, languageItems_[index].fileName);
        !written) {
        // Read again from disk, so the mark returns to the language that is really selected there.
        // Checking that item unchecks the refused one through the group.
        const std::string current = ReadLanguageSelection(workingDirectory_).fileName;
        for (std::size_t i = 0; i < languageItems_.size(); ++i) {
            QAction* mark = targets_.menu.action(command::kFirstLanguage + static_cast<int>(i));
            if (mark && languageItems_[i].fileName == current) mark->setChecked(true);
        }
        hooks_.reportNotWritten("FileWriteLanguageText",
                                QStringLiteral("语言没有切换：无法写入 language.ini：%s"), written);
        return;
    }
    translations_.Use(QString::fromStdString(languageItems_[index].locale));
    // SetUpPages puts placeholders on the map and fix pages in place of what they showed. The mask
    // is cleared before it and once more after it, so nothing marked in between remains.
    session_.ClearSectionMask(RereadCause::LanguageChange);
    SetUpPages();
    session_.ClearSectionMask(RereadCause::LanguageChange);
    const bool connected = session_.flags().Test(LinkFlag::Connected);
    // A search that found nothing beside an offline file stays said, now in the new language.
    const bool noEcuFound = session_.linkStatus() == LinkStatus::NoEcuFound;
    // The status is set again because its texts have just been replaced. A connection takes
    // precedence; without one, every state other than NoEcuFound becomes NotConnected.
    session_.SetLinkStatus(connected    ? LinkStatus::Connected
                           : noEcuFound ? LinkStatus::NoEcuFound
                                        : LinkStatus::NotConnected);
    session_.SetVersionsStatus(connected);
    // Called last, when the texts, the pages and the link status are all in the new language.
    hooks_.languageSwitched();
}

}  // namespace k42::app
