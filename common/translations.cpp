#include "common/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {

struct LanguageLocale {
    const char* language;
    const char* locale;
};

// The language files shipped with the program and the locale of their texts.
constexpr LanguageLocale kLanguageLocales[] = {
    {"Deutsch", "de"},
    {"English", "en"},
    {"Francais", "fr"},
};

}  // namespace

QString locale_for_language(const QString& language_name) {
    for (const auto& entry : kLanguageLocales)
        if (language_name == QLatin1String(entry.language)) return QString::fromLatin1(entry.locale);
    return QStringLiteral("en");
}

QString program_translation_file(const QString& locale) {
    return QStringLiteral(":/i18n/quillon_%1.qm").arg(locale);
}

QString Translations::apply(const QString& language_name) {
    const QString locale = locale_for_language(language_name);
    if (locale == m_locale) return locale;
    // A translator must be removed and installed again for the application to send LanguageChange.
    QCoreApplication::removeTranslator(&m_qt);
    QCoreApplication::removeTranslator(&m_program);
    m_locale = locale;
    m_qt_loaded =
        m_qt.load(QStringLiteral("qtbase_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    m_program_loaded = m_program.load(program_translation_file(locale));
    if (m_qt_loaded) QCoreApplication::installTranslator(&m_qt);
    if (m_program_loaded) QCoreApplication::installTranslator(&m_program);
    return locale;
}
