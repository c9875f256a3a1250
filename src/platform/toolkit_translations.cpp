#include "platform/toolkit_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace k42::platform {

ToolkitTranslations::ToolkitTranslations() : translator_(std::make_unique<QTranslator>()) {}

ToolkitTranslations::~ToolkitTranslations() {
    Remove();
}

void ToolkitTranslations::Remove() {
    if (installed_) QCoreApplication::removeTranslator(translator_.get());
    installed_ = false;
}

bool ToolkitTranslations::Use(const QString& locale) {
    Remove();
    locale_ = locale;
    // Dates and numbers the toolkit writes by itself (the file dialogs' lists) follow the same language;
    // with no locale named, the built-in English.
    QLocale::setDefault(locale.isEmpty() ? QLocale(QLocale::English) : QLocale(locale));
    if (locale.isEmpty()) return true;
    // A file name only: a locale from a language file cannot point the loader anywhere else.
    if (locale.contains(QLatin1Char('/')) || locale.contains(QLatin1Char('\\')) ||
        locale.contains(QLatin1Char('.')))
        return false;
    translator_ = std::make_unique<QTranslator>();
    if (!translator_->load(QStringLiteral("qtbase_") + locale,
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    installed_ = QCoreApplication::installTranslator(translator_.get());
    return installed_;
}

}  // namespace k42::platform
