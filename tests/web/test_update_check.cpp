/*
 * Checks how an update check is handed to a separate updater program, from the argument string to
 * the start of the process and the behaviour when it cannot be started. For a successful start, a
 * shell script under the updater's file name records how it was called, and the test waits for
 * that record and compares it. For a failed start, the updater is left out or is a file that
 * cannot be executed, and the tests look at the status line and the dialogs.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "app/frm_main.h"
#include "app/update_check.h"
#include "common/scripted_host.h"
#include "platform/ini_file.h"
#include "tests/app/window_controls.h"

namespace {

// An updater stand-in that writes its working folder, its argument count and its arguments.
bool write_recording_updater(const QString& folder, const QString& record) {
    QFile script(QDir(folder).filePath(QString::fromLatin1(kUpdaterFile)));
    if (!script.open(QIODevice::WriteOnly)) return false;
    // The record holds the working folder, the argument count and then one argument per line. It
    // is written under a ".part" name and moved into place, so once the final name exists its
    // content is complete and a polling reader never sees half of it.
    script.write("#!/bin/sh\n{ pwd; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                 record.toLocal8Bit() + ".part' && mv '" + record.toLocal8Bit() + ".part' '" +
                 record.toLocal8Bit() + "'\n");
    // Closed before use, since Linux refuses to execute a file that is still open for writing.
    script.close();
    return script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// A file that cannot be opened gives an empty list. Skipping empty parts drops the piece after the
// last line feed, so a record of three lines gives three entries.
QStringList read_lines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

// The first test checks the string alone; the others go through a real window, with
// ScriptedDialogs in place of its dialogs so that a message would be recorded.
class TestUpdateCheck : public QObject {
    Q_OBJECT
private slots:
    void argument_string_data() {
        QTest::addColumn<qint64>("window");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // Each field starts with an asterisk and is separated by a blank. Window 4195, mode 0 and
        // "Deutsch" give "*4195", then the address, then "*0 *de".
        QTest::newRow("automatic, German")
            << qint64(4195) << "www.qo-kest.example" << 0 << "Deutsch"
            << "*Quillon *V1.01a *Quillon.exe *4195 "
               "*http://www.qo-kest.example/modellbau/service/updater/qo-ta-kest/"
               " *0 *de";
        QTest::newRow("menu entry, English")
            << qint64(4195) << "www.qo-kest.example" << 1 << "English"
            << "*Quillon *V1.01a *Quillon.exe *4195 "
               "*http://www.qo-kest.example/modellbau/service/updater/qo-ta-kest/"
               " *1 *gb";
        QTest::newRow("French gets gb")
            << qint64(7) << "h.example" << 0 << "Francais"
            << "*Quillon *V1.01a *Quillon.exe *7 *http://h.example/modellbau/service/"
               "updater/qo-ta-kest/ *0 *gb";
        // The language is compared with its case: "deutsch" falls to gb like every other name in
        // this table that is not exactly "Deutsch".
        QTest::newRow("only exact Deutsch gives de")
            << qint64(7) << "h.example" << 0 << "deutsch"
            << "*Quillon *V1.01a *Quillon.exe *7 *http://h.example/modellbau/service/updater/qo-ta-kest/ *0 "
               "*gb";
        // The handle keeps its sign, and the host goes into the address unchanged, port included.
        QTest::newRow("negative window handle, host with port")
            << qint64(-123456) << "127.0.0.1:8080" << 1 << "Deutsch"
            << "*Quillon *V1.01a *Quillon.exe *-123456 "
               "*http://127.0.0.1:8080/modellbau/service/updater/qo-ta-kest/"
               " *1 *de";
    }
    void argument_string() {
        QFETCH(qint64, window);
        QFETCH(QString, host);
        QFETCH(int, mode);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(update_arguments(ProgramVersion{}, window, host, mode, language), expected);
    }

    // The window starts the updater of its program folder (a folder with a blank in its name) with
    // the whole argument string as one parameter, in that folder, and does not wait for it.
    void window_starts_the_updater_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("language");
        // Only the end of the string depends on the row: the mode and the language code.
        QTest::addColumn<QString>("tail");
        QTest::newRow("start-up check") << 0 << "Deutsch"
                                        << " *0 *de";
        QTest::newRow("menu entry") << 1 << "English"
                                    << " *1 *gb";
    }
    void window_starts_the_updater() {
        QFETCH(int, mode);
        QFETCH(QString, language);
        QFETCH(QString, tail);
        QTemporaryDir dir;
        // The blank in the name would break a start that splits the program path at blanks.
        const QString folder = dir.filePath(QStringLiteral("program folder"));
        QVERIFY(QDir().mkpath(folder));
        const QString record = dir.filePath(QStringLiteral("record.txt"));
        QVERIFY(write_recording_updater(folder, record));

        frm_main window(folder);
        QVERIFY(ini_write(window.settings_path(), QStringLiteral("MAKER"), QStringLiteral("HOST"),
                          QStringLiteral("updates.example")));
        ScriptedDialogs dialogs;
        window.set_dialogs(&dialogs);
        QVERIFY(ini_write(window.settings_path(), QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"),
                          language));
        // Takes in the LANGUAGE value just written to the file, so it must come after the write
        // and before the check is started.
        window.project().settings_load();
        window.web().start_update_check(mode);

        // The updater runs as a process of its own, so the record appears some time after the call
        // has returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20'000);
        const QStringList lines = read_lines(record);
        QCOMPARE(lines.size(), 3);
        // Both sides are resolved to canonical paths, because the shell may report the same folder
        // under another spelling, for example through a symbolic link.
        QCOMPARE(QFileInfo(lines[0]).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
        // One argument in spite of the blanks inside the string: it must not be split on its way
        // to the updater.
        QCOMPARE(lines[1], QStringLiteral("1"));
        QCOMPARE(lines[2],
                 QStringLiteral("*Quillon *V1.01a *Quillon.exe *") +
                     QString::number(qintptr(window.winId())) +
                     QStringLiteral(" *http://updates.example/modellbau/service/updater/qo-ta-kest/") + tail);
        QVERIFY(dialogs.messages.isEmpty());
    }

    // "Check for updates now" without an updater says so in the status line and names the path
    // it looked for; the check at start says nothing.
    void menu_check_without_updater_says_so_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("status");  // %1: the updater's path
        QTest::newRow("menu entry, no updater") << 1 << false << "No updater is installed (looked for %1).";
        QTest::newRow("menu entry, updater cannot be started")
            << 1 << true << "The updater %1 could not be started.";
        QTest::newRow("check at start, no updater") << 0 << false << "";
        QTest::newRow("check at start, updater cannot be started") << 0 << true << "";
    }
    void menu_check_without_updater_says_so() {
        QFETCH(int, mode);
        QFETCH(bool, present);
        QFETCH(QString, status);
        QTemporaryDir dir;
        const QString updater = dir.filePath(QString::fromLatin1(kUpdaterFile));
        // The file exists but has no execute permission, so the start itself fails, which is a
        // different case from a missing file.
        if (present) {
            QFile file(updater);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("MZ not a program here");
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        frm_main window(dir.path());
        ScriptedDialogs dialogs;
        window.set_dialogs(&dialogs);
        window.web().start_update_check(mode);
        // Read directly after the call, so the status must be set before start_update_check()
        // returns. arg() is left out for an empty text, as Qt warns when there is no %1 to
        // replace.
        QCOMPARE(window.status(),
                 status.isEmpty() ? QString() : status.arg(QDir::toNativeSeparators(updater)));
        QVERIFY(dialogs.messages.isEmpty());
    }

    void updater_failures_are_silent_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("no updater") << false;
        QTest::newRow("updater cannot be started") << true;
    }
    void updater_failures_are_silent() {
        QFETCH(bool, present);
        QTemporaryDir dir;
        if (present) {
            QFile updater(dir.filePath(QString::fromLatin1(kUpdaterFile)));
            QVERIFY(updater.open(QIODevice::WriteOnly));
            updater.write("MZ not a program here");
            updater.close();
            QVERIFY(updater.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        frm_main window(dir.path());
        ScriptedDialogs dialogs;
        window.set_dialogs(&dialogs);
        // Both modes run one after the other on the same window. Mode 1 may write to the status
        // line, but neither may open a dialog or leave the window disabled.
        window.web().start_update_check(0);
        window.web().start_update_check(1);
        QVERIFY(dialogs.messages.isEmpty());
        QVERIFY(window.isEnabled());
    }
};

// Supplies main() with an application object, which the windows in these tests need.
QTEST_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
