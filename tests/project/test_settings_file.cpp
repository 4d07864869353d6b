/*
 * Checks the settings and recent-files functions on plain lists and on real INI files in temporary
 * folders. A file test either writes raw bytes and reads them through settings_read, or saves with
 * settings_write and then inspects both the values and the bytes. The overlay tests first ask
 * settings_write_path and settings_read_paths which files apply to a program folder, then pass
 * those paths to the read and write calls. QtTest runs a function ending in _data first and then
 * its partner once per row. The tests keep no members, so none depends on another having run.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ini_file.h"
#include "project/recent_files.h"
#include "project/settings_file.h"

namespace {

// "a b c" -> {"a", "b", "c", "", ...}; "-" stands for an empty entry.
QStringList list_of(const QString& names) {
    QStringList list;
    // Runs of spaces yield no entries, so "" gives an empty list and an empty entry in the middle
    // has to be spelled "-".
    for (const QString& n : names.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list << (n == QLatin1String("-") ? QString() : n);
    // Pads the list to its fixed eight entries: "a b" becomes a, b and six empty strings. Without
    // this, the comparisons with lists returned by the code under test would fail on length alone.
    recent_files_normalise(list);
    return list;
}

// Replaces the file's whole content with exactly these bytes; no text mode is set, so the \r\n in
// the test data reaches the disk unchanged. The file is closed on return, so the caller can read
// it at once.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed QVERIFY returns from this helper, not from the calling test: the failure is
    // recorded, but the caller runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

// QtTest finds the tests through the private slots, so a new test must be declared here as well as
// defined below. A data function is paired with its test by name alone: recent_update_data feeds
// recent_update.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    void recent_update_data();
    void recent_update();
    void recent_caption();
    void read_missing_file();
    void read_values_data();
    void read_values();
    void round_trip();
    void last_file_absolute_data();
    void last_file_absolute();
    void long_values_are_cut();
    void overlay_where_the_folder_cannot_be_written();
    void installed_program_always_uses_the_overlay();
    void fifo_settings_file_ignored();
};

void TestSettingsFile::recent_update_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("changed");
    // The one row that expects false: the path is already on top, so the list stays as it is and
    // the caller can tell that nothing moved.
    QTest::newRow("already first") << "a b c d e f g h"
                                   << "a"
                                   << "a b c d e f g h" << false;
    // d leaves index 3 for the front, a b c each move down one place, and e to h stay where they
    // were.
    QTest::newRow("entry 4 of a full list") << "a b c d e f g h"
                                            << "d"
                                            << "d a b c e f g h" << true;
    QTest::newRow("last entry") << "a b c d e f g h"
                                << "h"
                                << "h a b c d e f g" << true;
    // The list never grows past eight: n goes in at the front and h, pushed to a ninth place, is
    // dropped.
    QTest::newRow("new path drops entry 8") << "a b c d e f g h"
                                            << "n"
                                            << "n a b c d e f g" << true;
    QTest::newRow("new path, short list") << "a b"
                                          << "n"
                                          << "n a b - - - - -" << true;
    QTest::newRow("into an empty list") << ""
                                        << "n"
                                        << "n - - - - - - -" << true;
    // Paths differing only in case count as two files, so the old entry is kept and moves down
    // instead of being taken as a match.
    QTest::newRow("letter case counts") << "a/P.qo-kest b"
                                        << "a/p.qo-kest"
                                        << "a/p.qo-kest a/P.qo-kest b - - - - -" << true;
    // Each later copy is moved up in turn, on the list as changed so far.
    QTest::newRow("two copies") << "a x b x c"
                                << "x"
                                << "x x a b c - - -" << true;
}

// The list is changed in place and the return value tells whether it changed. For "a x b x c" with
// x, the copy at index 1 moves up to give x a b x c, then the one at index 3 gives x x a b c;
// duplicates are kept, not merged.
void TestSettingsFile::recent_update() {
    QFETCH(QString, before);
    QFETCH(QString, path);
    QFETCH(QString, after);
    QFETCH(bool, changed);
    QStringList list = list_of(before);
    QCOMPARE(recent_files_update(list, path), changed);
    QCOMPARE(list, list_of(after));
}

void TestSettingsFile::recent_caption() {
    // The number shown is the index plus one. In Qt menu texts a single & marks a shortcut key and
    // && shows one &, so each & in the path is doubled: the two in "a&&b" become four.
    QCOMPARE(recent_file_caption(0, QStringLiteral("/home/R&D/a&&b.qo-kest")),
             QStringLiteral("1: /home/R&&D/a&&&&b.qo-kest"));
    QCOMPARE(recent_file_caption(7, QStringLiteral("x")), QStringLiteral("8: x"));
}

void TestSettingsFile::read_missing_file() {
    QTemporaryDir dir;
    // The file was never created, so these are the defaults: updates on, port 0, eight empty
    // recent entries, and the folder given as second argument as project folder.
    const SettingsValues v = settings_read({dir.filePath(QStringLiteral("quillon.ini"))}, dir.path());
    QVERIFY(v.language_name.isEmpty());
    QVERIFY(v.auto_update);
    QCOMPARE(v.port_number, std::optional<int>(0));
    // An absent last file must stay empty; joined to the program folder it would look like a real
    // path.
    QVERIFY(v.last_file.isEmpty());
    QCOMPARE(v.recent_files, QStringList(8, QString()));
    QCOMPARE(v.project_folder, dir.path());
}

void TestSettingsFile::read_values_data() {
    QTest::addColumn<QByteArray>("mode");  // null: no key
    QTest::addColumn<bool>("auto_update");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<int>("port_number");  // -1: keeps the previous value
    // MODE works in reverse: 0 turns automatic updates on, and a number such as 1 or -1 turns them
    // off.
    QTest::newRow("0 and 5") << QByteArray("0") << true << QByteArray("5") << 5;
    // QByteArray("") is empty but not null, so this row writes "mode=" with no value, while the
    // next row leaves the key out. Both must give the same defaults.
    QTest::newRow("empty") << QByteArray("") << true << QByteArray("") << 0;
    QTest::newRow("missing") << QByteArray() << true << QByteArray() << 0;
    QTest::newRow("1 and 32") << QByteArray("1") << false << QByteArray("32") << 32;
    // 300 is above the accepted 255, so the port comes back as no value rather than being clamped
    // or wrapped; an empty or missing key gives 0 instead.
    QTest::newRow("-1 and 300") << QByteArray("-1") << false << QByteArray("300") << -1;
    // Fractions are cut, not rounded up: 0.4 counts as 0 and so leaves updates on, and 12.5 gives
    // port 12. In the next row the text "abc" also counts as 0.
    QTest::newRow("0.4 and 12.5") << QByteArray("0.4") << true << QByteArray("12.5") << 12;
    QTest::newRow("abc and 255") << QByteArray("abc") << true << QByteArray("255") << 255;
}

void TestSettingsFile::read_values() {
    QFETCH(QByteArray, mode);
    QFETCH(bool, auto_update);
    QFETCH(QByteArray, port);
    QFETCH(int, port_number);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillon.ini"));
    // The section and key names are in mixed case on purpose, since lookups must ignore letter
    // case.
    QByteArray text = "[updates]\r\n";
    if (!mode.isNull()) text += "mode=" + mode + "\r\n";
    text += "[Rs232]\r\n";
    if (!port.isNull()) text += "Port=" + port + "\r\n";
    text += "[PATH]\r\nPROJECT=/somewhere/projects\r\n";
    write_all(path, text);
    const SettingsValues v = settings_read({path}, dir.path());
    QCOMPARE(v.auto_update, auto_update);
    // The table's int column cannot hold "no value", so -1 stands for it and is turned into
    // nullopt here.
    QCOMPARE(v.port_number, port_number < 0 ? std::nullopt : std::optional<int>(port_number));
    QCOMPARE(v.project_folder, QStringLiteral("/somewhere/projects"));
}

void TestSettingsFile::round_trip() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillon.ini"));
    // Keys the program does not write stay as they are.
    write_all(path, "[RS232]\r\nPORT=7\r\nDEVICE_1=/dev/pts/9\r\n[PATH]\r\nPROJECT=/p\r\n");
    QStringList recent = list_of(QStringLiteral("/a/R&D.qo-kest /b/ü.qo-kest - /c.qo-kest"));
    // The order matters: the last pass saves with updates on, which is why MODE=0 is expected in
    // the file's text further down.
    for (bool on : {false, true}) {
        QVERIFY(settings_write(path, QStringLiteral("/a/R&D.qo-kest"), QStringLiteral("Français"), on, recent)
                    .ok);
        const SettingsValues v = settings_read({path}, dir.path());
        QCOMPARE(v.auto_update, on);
        QCOMPARE(v.language_name, QStringLiteral("Français"));
        QCOMPARE(v.last_file, QStringLiteral("/a/R&D.qo-kest"));
        QCOMPARE(v.recent_files, recent);
        // settings_write takes no port, so the 7 from the hand-written file must survive both
        // saves.
        QCOMPARE(v.port_number, std::optional<int>(7));
        QCOMPARE(v.project_folder, QStringLiteral("/p"));
    }
    QVERIFY(settings_write_port(path, 12).ok);
    QCOMPARE(settings_read({path}, dir.path()).port_number, std::optional<int>(12));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("DEVICE_1=/dev/pts/9\r\n"));
    QVERIFY(text.contains("[UPDATES]\r\nMODE=0\r\n"));
    // The third entry is empty, yet its key is written with no value, so the entries after it keep
    // their numbers when read back.
    QVERIFY(text.contains("RECENT_3=\r\n"));
    // Paths are stored as UTF-8; c3 bc are the two bytes of ü.
    QVERIFY(text.contains("RECENT_2=/b/\xc3\xbc.qo-kest\r\n"));
    // The settings file must be alone in the folder after the saves. Hidden files are listed too,
    // so a leftover temporary file with a leading dot would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("quillon.ini")});
}

void TestSettingsFile::last_file_absolute_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("result");
    QTest::newRow("bare name") << "proj.qo-kest"
                               << "/prog/proj.qo-kest";
    QTest::newRow("relative folder") << "sub/proj.qo-kest"
                                     << "/prog/sub/proj.qo-kest";
    QTest::newRow("rooted") << "/home/u/proj.qo-kest"
                            << "/home/u/proj.qo-kest";
    // Windows drive and network paths are kept as they are, although Linux does not see them as
    // absolute. Joined to the folder, this one would become "/prog/C:\Projekte\proj.qo-kest".
    QTest::newRow("drive letter") << "C:\\Projekte\\proj.qo-kest"
                                  << "C:\\Projekte\\proj.qo-kest";
    QTest::newRow("network") << "\\\\server\\share\\proj.qo-kest"
                             << "\\\\server\\share\\proj.qo-kest";
    QTest::newRow("empty") << ""
                           << "";
}

void TestSettingsFile::last_file_absolute() {
    QFETCH(QString, value);
    QFETCH(QString, result);
    // Tests the path rule by itself first, then through a file, to show that settings_read applies
    // it to LASTFILE.
    QCOMPARE(settings_absolute_path(value, QStringLiteral("/prog")), result);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillon.ini"));
    write_all(path, "[FILES]\r\nLASTFILE=" + value.toUtf8() + "\r\n");
    QCOMPARE(settings_read({path}, QStringLiteral("/prog")).last_file, result);
}

void TestSettingsFile::long_values_are_cut() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillon.ini"));
    // 301 characters with the slash; after saving and reading, the first 254 are left, that is the
    // slash and 253 x. The recent entries have the same limit.
    const QString long_path = QLatin1Char('/') + QString(300, QLatin1Char('x'));
    QVERIFY(settings_write(path, long_path, QString(), true, QStringList{long_path}).ok);
    const SettingsValues v = settings_read({path}, dir.path());
    QCOMPARE(v.last_file, long_path.left(254));
    QCOMPARE(v.recent_files.first(), long_path.left(254));
}

void TestSettingsFile::overlay_where_the_folder_cannot_be_written() {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString config = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkdir(program));
    const QString shipped = program + QStringLiteral("/quillon.ini");
    // While the folder can be written, the file in it is used directly and no overlay is listed,
    // even before that file exists.
    QCOMPARE(settings_write_path(program, config), shipped);
    QCOMPARE(settings_read_paths(program, config), QStringList{shipped});

    const QByteArray shipped_bytes =
        "[MAKER]\r\nHOST=example.org\r\n[RS232]\r\nDEVICE_3=/dev/ttyX\r\n[SETTINGS]\r\nLANGUAGE=Deutsch\r\n";
    write_all(shipped, shipped_bytes);
    // Marked read-only: for root as well, the mark decides.
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Both answers depend on the folder's permissions at this moment, so they are taken while it
    // is read-only and checked later.
    const QString overlay = settings_write_path(program, config);
    const QStringList reads = settings_read_paths(program, config);
    // Write permission is restored before the next check, because a failed check returns at once
    // and QTemporaryDir could then not delete the folder's content.
    QVERIFY(QFile::setPermissions(program,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // The overlay's folder name is the first 16 hex digits of the SHA-1 of the program folder's
    // canonical path. Changing this recipe would make existing overlays unreachable.
    const QByteArray hash =
        QCryptographicHash::hash(QFileInfo(program).canonicalFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    QCOMPARE(overlay, config + QStringLiteral("/quillon/") + QString::fromLatin1(hash) +
                          QStringLiteral("/quillon.ini"));
    QCOMPARE(reads, (QStringList{overlay, shipped}));

    // Only the program's own keys go to the overlay; the shipped file keeps its bytes.
    QVERIFY(settings_write(overlay, QString(), QStringLiteral("English"), false, QStringList()).ok);
    QVERIFY(settings_write_port(overlay, 3).ok);
    // The overlay must not start as a copy of the shipped file: copied keys would hide later
    // changes to the shipped ones.
    QCOMPARE(ini_read(overlay, QStringLiteral("MAKER"), QStringLiteral("HOST")), QString());
    QFile f(shipped);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), shipped_bytes);
    f.close();

    const SettingsValues v = settings_read(reads, program);
    QCOMPARE(v.language_name, QStringLiteral("English"));  // the overlay first
    QCOMPARE(v.port_number, std::optional<int>(3));
    QVERIFY(!v.auto_update);
    // A later change of the shipped file is seen through the overlay.
    write_all(shipped, "[MAKER]\r\nHOST=changed.example.org\r\n[RS232]\r\nDEVICE_3=/dev/ttyY\r\n");
    // The overlay has no HOST, so the search goes on to the shipped file, while LANGUAGE below is
    // found in the overlay although the shipped file no longer has it.
    QCOMPARE(ini_read_first(reads, QStringLiteral("MAKER"), QStringLiteral("HOST")),
             QStringLiteral("changed.example.org"));
    QCOMPARE(ini_read_first(reads, QStringLiteral("rs232"), QStringLiteral("device_3")),
             QStringLiteral("/dev/ttyY"));
    QCOMPARE(ini_read_first(reads, QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE")),
             QStringLiteral("English"));

    // Another program folder has an overlay of its own.
    const QString other = dir.filePath(QStringLiteral("other/share/quillon"));
    // The folder is created first because canonicalFilePath() returns an empty string for a path
    // that does not exist.
    QVERIFY(QDir().mkpath(other));
    QVERIFY(settings_overlay_path(other, config) != overlay);
}

void TestSettingsFile::installed_program_always_uses_the_overlay() {
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("usr"));
    const QString bin = prefix + QStringLiteral("/bin");
    const QString share = prefix + QStringLiteral("/share/quillon");
    const QString config = dir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(share));
    // At this point the language file exists under share and not in bin, which makes data_folder
    // choose the share folder.
    write_all(share + QStringLiteral("/English.lang"), "0=File\r\n");
    QCOMPARE(data_folder(bin), QDir::cleanPath(share));
    QVERIFY(is_installed_data_folder(data_folder(bin)));
    // Writable (we may be root), still never written: the overlay takes the program's keys.
    const QString path = settings_write_path(data_folder(bin), config);
    QVERIFY(path.startsWith(config + QStringLiteral("/quillon/")));
    // Neither file exists yet: the list names where to look, overlay first, and not what was
    // found.
    QCOMPARE(settings_read_paths(data_folder(bin), config),
             (QStringList{path, QDir::cleanPath(share) + QStringLiteral("/quillon.ini")}));

    // Language files beside the executable: the executable's folder is the program folder.
    write_all(bin + QStringLiteral("/English.lang"), "0=File\r\n");
    QCOMPARE(data_folder(bin), bin);
    QVERIFY(!is_installed_data_folder(bin));
}

// A settings file that is a FIFO is neither read (start-up would block) nor replaced.
void TestSettingsFile::fifo_settings_file_ignored() {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    const QString own = dir.filePath(QStringLiteral("quillon.ini"));
    // Opening a FIFO for reading blocks until some process opens it for writing, and here none
    // does, so a plain open would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(own).constData(), 0644) == 0);
    const SettingsValues v = settings_read({own}, dir.path());
    QVERIFY(v.language_name.isEmpty());
    QVERIFY(v.auto_update);
    QVERIFY(!settings_write(own, QStringLiteral("/a.qo-kest"), QStringLiteral("English"), true, {}).ok);
    // isFile() is true for regular files, so it would turn true if the save had put a new file in
    // the FIFO's place.
    QVERIFY(!QFileInfo(own).isFile());
    // The program writes its keys to the overlay instead.
    QVERIFY(settings_write_path(dir.path(), config) != own);
}

// Creates a QCoreApplication, so the tests need no display. The moc output is included after it
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
