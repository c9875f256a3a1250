/*
 * Builds the menu bar's popups and commands and registers each action it makes under its command
 * id. Creating an action through the helpers also enters it in the map, so later code finds it by
 * id rather than by text or position. The Port popup is left empty here, and the language popup
 * starts with Chinese alone. Removal undoes both sides, the popup entry and the map entry.
 */
#include "app/main_menu.hpp"

namespace k42::app {

namespace {

// Creates and registers the action but attaches it to no menu; the caller must add it to a popup
// or to the bar, or it stays invisible.
QAction* Item(MainMenu& menu, QWidget* parent, int id, const QString& text) {
    auto* action = new QAction(text, parent);
    action->setObjectName(QString::number(id));
    menu.actions[id] = action;
    return action;
}

QAction* PopupItem(MainMenu& menu, QMenu* popup, int id, const QString& text) {
    QAction* action = Item(menu, popup, id, text);
    popup->addAction(action);
    return action;
}

}  // namespace

// An id that is absent or already removed is ignored, so repeated calls do no harm.
void MainMenu::Remove(int id) {
    QAction* item = action(id);
    if (!item) return;
    for (QMenu* popup : {port, file, language, advanced, help})
        if (popup) popup->removeAction(item);
    // The entry goes at once, so action(id) returns null from here on, while the object itself
    // lives until the event loop deletes it. An action placed directly on the bar is in none of
    // the popups above and leaves the bar when it is destroyed.
    actions.erase(id);
    item->deleteLater();
}

MainMenu BuildMainMenu(QMenuBar* bar) {
    MainMenu menu;
    menu.port = bar->addMenu(QStringLiteral("端口(&P)"));

    menu.file = bar->addMenu(QStringLiteral("文件(&F)"));
    PopupItem(menu, menu.file, command::kOpen, QStringLiteral("打开(&O)"))->setShortcut(QKeySequence::Open);
    PopupItem(menu, menu.file, command::kSave, QStringLiteral("保存(&S)"))->setShortcut(QKeySequence::Save);
    PopupItem(menu, menu.file, command::kCompare, QStringLiteral("与文件比较(&C)..."));
    PopupItem(menu, menu.file, command::kRestoreBackup, QStringLiteral("恢复最近的备份(&B)"));
    PopupItem(menu, menu.file, command::kLibrary, QStringLiteral("&Library..."));
    PopupItem(menu, menu.file, command::kReport, QStringLiteral("施工报告(&J)..."));
    PopupItem(menu, menu.file, command::kFactoryReset, QStringLiteral("出厂设定(&R)"));
    PopupItem(menu, menu.file, command::kPasswordSetting, QStringLiteral("密码设置(&E)"));
    menu.file->addSeparator();
    PopupItem(menu, menu.file, command::kExit, QStringLiteral("退出(&X)"));

    menu.language = bar->addMenu(QStringLiteral("语言(&L)"));
    QAction* chinese = PopupItem(menu, menu.language, command::kChinese, QStringLiteral("中文"));
    chinese->setCheckable(true);
    // Matches the built-in texts, which are Chinese.
    chinese->setChecked(true);

    menu.advanced = bar->addMenu(QStringLiteral("高级(&A)"));
    PopupItem(menu, menu.advanced, command::kAdditionalParameters, QStringLiteral("喷轨参数设置(&J)..."));
    PopupItem(menu, menu.advanced, command::kFuelAssist, QStringLiteral("燃油辅助(&P)"));
    PopupItem(menu, menu.advanced, command::kManufacturerPassword, QStringLiteral("厂家密码(&M)"));
    PopupItem(menu, menu.advanced, command::kTroubleCodes, QStringLiteral("OBD故障码..."));
    PopupItem(menu, menu.advanced, command::kDrivesFit, QStringLiteral("Fit from &drives..."));

    bar->addAction(Item(menu, bar, command::kUpgrade, QStringLiteral("升级(&C)")));
    QAction* manual = Item(menu, bar, command::kManual, QStringLiteral("说明书(&D)"));
    manual->setShortcut(QKeySequence(Qt::Key_F1));
    bar->addAction(manual);
    bar->addAction(Item(menu, bar, command::kScope, QStringLiteral("示波器(&O)")));

    menu.help = bar->addMenu(QStringLiteral("帮助(&H)"));
    PopupItem(menu, menu.help, command::kAbout, QStringLiteral("关于(&A)"));
    return menu;
}

}  // namespace k42::app
