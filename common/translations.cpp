/*
 * Maps a language name to a locale and switches the application's two translators to it. Names and
 * locales outside the table fall back to English. Translations remembers the current locale, so a
 * switch happens only on a change; it then removes both translators, reloads them and installs
 * those whose files loaded.
 */
#include "common/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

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

QLocale number_locale_for_language(const QString& language_name) {
    QLocale locale(locale_for_language(language_name));
    // Without this, 1234.5 in German would read "1.234,5" instead of "1234,5".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString program_translation_file(const QString& locale) {
    return QStringLiteral(":/i18n/quillon_%1.qm").arg(locale);
}

QString locale_for_system_language() {
    switch (QLocale::system().language()) {
        case QLocale::German:
            return QStringLiteral("de");
        case QLocale::French:
            return QStringLiteral("fr");
        default:
            return QStringLiteral("en");
    }
}

QString Translations::apply(const QString& language_name) {
    return apply_locale(locale_for_language(language_name));
}

QString Translations::apply_locale(const QString& requested) {
    bool known = false;
    for (const auto& entry : kLanguageLocales) known = known || requested == QLatin1String(entry.locale);
    const QString locale = known ? requested : QStringLiteral("en");
    // m_locale starts empty, so the first call gets past this even for "en". Later calls with the
    // same locale leave the translators as they are, including one whose file did not load.
    if (locale == m_locale) return locale;
    // A translator must be removed and installed again for the application to send LanguageChange.
    QCoreApplication::removeTranslator(&m_qt);
    QCoreApplication::removeTranslator(&m_program);
    m_locale = locale;
    m_qt_loaded =
        m_qt.load(QStringLiteral("qtbase_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    m_program_loaded = m_program.load(program_translation_file(locale));
    if (m_qt_loaded) QCoreApplication::installTranslator(&m_qt);
    // Qt searches the translator installed last first, so the program's texts take precedence over
    // Qt's.
    if (m_program_loaded) QCoreApplication::installTranslator(&m_program);
    return locale;
}
