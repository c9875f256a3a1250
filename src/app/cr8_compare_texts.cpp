// The texts of the compare view, named after the pages' labels, and the named texts of the menu commands.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

#include "app/cr8_dlg.hpp"
#include "app/dialog_compare.hpp"
#include "app/library_window.hpp"
#include "pages/dialog_fix.hpp"
#include "pages/dialog_map.hpp"
#include "pages/dialog_para.hpp"

namespace k42::app {

namespace {

// Trims first, so that a colon followed by blanks is still found at the end, then drops each
// trailing ASCII or full-width colon. " Speed:： " becomes "Speed"; a text of colons alone becomes
// empty.
QString WithoutColon(QString text) {
    text = text.trimmed();
    while (text.endsWith(u':') || text.endsWith(QChar(0xFF1A))) text.chop(1);
    return text;
}

}  // namespace

// The compare view names every difference as the pages do.
CompareTexts CR8Dlg::CompareTextsNow() const {
    // The strings are copied as they stand now, while fieldLabel looks its label up at each call.
    CompareTexts texts;
    texts.title = tables_.Named("CompareTitle", QStringLiteral("比较配置"));
    texts.equal = tables_.Named("CompareEqualText", QStringLiteral("两个配置相同。"));
    texts.setting = tables_.Named("CompareSettingHeader", QStringLiteral("参数"));
    // The indexes rely on the tab order: parameters, map, temperature.
    texts.parametersTab = tabs_->tabText(0);
    texts.mapTab = tabs_->tabText(1);
    texts.temperatureTab = tabs_->tabText(2);
    const auto title = [this](int id) {
        // The page's labels are found by object name, which is the id in decimal. An id without a
        // label gives an empty title.
        const auto* label = fixPage_->findChild<QLabel*>(QString::number(id));
        return label ? label->text() : QString();
    };
    texts.reducerTitle = title(pages::DialogFix::kReducerTitleId);
    texts.gasTitle = title(pages::DialogFix::kGasTitleId);
    // Holds this window's pointer, so the texts must not be used after the window is gone.
    texts.fieldLabel = [this](const units::ParameterField& field) { return FieldLabel(field); };
    return texts;
}

// The label the parameter page (or its Advanced dialog) gives the field.
QString CR8Dlg::FieldLabel(const units::ParameterField& field) const {
    // The label is looked for in three places, in order: the widget on the parameter page that
    // carries the key, the advanced texts, and the field's built-in label. The suffix is added to
    // whichever was found.
    const QString key = QString::fromLatin1(field.labelKey);
    QString text;
    if (!key.isEmpty()) {
        for (const QWidget* widget : paraPage_->findChildren<QWidget*>()) {
            if (widget->property("languageKey").toString() != key) continue;
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                text = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
                text = button->text();
            // The group's title tells which "Temperature" or "Engine speed" it is.
            for (const QWidget* up = widget->parentWidget(); up && up != paraPage_; up = up->parentWidget())
                if (const auto* group = qobject_cast<const QGroupBox*>(up)) {
                    // Only the nearest enclosing group counts. A label "Speed:" in a group
                    // "Engine:" gives "Engine · Speed".
                    text = WithoutColon(group->title()) + QStringLiteral(" · ") + WithoutColon(text);
                    break;
                }
            // The first widget with the key settles the search, whatever text it gave.
            break;
        }
        // A key that is not a number converts to 0 and so misses the range. Key 63 takes entry 3.
        const int number = key.toInt();
        if (text.isEmpty() && number >= 60 && number <= 67)
            text = tables_.advancedTexts.entries[static_cast<std::size_t>(number - 60)];
    }
    if (text.isEmpty()) text = QString::fromLatin1(field.label);
    return WithoutColon(text) + QString::fromLatin1(field.suffix);
}

// Sets the menu texts again from the current tables. An action or a library window that does not
// exist is passed over.
void CR8Dlg::ApplyNamedTexts() {
    if (QAction* item = menu_.action(command::kCompare))
        item->setText(tables_.Named("CompareMenu", QStringLiteral("与文件比较(&C)...")));
    if (QAction* item = menu_.action(command::kRestoreBackup))
        item->setText(tables_.Named("BackupRestoreMenu", QStringLiteral("恢复最近的备份(&B)")));
    if (QAction* item = menu_.action(command::kReport))
        item->setText(tables_.Named("ReportMenu", QStringLiteral("施工报告(&J)...")));
    if (QAction* item = menu_.action(command::kLibrary))
        item->setText(tables_.Named("LibraryMenu", QStringLiteral("&Library...")));
    if (libraryWindow_) libraryWindow_->ApplyTexts();
    if (QAction* item = menu_.action(command::kDrivesFit))
        item->setText(tables_.Named("DrivesMenu", QStringLiteral("Fit from &drives...")));
    // The map page gets a lookup instead of finished texts, so it can ask for a text by key
    // whenever it needs one.
    mapPage_->SetEditTexts(
        [this](std::string_view key, const QString& own) { return tables_.Named(key, own); });
}

}  // namespace k42::app
