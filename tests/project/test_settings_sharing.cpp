/*
 * Checks that saves from several windows can share one settings file, and how the reader picks a
 * start folder and reports files it could not read. Merging is tested on plain lists; the other
 * tests work on files in a temporary folder of their own. Partial saves go through
 * SettingsChanges, where a field left unset leaves its key alone, and are compared byte by byte
 * with the expected text. The start folder is checked twice, by a direct call and through
 * settings_read, so that both must agree.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ini_file.h"
#include "project/recent_files.h"
#include "project/settings_file.h"

namespace {

// "a b c" -> {"a", "b", "c", "", ...}; "-" stands for an empty entry.
QStringList list_of(const QString& names) {
    QStringList list;
    for (const QString& n : names.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list << (n == QLatin1String("-") ? QString() : n);
    // Fills the list up to its fixed length, so that short rows in the tables compare equal to
    // full lists.
    recent_files_normalise(list);
    return list;
}

// A file that cannot be opened gives an empty array. QVERIFY cannot be used here because it
// returns without a value; the comparison with non-empty expected bytes fails instead.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

// Two windows of the program on one settings file: each save keeps what the other stored.
class TestSettingsSharing : public QObject {
    Q_OBJECT
private slots:
    // The file's list as another window left it, plus this window's own additions (newest first).
    void recent_merge_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("merged");
        QTest::newRow("nothing added") << "a b c"
                                       << ""
                                       << "a b c";
        QTest::newRow("one new path on top") << "b c"
                                             << "x"
                                             << "x b c";
        // The additions are given newest first and keep that order on top: y, then x, then the
        // file's b c.
        QTest::newRow("newest addition first") << "b c"
                                               << "y x"
                                               << "y x b c";
        // c is moved, not added a second time, so the list still has four paths and nothing is
        // dropped.
        QTest::newRow("an addition the file has moves up") << "a b c d"
                                                           << "c"
                                                           << "c a b d";
        QTest::newRow("full list drops its last") << "a b c d e f g h"
                                                  << "x"
                                                  << "x a b c d e f g";
        // Each addition costs one entry at the end: y and x push out g and h.
        QTest::newRow("two additions to a full list") << "a b c d e f g h"
                                                      << "y x"
                                                      << "y x a b c d e f";
        QTest::newRow("letter case counts") << "a B"
                                            << "b"
                                            << "b a B";
        // The gap moves down with its neighbours, from second to third place; it is not used up to
        // make room for x.
        QTest::newRow("empty entries keep their place") << "a - c"
                                                        << "x"
                                                        << "x a - c";
    }
    void recent_merge() {
        QFETCH(QString, file);
        QFETCH(QString, added);
        QFETCH(QString, merged);
        // The additions are split directly and not passed through list_of, which would pad them
        // with empty entries that are not additions.
        QCOMPARE(recent_files_merge(list_of(file), added.split(QLatin1Char(' '), Qt::SkipEmptyParts)),
                 list_of(merged));
    }

    // A save of some keys reads the file as it is now and changes only those keys' lines; every
    // other byte (another window's keys, comments) stays, in one replacement.
    void write_changes_only() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("quillon.ini"));
        const QByteArray before =
            "; mine\r\n[SETTINGS]\r\nLANGUAGE=Francais\r\n[UPDATES]\r\nMODE=1\r\n"
            "[FILES]\r\nLASTFILE=/other.qo-kest\r\nRECENT_1=/other.qo-kest\r\n";
        write_all(path, before);
        SettingsChanges changes;
        // Sets one field, so MODE is the one key the save may touch. True is stored as 0, hence
        // the replacement of MODE=1 by MODE=0 in the expected bytes.
        changes.auto_update = true;
        QVERIFY(settings_write(path, changes).ok);
        QByteArray expected = before;
        expected.replace("MODE=1", "MODE=0");
        QCOMPARE(read_all(path), expected);

        SettingsChanges last_used;
        last_used.last_used_folder = QStringLiteral("/home/user/projects");
        QVERIFY(settings_write(path, last_used).ok);
        // The file has no [PATH] section yet, so the section and its key are added at the very
        // end. The expected text builds on the previous save, so the MODE change must still be
        // there.
        expected += "[PATH]\r\nLAST_USED=/home/user/projects\r\n";
        QCOMPARE(read_all(path), expected);

        // Nothing changed: nothing written (the file keeps its inode and time).
        const QDateTime modified = QFileInfo(path).lastModified();
        // A save with no field set still reports success, but must leave the bytes and the
        // modification time alone.
        QVERIFY(settings_write(path, SettingsChanges{}).ok);
        QCOMPARE(read_all(path), expected);
        QCOMPARE(QFileInfo(path).lastModified(), modified);
    }

    // Where the project and recording dialogs start when [PATH] PROJECT is empty.
    void start_folder_data() {
        QTest::addColumn<QString>("program");  // under the temporary folder
        QTest::addColumn<QString>("last_used");
        // This column holds a keyword that the test turns into a full path, since the temporary
        // folder's name is not known when the rows are built.
        QTest::addColumn<QString>("expected");  // "program", "last", "documents"
        QTest::newRow("the folder last used") << "prog"
                                              << "last"
                                              << "last";
        // "gone" is never created; a last used folder that no longer exists is passed over for the
        // next choice.
        QTest::newRow("last used folder gone: the program folder") << "prog"
                                                                   << "gone"
                                                                   << "program";
        QTest::newRow("writable program folder") << "prog"
                                                 << ""
                                                 << "program";
        // The installed data folder is passed over even though the test can write to it, and the
        // documents folder is used instead.
        QTest::newRow("installed data folder: never") << "usr/share/quillon"
                                                      << ""
                                                      << "documents";
        QTest::newRow("installed, last used wins") << "usr/share/quillon"
                                                   << "last"
                                                   << "last";
        QTest::newRow("no program folder") << "missing"
                                           << ""
                                           << "documents";
    }
    void start_folder() {
        QFETCH(QString, program);
        QFETCH(QString, last_used);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home/Documents"))));
        // Qt works out the documents folder from HOME and from user-dirs.dirs in the configuration
        // folder. Pointing HOME at the temporary folder and unsetting XDG_CONFIG_HOME keeps the
        // real user's setup from changing the result. Both hold for the whole process, so each row
        // sets them again for its own folder.
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        const QString program_folder = dir.filePath(program);
        if (program != QLatin1String("missing")) {
            QVERIFY(QDir().mkpath(program_folder));
            if (program.endsWith(QLatin1String("share/quillon")))
                QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("usr/bin"))));
        }
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("last"))));
        const QString last = last_used.isEmpty() ? QString() : dir.filePath(last_used);
        const QString wanted = expected == QLatin1String("program") ? program_folder
                               : expected == QLatin1String("last")
                                   ? dir.filePath(QStringLiteral("last"))
                                   : dir.filePath(QStringLiteral("home/Documents"));
        QCOMPARE(settings_start_folder(program_folder, last), wanted);

        // settings_read takes it when PROJECT is empty, and PROJECT when it is set.
        const QString ini = dir.filePath(QStringLiteral("settings.ini"));
        // For rows without a last used folder the file is not created here, so settings_read must
        // reach the same folder from a missing file.
        if (!last.isEmpty()) ini_write(ini, QStringLiteral("PATH"), QStringLiteral("LAST_USED"), last);
        QCOMPARE(settings_read({ini}, program_folder).project_folder, wanted);
        // LAST_USED is still in the file for some rows, so this also shows that PROJECT wins over
        // it. The test does not create /srv/projects; the value is returned as written.
        ini_write(ini, QStringLiteral("PATH"), QStringLiteral("PROJECT"), QStringLiteral("/srv/projects"));
        QCOMPARE(settings_read({ini}, program_folder).project_folder, QStringLiteral("/srv/projects"));
    }

    // A settings file that is there but not read is named with its reason; its keys count as
    // missing.
    void unread_file_is_reported() {
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.ini"));
        // The filler alone is kIniMaxBytes long, so with the lines before it the file is over the
        // limit. LANGUAGE comes first to show that not even the start of such a file is used.
        write_all(big, "[SETTINGS]\r\nLANGUAGE=Deutsch\r\n" + QByteArray(kIniMaxBytes, ';'));
        const QString folder = dir.filePath(QStringLiteral("folder.ini"));
        QVERIFY(QDir().mkpath(folder));
        const QString fine = dir.filePath(QStringLiteral("fine.ini"));
        write_all(fine, "[UPDATES]\r\nMODE=1\r\n");
        const SettingsValues values =
            settings_read({big, folder, fine, dir.filePath(QStringLiteral("none.ini"))}, dir.path());
        // Two and not three: a file that does not exist is normal and is not reported. Checking
        // the size first also ends the test before the indexing below if entries are missing.
        QCOMPARE(values.unread.size(), size_t(2));
        QCOMPARE(values.unread[0].path, big);
        QCOMPARE(values.unread[0].status, ReadStatus::TooLarge);
        QCOMPARE(values.unread[1].path, folder);
        QCOMPARE(values.unread[1].status, ReadStatus::NotRegular);
        QCOMPARE(values.language_name, QString());
        // MODE=1 comes from the third path, so reading goes on after the two files that were
        // refused.
        QVERIFY(!values.auto_update);
    }
};

QTEST_MAIN(TestSettingsSharing)
#include "test_settings_sharing.moc"
