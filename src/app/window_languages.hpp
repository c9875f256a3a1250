#pragma once

#include <QString>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/language_tables.hpp"
#include "files/atomic_file.hpp"
#include "files/language_texts.hpp"
#include "files/ui_texts.hpp"
#include "platform/toolkit_translations.hpp"
#include "scope/scope_texts.hpp"

class QActionGroup;
class QMenuBar;
class QTabWidget;
class QWidget;

namespace k42 {
class LinkSession;
}

namespace k42::pages {
class DialogPara;
class DialogMap;
class DialogFix;
class DialogCalib;
}  // namespace k42::pages

namespace k42::app {

struct MainMenu;
class LivePanel;
class ObdSession;
class PortMenu;

// Where the main window's texts go: its title, menus, tab pages, live panel and OBD dialogs.
struct LanguageTargets {
    QWidget& window;
    MainMenu& menu;
    QMenuBar& menuBar;
    PortMenu& portMenu;
    QTabWidget& tabs;
    pages::DialogPara& para;
    pages::DialogMap& map;
    pages::DialogFix& fix;
    pages::DialogCalib& calib;
    LivePanel& livePanel;
    ObdSession& obd;
};

// The text tables a language file fills; the window owns them, since its parts hold them from their start.
struct WindowTextTables {
    MessageTexts& messages;
    StatusTexts& status;
    LanguageTables& tables;
    scope::ScopeTexts& scope;
};

// What the window does itself when texts change.
struct LanguageHooks {
    // The window's own named texts are put into their targets (called where the named texts are complete).
    std::function<void()> applyNamedTexts;
    // The oscilloscope follows the live panel's captions.
    std::function<void()> applyScopeTexts;
    // language.ini could not be written: the fitter is told, under the text key (own as its fallback).
    std::function<void(std::string_view textKey, const QString& own, const FileWriteResult& result)>
        reportNotWritten;
    // The language has been switched and the pages set up anew.
    std::function<void()> languageSwitched;
};

// The main window's language: the Language menu of the language files, the page set-up (at start and by a
// switch) with the texts of the current language file, the toolkit's own texts in its locale, and the switch
// to the language of a menu item while the program runs.
//
// Thread: the UI thread.
class WindowLanguages final {
  public:
    WindowLanguages(std::filesystem::path workingDirectory, LinkSession& session, LanguageTargets targets,
                    WindowTextTables texts, LanguageHooks hooks);
    ~WindowLanguages();
    WindowLanguages(const WindowLanguages&) = delete;
    WindowLanguages& operator=(const WindowLanguages&) = delete;

    void BuildLanguageMenu();
    void SetUpPages();
    void ApplyLanguageTexts();
    void OnLanguageChosen(std::size_t index);
    const QString& toolkitLocale() const { return translations_.locale(); }

  private:
    void ApplyLanguageText(std::string_view key, const QString& text);
    std::map<std::string, std::string> CalibTextsByKey() const;

    std::filesystem::path workingDirectory_;
    LinkSession& session_;
    LanguageTargets targets_;
    WindowTextTables texts_;
    LanguageHooks hooks_;
    std::vector<LanguageMenuItem> languageItems_;
    QActionGroup* languageMarks_ = nullptr;
    platform::ToolkitTranslations translations_;
};

}  // namespace k42::app
