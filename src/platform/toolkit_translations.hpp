#pragma once

#include <QString>
#include <memory>

class QTranslator;

namespace k42::platform {

// The toolkit's own texts (the standard buttons of message boxes, the file dialogs) in the language a
// language file names in its "Locale" line, from the translations installed with Qt. An empty locale, or
// one without installed translations, leaves the toolkit's built-in English. The locale also becomes the
// program's default locale, in which the toolkit writes dates and sizes.
//
// Thread: the UI thread; the translation is installed into the running application.
class ToolkitTranslations {
  public:
    ToolkitTranslations();
    ~ToolkitTranslations();
    ToolkitTranslations(const ToolkitTranslations&) = delete;
    ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

    // Replaces the installed translation; false when none was found for a non-empty locale.
    bool Use(const QString& locale);
    const QString& locale() const { return locale_; }

  private:
    void Remove();

    std::unique_ptr<QTranslator> translator_;
    bool installed_ = false;
    QString locale_;
};

}  // namespace k42::platform
