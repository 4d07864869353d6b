/*
 * Tests language files all the way from raw bytes to the captions on screen. The first tests feed
 * bytes to a bare TextTable and check the shipped files; the later ones put files into a
 * ProgramFolder, build the main window on it and look at menus, tabs, tooltips and check marks.
 * The files have to be in the folder before the window starts or discovers languages. A table is
 * filled by overlaying one file on another, which is why several tests use tiny files with one or
 * two texts and check what stays from before.
 */
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QToolBar>
#include <QtTest>

#include "app/captions.h"
#include "app/language_file.h"
#include "app/text_table.h"
#include "app_fixture.h"

// The slots share no state: each builds its own table, or its own folder and window, so they can
// run alone or in any order.
class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    // One line set or a few lines: which index ends up with which text, and how many texts the
    // file stored (lines without "=" and indices outside the table store nothing).
    void reader_data() {
        // The stored column counts accepted lines, not distinct indices: "9=first" and "9=second"
        // give 2, although only the second text remains.
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stored");
        // Only the first "=" separates, so "7=a=b" stores "a=b" under 7.
        QTest::newRow("split at the first =") << QByteArray("7=a=b") << 7 << "a=b" << 1;
        QTest::newRow("blank before =") << QByteArray("12 =x") << 12 << "x" << 1;
        QTest::newRow("blank after = is kept") << QByteArray("12= x") << 12 << " x" << 1;
        QTest::newRow("trailing blanks kept") << QByteArray("6=x  \r\n") << 6 << "x  " << 1;
        QTest::newRow("tab removed") << QByteArray("5=a\tb") << 5 << "ab" << 1;
        QTest::newRow("tab before index") << QByteArray("\t10=x") << 10 << "x" << 1;
        QTest::newRow("heading without =") << QByteArray("Quillon\r\n\r\n") << 0 << "" << 0;
        QTest::newRow("no number is index 0") << QByteArray("Datei=File") << 0 << "File" << 1;
        // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, where rounding halves up
        // would give 3 and 4.
        QTest::newRow("2.5 rounds to 2") << QByteArray("2.5=two") << 2 << "two" << 1;
        QTest::newRow("3.5 rounds to 4") << QByteArray("3.5=four") << 4 << "four" << 1;
        QTest::newRow("later line wins") << QByteArray("9=first\r\n9=second\r\n") << 9 << "second" << 2;
        QTest::newRow("CR alone ends a line") << QByteArray("1=a\r2=b") << 1 << "a" << 2;
        QTest::newRow("line after a lone CR") << QByteArray("1=a\r2=b") << 2 << "b" << 2;
        // One CR anywhere in the contents makes CR the line end, and an LF on its own is then part
        // of the text. So "1=a\n2=b\r\n" is a single line for index 1 with the text "a\n2=b".
        // Without any CR the same LF would end the line and two texts would be stored.
        QTest::newRow("lone LF stays in the line") << QByteArray("1=a\nb\r\n") << 1 << "a\nb" << 1;
        QTest::newRow("LF line is one line") << QByteArray("1=a\n2=b\r\n") << 1 << "a\n2=b" << 1;
        QTest::newRow("no CR at all: LF ends lines") << QByteArray("1=a\n2=b\n") << 2 << "b" << 2;
        QTest::newRow("no CR at all: first line") << QByteArray("1=a\n2=b") << 1 << "a" << 2;
        QTest::newRow("no CR at all: empty lines") << QByteArray("\n\n3=c\n\n") << 3 << "c" << 1;
        QTest::newRow("empty text") << QByteArray("8=\r\n") << 8 << "" << 1;
        // Bytes 0x80 to 0x9f are where Windows-1252 and Latin-1 differ: 0x80 has to become the
        // euro sign and 0x84 a low quotation mark, not control characters.
        QTest::newRow("Windows-1252")
            << QByteArray("4=\xe4\xf6\xfc\xdf \x80 \x84x\x93") << 4 << QString::fromUtf8("äöüß € „x“") << 1;
        // Windows-1252 assigns no character to 0x81; the byte is kept as U+0081 and neither
        // dropped nor replaced.
        QTest::newRow("undefined byte kept as control")
            << QByteArray("4=\x81") << 4 << QString(QChar(0x81)) << 1;
        QTest::newRow("index 700 is the last") << QByteArray("700=end") << 700 << "end" << 1;
        // A line with an index out of range is skipped by itself; the line after it must still be
        // stored.
        QTest::newRow("index 701 skipped") << QByteArray("701=x\r\n3=ok") << 3 << "ok" << 1;
        QTest::newRow("negative index skipped") << QByteArray("-1=x\r\n3=ok") << 3 << "ok" << 1;
        // This number does not fit into 64 bits, so it must be skipped and not wrap round to an
        // index inside the table.
        QTest::newRow("huge index skipped")
            << QByteArray("99999999999999999999999=x\r\n3=ok") << 3 << "ok" << 1;
        QTest::newRow("empty file") << QByteArray() << 0 << "" << 0;
        // The length 11 is given because the bytes contain zeros, at which a plain C string would
        // end. What stands before the "=" is no number, so the text goes to index 0; the second
        // line has no "=" and stores nothing.
        QTest::newRow("binary junk") << QByteArray("\x00\xff\x01=\x02\x00z\r\n\xfe\xfd", 11) << 0
                                     << QString::fromUtf8("\x02") + QChar(0) + QStringLiteral("z") << 1;
        QTest::newRow("very long line")
            << QByteArray("11=") + QByteArray(200000, 'x') << 11 << QString(200000, QLatin1Char('x')) << 1;
    }
    void reader() {
        QFETCH(QByteArray, contents);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(int, stored);
        TextTable table;
        // The overlay has to run first, as the text is read from what it stored. Rows that store
        // nothing rely on an unused index reading as an empty text.
        QCOMPARE(table.overlay(contents), stored);
        QCOMPARE(table.text(index), text);
    }

    // The second overlay brings only text 0, so text 101 must survive from the first one.
    void table_overlays_and_never_clears() {
        TextTable table;
        table.overlay("101=Handbuch fehlt\r\n0=Datei\r\n");
        table.overlay("0=File\r\n");
        QCOMPARE(table.text(0), QStringLiteral("File"));
        QCOMPARE(table.text(101), QStringLiteral("Handbuch fehlt"));
        // Indices just outside the table, below 0 and above 700, read as an empty text.
        QCOMPARE(table.text(-1), QString());
        QCOMPARE(table.text(701), QString());
        // A file that cannot be opened is reported by the return value and leaves the table as it
        // was.
        QVERIFY(!table.overlay_file(QStringLiteral("/nonexistent/English.lang")));
        QCOMPARE(table.text(0), QStringLiteral("File"));
    }

    // The shipped files: Windows-1252 with CR LF, one text for every index the program uses.
    void shipped_files_complete_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Deutsch") << "Deutsch";
        QTest::newRow("English") << "English";
        QTest::newRow("Francais") << "Francais";
    }
    void shipped_files_complete() {
        QFETCH(QString, language);
        // Reads the file from the source tree, so the check covers what is shipped and not a copy
        // made for a test.
        QFile file(QStringLiteral(QUILLON_SOURCE_DIR "/resources/lang/") + language +
                   QStringLiteral(".lang"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY(!contents.contains("\xef\xbb\xbf"));                                // no byte order mark
        QCOMPARE(contents.count('\n'), contents.count("\r\n"));                     // every line ends CR LF
        QVERIFY(!contents.contains("\xc3\xa4") && !contents.contains("\xc3\xa9"));  // not UTF-8
        // A set, so an index that occurs twice in a file counts once in the size comparison below.
        QSet<qint64> indices;
        for (const LanguageLine& line : read_language_lines(contents)) {
            QVERIFY2(!line.text.trimmed().isEmpty(), qPrintable(QString::number(line.index)));
            indices.insert(line.index);
        }
        // Every index a shipped file may hold. A new text needs its index here and a line in each
        // of the three files; otherwise the loop or the size comparison below fails.
        const QList<int> used = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,
                                 15,  16,  17,  18,  20,  22,  23,  24,  25,  27,  28,  29,  30,  31,  32,
                                 33,  34,  35,  36,  37,  38,  39,  46,  47,  48,  49,  50,  51,  52,  53,
                                 54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  94,  95,  96,
                                 97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                                 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
                                 127, 128, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 144, 145,
                                 146, 147, 158, 159, 160, 161, 162, 163, 164, 225, 241, 443};
        for (int index : used) QVERIFY2(indices.contains(index), qPrintable(QString::number(index)));
        // The loop has found all listed indices, so equal sizes mean that the file holds no index
        // besides them.
        QCOMPARE(indices.size(), used.size());
    }

    void discovery_data() {
        // Deutsch and English are expected in every row, even where the folder has no file for
        // them; other names appear only when a file brings them.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("shipped three") << QStringList{"Deutsch.lang", "English.lang", "Francais.lang"}
                                       << QStringList{"Deutsch", "English", "Francais"};
        QTest::newRow("capital extension keeps it")
            << QStringList{"English.lang", "Dansk.LANG"} << QStringList{"Deutsch", "English", "Dansk.LANG"};
        // With nothing in front of the extension there is no name to show, so ".lang" adds no
        // entry.
        QTest::newRow("only the extension")
            << QStringList{".lang", "notes.txt"} << QStringList{"Deutsch", "English"};
        QTest::newRow("every .lang removed")
            << QStringList{"Mix.lang.lang"} << QStringList{"Deutsch", "English", "Mix"};
    }
    void discovery() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, entries);
        // The empty list creates a folder without language files, so the entries come from the
        // files of the row and the two fixed names alone.
        ProgramFolder folder{QStringList()};
        for (const QString& name : files) folder.write(name, "0=x\r\n");
        frm_main window(folder.path());
        window.language().language_discover();
        QStringList captions;
        for (QAction* entry : window.language().mnu_sprache_eintrag()) captions << entry->text();
        // Counts all actions of the menu, so a separator or a leftover entry would fail here as
        // well.
        QCOMPARE(control<QMenu>(window, "mnu_sprache")->actions().size(), entries.size());
        // The first two places are fixed and compared in order. All entries are then sorted before
        // the comparison, so the order of the others is left open.
        QCOMPARE(captions.mid(0, 2), entries.mid(0, 2));
        captions.sort();
        entries.sort();
        QCOMPARE(captions, entries);
    }

    // The check mark follows language_name exactly (letter case counts); none when nothing matches.
    void check_mark_data() {
        QTest::addColumn<QString>("language");
        // Position of the checked entry: Deutsch is 0, English 1 and Francais 2. With -1 no
        // position matches, so every entry must be unchecked.
        QTest::addColumn<int>("checked");
        QTest::newRow("built-in") << "English" << 1;
        QTest::newRow("discovered") << "Francais" << 2;
        QTest::newRow("other case") << "francais" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void check_mark() {
        QFETCH(QString, language);
        QFETCH(int, checked);
        ProgramFolder folder({QStringLiteral("Francais")});
        frm_main window(folder.path());
        window.language().language_discover();
        // Written after the entries exist and before settings_load() reads it, because the mark
        // can only be put on an entry that is already in the menu.
        folder.setting(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), language);
        window.project().settings_load();  // reads language_name and sets the check mark
        for (int i = 0; i < window.language().mnu_sprache_eintrag().size(); ++i)
            QCOMPARE(window.language().mnu_sprache_eintrag()[i]->isChecked(), i == checked);
    }

    void load_applies_captions() {
        ProgramFolder folder;
        StartedWindow window(folder, QStringLiteral("Francais"));
        QCOMPARE(control<QMenu>(*window, "mnu_datei")->title(), QStringLiteral("&Fichier"));
        QCOMPARE(control<QMenu>(*window, "mnu_datenkabel")->title(), QString::fromUtf8("&Câble de données"));
        QCOMPARE(manual_entry(*window, 0)->text(), QStringLiteral("Mode d'emploi Qo-Ri-Kest"));
        QCOMPARE(manual_entry(*window, 1)->text(), QStringLiteral("Mode d'emploi Qo-Ta-Kest"));
        QCOMPARE(control<QTabBar>(*window, "xts_main")->tabText(1), QStringLiteral("Diagnostic"));
        // Compared with the loaded text by its index, so a new wording in the file does not break
        // the check; it tests that the text reaches the right control.
        QCOMPARE(control<QTabBar>(*window, "xts_konfig")->tabText(0), window->text(14));
        QCOMPARE(control<QGroupBox>(*window, "fra_status")->title(), QString::fromUtf8("État"));
        QCOMPARE(control<QPushButton>(*window, "cmd_konfiguration_auslesen")->toolTip(), window->text(159));
        // Tooltips by toolbar position, shown without the menu's mnemonic marker.
        const QList<QAction*> items = control<QToolBar>(*window, "toolbar")->actions();
        QCOMPARE(items[1]->toolTip(), QStringLiteral("Nouveau projet"));
        QCOMPARE(items[6]->toolTip(), QString::fromUtf8("Transférer la configuration"));
        QCOMPARE(items[8]->toolTip(), QStringLiteral("Mode d'emploi"));
        QCOMPARE(items[0]->toolTip(), QStringLiteral("Projekt"));
    }

    // Captions composed from one text: the servo boxes replace every "1", the output labels
    // carry their number.
    void composed_captions() {
        ProgramFolder folder{QStringList{QStringLiteral("English")}};
        // Text 37 holds the digit twice on purpose of the check: replacing just the first one
        // would give "Servo 2 of 1" and not "Servo 2 of 2".
        folder.write(QStringLiteral("Test.lang"), "37=Servo 1 of 1\r\n47=Out\r\n11=Manual\r\n95=module\r\n");
        StartedWindow window(folder, QStringLiteral("Test"));
        // Gathers the captions of all check boxes, labels and frames, so the test does not depend
        // on the object names of the composed ones.
        QStringList captions;
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) captions << box->text();
        for (QLabel* label : window->findChildren<QLabel*>()) captions << label->text();
        for (QGroupBox* frame : window->findChildren<QGroupBox*>()) captions << frame->title();
        for (const char* expected : {"Servo 1 of 1", "Servo 2 of 2", "Servo 4 of 4",
                                     "Out 1:", "Out 16:", "Bluetooth module Qo-Ri-Kest"})
            QVERIFY2(captions.contains(QString::fromLatin1(expected)), expected);
        QCOMPARE(manual_entry(*window, 1)->text(), QStringLiteral("Manual Qo-Ta-Kest"));
    }

    // Choosing a language overlays the table: a text the new file lacks stays from the old one.
    void choose_language_overlays() {
        ProgramFolder folder({QStringLiteral("Deutsch"), QStringLiteral("English")});
        folder.write(QStringLiteral("Mini.lang"), "0=Mini\r\n");
        StartedWindow window(folder, QStringLiteral("Deutsch"));
        const QString german_101 = window->text(101);
        // Without this the comparison of text 101 further down could pass with two empty texts.
        QVERIFY(!german_101.isEmpty());
        QCOMPARE(window->language().mnu_sprache_eintrag().size(), 3);
        // Position 2 is the first entry after Deutsch and English, here Mini.
        window->language().mnu_sprache_eintrag()[2]->trigger();
        QCOMPARE(window->state().language_name, QStringLiteral("Mini"));
        // The file says "Mini" without a marker; the access key marker in front is added when the
        // caption is set.
        QCOMPARE(control<QMenu>(*window, "mnu_datei")->title(), QStringLiteral("&Mini"));
        QCOMPARE(window->text(101), german_101);
        QCOMPARE(window->language().mnu_sprache_eintrag()[0]->isChecked(), false);
        QCOMPARE(window->language().mnu_sprache_eintrag()[2]->isChecked(), true);
    }

    // A chosen language without its file shows English; the check mark stays on the chosen entry.
    void missing_file_falls_back_to_english() {
        ProgramFolder folder({QStringLiteral("Deutsch"), QStringLiteral("English")});
        // The capital extension stays in the entry's name, and no file is found for that name when
        // it is chosen. This makes the fallback reachable through the menu.
        folder.write(QStringLiteral("Dansk.LANG"), "0=Fil\r\n");
        StartedWindow window(folder, QStringLiteral("Deutsch"));
        window->language().mnu_sprache_eintrag()[2]->trigger();
        // The name tells which language was loaded, not which entry was clicked, so it differs
        // from the check mark here.
        QCOMPARE(window->state().language_name, QStringLiteral("English"));
        QCOMPARE(control<QMenu>(*window, "mnu_datei")->title(), QStringLiteral("&File"));
        QVERIFY(window->language().mnu_sprache_eintrag()[2]->isChecked());
        QVERIFY(!window->language().mnu_sprache_eintrag()[1]->isChecked());
    }

    void saved_language_without_file_starts_in_english() {
        ProgramFolder folder({QStringLiteral("Deutsch"), QStringLiteral("English")});
        StartedWindow window(folder, QStringLiteral("Francais"));
        QCOMPARE(window->state().language_name, QStringLiteral("English"));
        QCOMPARE(control<QMenu>(*window, "mnu_hilfe")->title(), QStringLiteral("&Help"));
        QCOMPARE(window->language().mnu_sprache_eintrag().size(), 2);
        // English is loaded but its entry is not marked either, since no entry matches the saved
        // name Francais.
        for (QAction* entry : window->language().mnu_sprache_eintrag()) QVERIFY(!entry->isChecked());
    }

    // A file saved with LF line ends only (a Linux editor) reads line by line; a line break inside a
    // menu caption never makes the menu bar taller, and the client area keeps 977 x 606 below it.
    void one_line_menu_bar_data() {
        // Empty means the shipped English file, "lf" the same file with its line ends converted,
        // and anything else is the literal contents of Test.lang.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("file_title");
        QTest::addColumn<QString>("help_title");
        QTest::newRow("shipped CR LF") << QByteArray() << "&File"
                                       << "&Help";
        QTest::newRow("LF only") << QByteArray("lf") << "&File"
                                 << "&Help";
        // CR LF ends the lines here, so the LF inside each title belongs to the text and must show
        // as a blank. Text 2 brings its own marker and must not get a second one.
        QTest::newRow("LF inside a title") << QByteArray("0=Fi\nle\r\n2=&He\nlp\r\n") << "&Fi le"
                                           << "&He lp";
        // CR alone ends the lines here, so the LFs stay inside text 1. It has no column of its
        // own; the checks on all four menus and on the bar height apply to it.
        QTest::newRow("CR LF inside a title, CR file")
            << QByteArray("0=File\r2=&Help\r1=Lan\ngu\nage\r") << "&File"
            << "&Help";
    }
    void one_line_menu_bar() {
        QFETCH(QByteArray, file);
        QFETCH(QString, file_title);
        QFETCH(QString, help_title);
        ProgramFolder reference_folder{QStringList{QStringLiteral("English")}};
        StartedWindow reference(reference_folder);
        // The height of a menu bar depends on font and style, so it is measured on a window with
        // the shipped file and not written down as a number.
        const int bar_height = reference->menuBar()->height();

        ProgramFolder folder{QStringList{QStringLiteral("English")}};
        if (file == "lf") {
            QFile shipped(folder.file(QStringLiteral("English.lang")));
            QVERIFY(shipped.open(QIODevice::ReadOnly));
            // After this no CR is left in the file, which is the case in which the reader takes LF
            // as the line end.
            folder.write(QStringLiteral("Test.lang"), shipped.readAll().replace("\r\n", "\n"));
        } else if (!file.isEmpty()) {
            folder.write(QStringLiteral("Test.lang"), file);
        }
        StartedWindow window(folder, file.isEmpty() ? QStringLiteral("English") : QStringLiteral("Test"));
        // The sizes below are read only once the window is really on screen and its layout has
        // been applied.
        QVERIFY(QTest::qWaitForWindowExposed(window.window.get()));
        QCOMPARE(control<QMenu>(*window, "mnu_datei")->title(), file_title);
        QCOMPARE(control<QMenu>(*window, "mnu_hilfe")->title(), help_title);
        for (QMenu* menu : {control<QMenu>(*window, "mnu_datei"), control<QMenu>(*window, "mnu_datenkabel"),
                            control<QMenu>(*window, "mnu_sprache"), control<QMenu>(*window, "mnu_hilfe")})
            QVERIFY2(!menu->title().contains(QLatin1Char('\n')) && !menu->title().contains(QLatin1Char('\r')),
                     qPrintable(menu->title()));
        QCOMPARE(window->menuBar()->height(), bar_height);
        QCOMPARE(window->centralWidget()->size(), QSize(977, 606));
        QCOMPARE(window->centralWidget()->geometry().top(), bar_height);
        // The window grows by the bar and the client area keeps its size: a bar of 22 px would
        // give 977 x 628.
        QCOMPARE(window->size(), QSize(977, bar_height + 606));
    }

    // Every top-level menu of a shipped language has an access key of its own (Alt+letter).
    void menu_access_keys_distinct_data() { shipped_files_complete_data(); }
    void menu_access_keys_distinct() {
        QFETCH(QString, language);
        ProgramFolder folder;
        StartedWindow window(folder, language);
        QSet<QChar> keys;
        for (QMenu* menu : {control<QMenu>(*window, "mnu_datei"), control<QMenu>(*window, "mnu_datenkabel"),
                            control<QMenu>(*window, "mnu_sprache"), control<QMenu>(*window, "mnu_hilfe")}) {
            const QString title = menu->title();
            const qsizetype marker = title.indexOf(QLatin1Char('&'));
            // Also makes sure that a character follows the marker, so reading title[marker + 1]
            // stays inside the string.
            QVERIFY2(marker >= 0 && marker + 1 < title.size(), qPrintable(title));
            // Alt+F and Alt+f are the same key, so the letters are compared in lower case:
            // "&Fichier" counts as f.
            const QChar key = title[marker + 1].toLower();
            QVERIFY2(!keys.contains(key), qPrintable(title));
            keys.insert(key);
        }
    }

    // The fallback to English needs a file too. With none at all the window keeps the German
    // captions it was built with and reports this in its status.
    void no_language_file_keeps_design_captions() {
        ProgramFolder folder{QStringList()};
        StartedWindow window(folder, QStringLiteral("Deutsch"));
        QCOMPARE(control<QMenu>(*window, "mnu_datei")->title(), QStringLiteral("&Datei"));
        QCOMPARE(control<QGroupBox>(*window, "fra_datenkabel")->title(), QStringLiteral("Datenkabel Ferrin"));
        QVERIFY(window->status().contains(QStringLiteral("No language file found")));
    }
};

// Supplies main() with a QApplication, which must exist before any slot creates a widget.
QTEST_MAIN(TestLanguage)
#include "test_language.moc"
