#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// The language file names the language; the texts the program adds beyond the language files (tr())
// and Qt's own texts (the buttons of message boxes, the file dialogs) follow it through two
// translators: Qt's qtbase_<locale>.qm from Qt's translation folder and the program's
// quillon_<locale>.qm built into the program.

// The locale of a language file: Deutsch -> "de", English -> "en", Francais -> "fr"; any other
// language file keeps English for these texts.
QString locale_for_language(const QString& language_name);

// The number format of a language file's texts (decimal comma in Deutsch and Francais), without
// group separators: the numbers the program adds to its windows follow the program's language, not
// the system's.
QLocale number_locale_for_language(const QString& language_name);

// The locale of the user's system language for a program that answers on the terminal: de or fr
// when the system speaks German or French, otherwise en.
QString locale_for_system_language();

class Translations {
public:
    Translations() = default;
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // Installs the translators of `language_name`'s locale on the running application in place of
    // the ones installed before. Returns that locale.
    QString apply(const QString& language_name);
    // The same for a locale ("de", "en", "fr"); any other locale gets English texts.
    QString apply_locale(const QString& locale);

    QString locale() const { return m_locale; }
    // Whether the translators' files were found (Qt's may be missing when its package is absent).
    bool qt_texts_loaded() const { return m_qt_loaded; }
    bool program_texts_loaded() const { return m_program_loaded; }

private:
    QTranslator m_qt;
    QTranslator m_program;
    QString m_locale;
    bool m_qt_loaded = false;
    bool m_program_loaded = false;
};

// Where the program's own translations sit in its resources, e.g. ":/i18n/quillon_de.qm".
QString program_translation_file(const QString& locale);
