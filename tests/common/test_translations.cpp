/*
 * Checks how a language name selects a locale, that the translation files for the locales exist,
 * and that Translations installs and removes translators as languages change. The lookups go
 * through QCoreApplication::translate, which sees the translators of the whole process, so what
 * one Translations object leaves behind would show in later tests.
 */
#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include "common/translations.h"

// The program's added texts follow the language file's locale; runs without a display.
class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void locale_of_language_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("locale");
        QTest::newRow("Deutsch") << "Deutsch"
                                 << "de";
        QTest::newRow("English") << "English"
                                 << "en";
        QTest::newRow("Francais") << "Francais"
                                  << "fr";
        QTest::newRow("other file keeps English") << "Dansk"
                                                  << "en";
        // Names are compared exactly: deutsch is not Deutsch and falls back to en, as an unknown
        // or empty name does.
        QTest::newRow("letter case counts") << "deutsch"
                                            << "en";
        QTest::newRow("empty") << ""
                               << "en";
    }
    void locale_of_language() {
        QFETCH(QString, language);
        QFETCH(QString, locale);
        QCOMPARE(locale_for_language(language), locale);
    }

    // Every locale's translations are built into the program.
    void built_in_files_data() {
        QTest::addColumn<QString>("locale");
        QTest::newRow("de") << "de";
        QTest::newRow("en") << "en";
        QTest::newRow("fr") << "fr";
    }
    void built_in_files() {
        QFETCH(QString, locale);
        // On failure the message names the path that was looked for.
        QVERIFY2(QFile::exists(program_translation_file(locale)),
                 qPrintable(program_translation_file(locale)));
    }

    // Switching back and forth: each switch replaces the earlier translators (a stale German
    // translator left installed would win over the French one, or over English).
    void added_texts_follow_the_language_data() {
        // The languages are applied in list order to one object, and only the last may decide the
        // text shown.
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("shown");
        const QString english = QStringLiteral("%1 is in use by another program.");
        const QString german = QStringLiteral("%1 wird von einem anderen Programm benutzt.");
        const QString french = QString::fromUtf8("%1 est utilisé par un autre programme.");
        QTest::newRow("Deutsch") << QStringList{"Deutsch"} << german;
        QTest::newRow("Francais") << QStringList{"Francais"} << french;
        QTest::newRow("English") << QStringList{"English"} << english;
        QTest::newRow("Deutsch then Francais") << QStringList{"Deutsch", "Francais"} << french;
        QTest::newRow("Francais then English") << QStringList{"Francais", "English"} << english;
        // An unknown language must switch to English, not keep the German applied before it.
        QTest::newRow("Deutsch then other file") << QStringList{"Deutsch", "Dansk"} << english;
        QTest::newRow("English then Deutsch") << QStringList{"English", "Deutsch"} << german;
    }
    void added_texts_follow_the_language() {
        QFETCH(QStringList, languages);
        QFETCH(QString, shown);
        // Made anew for each row, so a row starts without the languages of the one before.
        Translations translations;
        for (const QString& language : languages) translations.apply(language);
        // Checked on its own because the next check cannot show it for English: translate returns
        // the source text when no translator has an entry, which is the very text expected.
        QVERIFY(translations.program_texts_loaded());
        QCOMPARE(QCoreApplication::translate("ModuleConnection", "%1 is in use by another program."), shown);
    }

    // Qt's own texts come from Qt's translation folder (Debian: qt6-translations-l10n).
    void qt_texts_follow_the_language() {
        Translations translations;
        translations.apply(QStringLiteral("Deutsch"));
        QVERIFY(translations.qt_texts_loaded());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
        // The same object is switched, so &Oui also proves that the German &Ja no longer answers.
        translations.apply(QStringLiteral("Francais"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Oui"));
    }

    // A destroyed Translations takes its translators with it.
    void destroyed_translations_leave_english() {
        {
            // The inner block ends the object's life before the lookup below.
            Translations translations;
            translations.apply(QStringLiteral("Deutsch"));
        }
        // With no translator left, translate hands back its source text; German here would mean
        // that one is still installed.
        QCOMPARE(QCoreApplication::translate("ModuleConnection", "%1 is in use by another program."),
                 QStringLiteral("%1 is in use by another program."));
    }
};

// Translators are installed on the application object, so one is needed, though without a GUI.
QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
