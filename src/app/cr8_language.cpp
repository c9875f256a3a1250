// The main window's language: the Language menu, the page set-up, the texts of the language file put into
// their targets, and the switch to another language while the program runs.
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

#include "app/cr8_dlg.hpp"
#include "app/font_face.hpp"
#include "app/live_panel.hpp"
#include "app/obd_session.hpp"
#include "app/port_menu.hpp"
#include "app/window_files.hpp"
#include "files/language_file.hpp"
#include "files/language_keys.hpp"
#include "files/language_texts.hpp"
#include "pages/dialog_calib.hpp"
#include "pages/dialog_fix.hpp"
#include "pages/dialog_map.hpp"
#include "pages/dialog_para.hpp"

namespace k42::app {

namespace {

// Numbered keys without a suffix ("800"), or -1.
int KeyNumber(std::string_view key) {
    // The whole key must be digits that fit an int: "800" gives 800, while "12_11" stops at the
    // underscore and gives -1. An empty key and a number too large for int give -1 as well.
    int number = -1;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
    return error == std::errc() && end == key.data() + key.size() ? number : -1;
}

// The menu commands by the key of their text.
const std::map<std::string_view, int>& CommandKeys() {
    // Built on the first call and shared afterwards. The string_view keys may outlive the call
    // because they point at string literals.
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

// Finds the child by its object name, which is the control id in decimal, and by its widget type;
// a page without such a child is left as it is. A group box has a title instead of a text, and if
// constexpr keeps the call a type lacks from being compiled for it.
template <typename Widget>
void SetChildText(QWidget* page, int id, const QString& text) {
    if (auto* widget = page->findChild<Widget*>(QString::number(id))) {
        if constexpr (std::is_same_v<Widget, QGroupBox>)
            widget->setTitle(text);
        else
            widget->setText(text);
    }
}

// Changes the text of an item already in the grid. Where the grid or the item is missing nothing
// happens, and no item is created.
void SetGridCell(QWidget* page, int gridId, int row, int column, const QString& text) {
    auto* grid = page->findChild<QTableWidget*>(QString::number(gridId));
    if (grid && grid->item(row, column)) grid->item(row, column)->setText(text);
}

// Accepts null so that callers can pass the result of findChild straight in. The size is
// fractional because some texts use 13.8 points, and the weight is on Qt's scale, where 600 is
// demi-bold.
void SetFont(QWidget* widget, const QString& face, double points, int weight) {
    if (!widget) return;
    QFont font(face);
    font.setPointSizeF(points);
    font.setWeight(static_cast<QFont::Weight>(weight));
    widget->setFont(font);
    widget->update();
}

}  // namespace

// Rebuilds the Language menu from the working folder and can run again over an existing menu. A
// language's position in languageItems_ ties everything together: it gives the command id, the
// place in the menu and the argument of OnLanguageChosen, so the three must be filled in the same
// order.
void CR8Dlg::BuildLanguageMenu() {
    for (QAction* item : menu_.language->actions()) {
        // The id is read from the object name and erased before the item goes, so menu_.actions
        // keeps no pointer to a deleted action. The loop runs over the list actions() returned, so
        // removing items from the menu does not disturb it.
        menu_.actions.erase(item->objectName().toInt());
        menu_.language->removeAction(item);
        item->deleteLater();
    }
    delete languageMarks_;
    // An action group is exclusive by default: checking one language takes the mark off the one
    // before. Deleting the old group does not delete the actions that were in it.
    languageMarks_ = new QActionGroup(this);
    const LanguageMenuContents contents = ReadLanguageMenu(platform_.workingDirectory);
    languageItems_ = contents.items;
    for (std::size_t n = 0; n < languageItems_.size(); ++n) {
        const int id = command::kFirstLanguage + static_cast<int>(n);
        auto* item = new QAction(QString::fromStdString(languageItems_[n].name), menu_.language);
        item->setObjectName(QString::number(id));
        item->setCheckable(true);
        languageMarks_->addAction(item);
        menu_.language->addAction(item);
        menu_.actions[id] = item;
        // The position is captured by value, since n changes with the loop.
        connect(item, &QAction::triggered, this, [this, n] { OnLanguageChosen(n); });
    }
    // With no languages found there is nothing to mark, and the translation in use stays.
    // Otherwise contents.current must be a valid position, as it indexes both the menu and the
    // list; they match because the old items were removed above.
    if (!languageItems_.empty()) {
        menu_.language->actions().at(static_cast<qsizetype>(contents.current))->setChecked(true);
        translations_.Use(QString::fromStdString(languageItems_[contents.current].locale));
    }
}

// Brings the pages to their starting state in the current language. It puts placeholders into the
// MAP and fix pages, so a caller with values to show must show them again afterwards, as
// OnLanguageChosen does.
void CR8Dlg::SetUpPages() {
    mapPage_->ShowPlaceholderAxes();
    fixPage_->ShowPlaceholderTables();
    paraPage_->SetUpControls();
    ApplyLanguageTexts();

    // Has to come after ApplyLanguageTexts, which takes the font name from the language file. If
    // that file could not be read, the name set earlier is used.
    const QString face = InstalledFontFace(tables_.fontName);
    // Only the tab bar: the pages behind it keep the window's font.
    SetFont(tabs_->tabBar(), face, 10, 560);
    // An id in this range without a widget gives null, which SetFont skips.
    for (int id = 1002; id <= 1029; ++id)
        SetFont(livePanel_->findChild<QWidget*>(QString::number(id)), face, 10, 560);
    SetFont(mapPage_->findChild<QWidget*>(QString::number(pages::DialogMap::kTitleId)), face, 15, 600);
    for (int id : {pages::DialogFix::kReducerTitleId, pages::DialogFix::kGasTitleId})
        SetFont(fixPage_->findChild<QWidget*>(QString::number(id)), face, 15, 600);
    for (int id : {pages::DialogFix::kReducerEditorId, pages::DialogFix::kGasEditorId})
        SetFont(fixPage_->findChild<QWidget*>(QString::number(id)), face, 13.8, 100);
    SetFont(calibPage_->findChild<QWidget*>(QString::number(pages::DialogCalib::kStatusTextId)), face, 13.8,
            100);

    // The live panel's group boxes are hidden and shown again, so they repaint with their new texts.
    for (int id : LivePanel::kGroupBoxIds) {
        if (auto* group = livePanel_->findChild<QWidget*>(QString::number(id))) {
            group->hide();
            group->show();
        }
    }
    calibPage_->SetCalibTexts(CalibTextsByKey());
    obd_->ApplyTexts(tables_);
    // The trouble codes alone: the calibration page's button and the Advanced menu's item.
    SetChildText<QAbstractButton>(calibPage_, pages::DialogCalib::kTroubleCodesId,
                                  tables_.Named("ObdCodesButton", QStringLiteral("故障码")));
    if (QAction* item = menu_.action(command::kTroubleCodes))
        item->setText(tables_.Named("ObdCodesMenu", QStringLiteral("OBD故障码...")));
}

// Numbers the texts as the language file does: entry 0 becomes "1100" and entry 13 "1113", the
// reverse of the step in ApplyLanguageText that stores them by number - 1100.
std::map<std::string, std::string> CR8Dlg::CalibTextsByKey() const {
    std::map<std::string, std::string> texts;
    for (std::size_t i = 0; i < tables_.calibTexts.size(); ++i)
        texts[std::to_string(1100 + i)] = tables_.calibTexts[i];
    return texts;
}

// Reads the language file that the stored selection names and hands each of its texts to
// ApplyLanguageText. Texts that are collected in tables first are passed on to the pages after the
// loop, once they are complete. An unreadable file changes nothing, so the texts in place remain.
void CR8Dlg::ApplyLanguageTexts() {
    const LanguageSelection selection = ReadLanguageSelection(platform_.workingDirectory);
    const auto language =
        ReadConfiguratorLanguage(LanguageFilePath(platform_.workingDirectory, selection.fileName));
    if (!language) return;
    tables_.fontName = QString::fromStdString(language->fontName);
    // Must exist before the loop, because keys 701 to 715 write into it. Starting it afresh and
    // clearing the named texts keeps entries of the previous language from showing through where
    // the new file has none.
    tables_.dialogTexts.emplace();
    tables_.namedTexts.clear();
    for (const auto& [key, value] : language->values) ApplyLanguageText(key, QString::fromStdString(value));
    paraPage_->SetAdvancedTexts(tables_.advancedTexts);
    mapPage_->SetDialogTexts(*tables_.dialogTexts);
    ApplyNamedTexts();
    // A default-constructed set supplies the built-in texts, used for the keys the language file
    // lacks.
    const LivePanel::Texts builtIn;
    livePanel_->SetTexts({tables_.Named("LiveLinkAway", builtIn.linkAway),
                          tables_.Named("LiveLampTip", builtIn.lampTip),
                          tables_.Named("LiveGasLampTip", builtIn.gasLampTip)});
    ApplyScopeTexts();
    menuBar_->update();
}

// Sends one text to its target. The tests run in order and the first that takes the key ends the
// search, so a new key must not be caught by an earlier test. Some targets change on screen at
// once, others are tables read later. Keys with a suffix have the number -1 and so match none of
// the numeric ranges; a key that nothing takes is dropped silently.
void CR8Dlg::ApplyLanguageText(std::string_view key, const QString& text) {
    const std::string utf8 = text.toStdString();
    const int number = KeyNumber(key);
    if (key.starts_with("Backup") || key.starts_with("Compare") || key.starts_with("MapEdit") ||
        key.starts_with("Smart") || key.starts_with("FileWrite") || key.starts_with("FileFilter") ||
        key.starts_with("Link") || key.starts_with("SlowAdapter") || key.starts_with("About") ||
        key.starts_with("Live") || key.starts_with("Obd") || key.starts_with("Diag") ||
        key.starts_with("Drives") || key.starts_with("Report") || key.starts_with("Offline") ||
        key.starts_with("Held")) {
        // Kept under the full key and looked up by Named when the text is needed, with the
        // built-in text given there as the fallback. A new family of named keys needs its prefix
        // in the test above, or its texts never get here.
        tables_.namedTexts[std::string(key)] = utf8;
        return;
    }
    if (scopeTexts_.Apply(key, text)) return;

    // The menu bar's popups by position, then the commands by id; a removed command is skipped.
    static const std::map<std::string_view, QMenu* MainMenu::*> popups = {{"1", &MainMenu::port},
                                                                          {"2", &MainMenu::file},
                                                                          {"3", &MainMenu::language},
                                                                          {"4", &MainMenu::advanced},
                                                                          {"7", &MainMenu::help}};
    // The table holds pointers to members of MainMenu, not menus, so it can be static while the
    // menu itself is taken from this window's menu_.
    if (const auto popup = popups.find(key); popup != popups.end()) {
        (menu_.*(popup->second))->menuAction()->setText(text);
        return;
    }
    if (const auto command = CommandKeys().find(key); command != CommandKeys().end()) {
        // The two port commands have their actions in portMenu_; the others are found in menu_ by
        // id.
        QAction* item = command->second == PortMenu::kAutoSearchId   ? portMenu_->autoSearchAction()
                        : command->second == PortMenu::kDisconnectId ? portMenu_->disconnectAction()
                                                                     : menu_.action(command->second);
        if (item) item->setText(text);
        return;
    }
    if (number >= 10 && number <= 13) {
        // The tab is taken out and put back at its place with the new text; the page shown stays.
        const int index = number - 10;
        // Remembered before the removal, because taking out a tab can change the current index.
        // For key "10" with the first tab shown, tab 0 is removed, put back at 0 and made current
        // again. removeTab does not delete the page, so the pointer stays good.
        const int current = tabs_->currentIndex();
        QWidget* page = tabs_->widget(index);
        tabs_->removeTab(index);
        tabs_->insertTab(index, page, text);
        tabs_->setCurrentIndex(current);
        return;
    }
    static const std::map<std::string_view, std::pair<int, int>> reducerCells = {
        {"12_11", {0, 0}}, {"12_12", {1, 0}}, {"12_13", {0, 9}}};
    static const std::map<std::string_view, std::pair<int, int>> gasCells = {
        {"12_21", {0, 0}}, {"12_22", {1, 0}}, {"12_23", {0, 9}}};
    if (key == "11_1") return SetChildText<QLabel>(mapPage_, pages::DialogMap::kTitleId, text);
    if (key == "12_1") return SetChildText<QLabel>(fixPage_, pages::DialogFix::kReducerTitleId, text);
    if (key == "12_2") return SetChildText<QLabel>(fixPage_, pages::DialogFix::kGasTitleId, text);
    // The reducer and gas grids use the same three cells: the headings of the first two rows in
    // column 0, and one text in row 0, column 9.
    if (const auto cell = reducerCells.find(key); cell != reducerCells.end())
        return SetGridCell(fixPage_, pages::DialogFix::kReducerGridId, cell->second.first,
                           cell->second.second, text);
    if (const auto cell = gasCells.find(key); cell != gasCells.end())
        return SetGridCell(fixPage_, pages::DialogFix::kGasGridId, cell->second.first, cell->second.second,
                           text);
    if (key == "13_11") return SetChildText<QAbstractButton>(calibPage_, pages::DialogCalib::kStartId, text);
    if (key == "13_12") return SetChildText<QAbstractButton>(calibPage_, pages::DialogCalib::kStopId, text);
    if (key == "13_13")
        return SetChildText<QAbstractButton>(calibPage_, pages::DialogCalib::kAllInjectorsId, text);
    if (key == "13_14")
        return SetChildText<QAbstractButton>(calibPage_, pages::DialogCalib::kSmartModeId, text);
    if (key == "13_2") return SetChildText<QGroupBox>(calibPage_, pages::DialogCalib::kInjectorGroupId, text);
    // The bare "13_2" was taken by the group title above, so this sees the five-character keys.
    // The last digit picks the label: "13_23" gives k = 2 and the third injector's label. "13_25"
    // gives k = 4, which is past the labels, and goes on to the buttons.
    if (key.starts_with("13_2") && key.size() == 5) {
        const int k = key[4] - '1';
        if (k >= 0 && k < pages::DialogCalib::kInjectors)
            return SetChildText<QLabel>(calibPage_, pages::DialogCalib::kFirstInjectorLabelId + k, text);
        // "13_25" and "13_26": the on and the off buttons of all four injectors.
        const int first = pages::DialogCalib::kFirstInjectorOnId + (key == "13_26" ? 1 : 0);
        // On and off buttons alternate in their ids, hence the step of two: from the first on
        // button the offsets are 0, 2, 4, 6 for on and 1, 3, 5, 7 for off.
        for (int i = 0; i < pages::DialogCalib::kInjectors; ++i)
            SetChildText<QAbstractButton>(calibPage_, first + 2 * i, text);
        return;
    }
    // The parameter page is asked before the number ranges below, so a key it accepts does not
    // reach them.
    if (paraPage_->ApplyLanguageText(std::string(key), text)) return;
    if (number >= 60 && number <= 67) {
        // Keys 60 to 67 fill entries 0 to 7. They are stored here and handed to the parameter page
        // after the last key.
        tables_.advancedTexts.entries[static_cast<std::size_t>(number - 60)] = text;
        return;
    }
    static const std::map<int, int> liveCheckBoxes = {
        {100, 1082}, {101, 1087}, {102, 1088}, {103, 1090}, {110, 1093}, {111, 1094}, {112, 1095},
        {113, 1096}, {120, 1097}, {121, 1098}, {130, 1099}, {131, 1100}, {140, 1101}, {150, 1102}};
    if (const auto box = liveCheckBoxes.find(number); box != liveCheckBoxes.end()) {
        // The table above turns the key number into the id of the value's check box, as the two
        // are numbered differently: key 110 goes to box 1093.
        livePanel_->SetValueCaption(box->second, text);
        return;
    }
    switch (number) {
        case 200:
            // The status texts are stored here without touching the status line; OnLanguageChosen
            // sets the link status and versions again after the set-up.
            statusTexts_.notConnected = "   " + utf8;
            return;
        case 201:
            statusTexts_.connecting = "   " + utf8;
            return;
        case 202:
            statusTexts_.connected = "   " + utf8;
            return;
        case 210:
            statusTexts_.firmwareVersionLabel = utf8;
            return;
        case 211:
            statusTexts_.hardwareVersionLabel = utf8;
            return;
        case 700:
            setWindowTitle(text);
            return;
        default:
            break;
    }
    if (number >= 701 && number <= 715) {
        // The offset is 700, not 701, so keys 701 to 715 fill entries 1 to 15. Key 700 itself is
        // the window title, handled above.
        tables_.dialogTexts->entries[static_cast<std::size_t>(number - 700)] = utf8;
    } else if (number >= 800 && number < 800 + static_cast<int>(MessageTexts::kCount)) {
        // A message box never goes empty: a file without the text leaves the built-in one.
        if (!utf8.empty() || MessageTexts::Defaults()[static_cast<std::size_t>(number - 800)].empty())
            messages_.entries[static_cast<std::size_t>(number - 800)] = utf8;
    } else if (number >= 1100 && number <= 1113) {
        // Keys 1100 to 1113 fill entries 0 to 13, which SetUpPages passes to the calibration page
        // through CalibTextsByKey.
        tables_.calibTexts[static_cast<std::size_t>(number - 1100)] = utf8;
    } else if (number >= 1200 && number <= 1226) {
        tables_.smartTexts[static_cast<std::size_t>(number - 1200)] = utf8;
    } else if (number >= 1300 && number <= 1303) {
        tables_.obdCodeTexts[static_cast<std::size_t>(number - 1300)] = utf8;
    }
}

// Switches the language while the program runs. The choice has to be on disk before SetUpPages,
// because ApplyLanguageTexts finds the language by reading the stored selection, not from the
// index given here. An index past the list is ignored.
void CR8Dlg::OnLanguageChosen(std::size_t index) {
    if (index >= languageItems_.size()) return;
    // Sets the mark even when the call did not come from a click. setChecked does not emit
    // triggered, so this does not call the method again.
    if (QAction* item = menu_.action(command::kFirstLanguage + static_cast<int>(index)))
        item->setChecked(true);
    // The language in use is the one language.ini names: when it cannot be written the language stays, its
    // mark goes back, and the fitter is told why.
    if (const FileWriteResult written =
            WriteLanguageSelection(platform_.workingDirectory, languageItems_[index].fileName);
        !written) {
        // The selection is read back from disk to find the language still in force; checking its
        // item clears the mark on the refused one through the exclusive group.
        const std::string current = ReadLanguageSelection(platform_.workingDirectory).fileName;
        for (std::size_t i = 0; i < languageItems_.size(); ++i) {
            QAction* mark = menu_.action(command::kFirstLanguage + static_cast<int>(i));
            if (mark && languageItems_[i].fileName == current) mark->setChecked(true);
        }
        files_->ReportFileNotWritten("FileWriteLanguageText",
                                     QStringLiteral("语言没有切换：无法写入 language.ini：%s"), written);
        return;
    }
    translations_.Use(QString::fromStdString(languageItems_[index].locale));
    session_->ClearSectionMask(RereadCause::LanguageChange);
    SetUpPages();
    // Repeated after the set-up so that nothing entered in the mask while the pages were being set
    // up remains in it.
    session_->ClearSectionMask(RereadCause::LanguageChange);
    // The status and versions are set again although the link has not changed, so that they are
    // put together from the new texts.
    const bool connected = session_->flags().Test(LinkFlag::Connected);
    session_->SetLinkStatus(connected ? LinkStatus::Connected : LinkStatus::NotConnected);
    session_->SetVersionsStatus(connected);
    // Held values are not read again: the pages set up anew show them again at once.
    if (session_->heldWork()) {
        ShowRecordA();
        ShowRecordD();
        RefreshReducerGrid();
        RefreshGasGrid();
        mapPage_->ShowTable();
    }
    ApplyOfflineState();
}

}  // namespace k42::app
