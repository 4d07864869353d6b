#include <unistd.h>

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
    for (const QString& n : names.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list << (n == QLatin1String("-") ? QString() : n);
    recent_files_normalise(list);
    return list;
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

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
    void location_falls_back_when_folder_is_read_only();
    void location_falls_back_when_folder_cannot_be_written();
};

void TestSettingsFile::recent_update_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("changed");
    QTest::newRow("already first") << "a b c d e f g h"
                                   << "a"
                                   << "a b c d e f g h" << false;
    QTest::newRow("entry 4 of a full list") << "a b c d e f g h"
                                            << "d"
                                            << "d a b c e f g h" << true;
    QTest::newRow("last entry") << "a b c d e f g h"
                                << "h"
                                << "h a b c d e f g" << true;
    QTest::newRow("new path drops entry 8") << "a b c d e f g h"
                                            << "n"
                                            << "n a b c d e f g" << true;
    QTest::newRow("new path, short list") << "a b"
                                          << "n"
                                          << "n a b - - - - -" << true;
    QTest::newRow("into an empty list") << ""
                                        << "n"
                                        << "n - - - - - - -" << true;
    QTest::newRow("letter case counts") << "a/P.qo-kest b"
                                        << "a/p.qo-kest"
                                        << "a/p.qo-kest a/P.qo-kest b - - - - -" << true;
    // Each later copy is moved up in turn, on the list as changed so far.
    QTest::newRow("two copies") << "a x b x c"
                                << "x"
                                << "x x a b c - - -" << true;
}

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
    QCOMPARE(recent_file_caption(0, QStringLiteral("/home/R&D/a&&b.qo-kest")),
             QStringLiteral("1: /home/R&&D/a&&&&b.qo-kest"));
    QCOMPARE(recent_file_caption(7, QStringLiteral("x")), QStringLiteral("8: x"));
}

void TestSettingsFile::read_missing_file() {
    QTemporaryDir dir;
    const SettingsValues v = settings_read(dir.filePath(QStringLiteral("quillon.ini")), dir.path());
    QVERIFY(v.language_name.isEmpty());
    QVERIFY(v.auto_update);
    QCOMPARE(v.port_number, std::optional<int>(0));
    QVERIFY(v.last_file.isEmpty());
    QCOMPARE(v.recent_files, QStringList(8, QString()));
    QCOMPARE(v.project_folder, dir.path());
}

void TestSettingsFile::read_values_data() {
    QTest::addColumn<QByteArray>("mode");  // null: no key
    QTest::addColumn<bool>("auto_update");
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<int>("port_number");  // -1: keeps the previous value
    QTest::newRow("0 and 5") << QByteArray("0") << true << QByteArray("5") << 5;
    QTest::newRow("empty") << QByteArray("") << true << QByteArray("") << 0;
    QTest::newRow("missing") << QByteArray() << true << QByteArray() << 0;
    QTest::newRow("1 and 32") << QByteArray("1") << false << QByteArray("32") << 32;
    QTest::newRow("-1 and 300") << QByteArray("-1") << false << QByteArray("300") << -1;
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
    QByteArray text = "[updates]\r\n";
    if (!mode.isNull()) text += "mode=" + mode + "\r\n";
    text += "[Rs232]\r\n";
    if (!port.isNull()) text += "Port=" + port + "\r\n";
    text += "[PATH]\r\nPROJECT=/somewhere/projects\r\n";
    write_all(path, text);
    const SettingsValues v = settings_read(path, dir.path());
    QCOMPARE(v.auto_update, auto_update);
    QCOMPARE(v.port_number, port_number < 0 ? std::nullopt : std::optional<int>(port_number));
    QCOMPARE(v.project_folder, QStringLiteral("/somewhere/projects"));
}

void TestSettingsFile::round_trip() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillon.ini"));
    // Keys the program does not write stay as they are.
    write_all(path, "[RS232]\r\nPORT=7\r\nDEVICE_1=/dev/pts/9\r\n[PATH]\r\nPROJECT=/p\r\n");
    QStringList recent = list_of(QStringLiteral("/a/R&D.qo-kest /b/ü.qo-kest - /c.qo-kest"));
    for (bool on : {false, true}) {
        QVERIFY(
            settings_write(path, QStringLiteral("/a/R&D.qo-kest"), QStringLiteral("Français"), on, recent));
        const SettingsValues v = settings_read(path, dir.path());
        QCOMPARE(v.auto_update, on);
        QCOMPARE(v.language_name, QStringLiteral("Français"));
        QCOMPARE(v.last_file, QStringLiteral("/a/R&D.qo-kest"));
        QCOMPARE(v.recent_files, recent);
        QCOMPARE(v.port_number, std::optional<int>(7));
        QCOMPARE(v.project_folder, QStringLiteral("/p"));
    }
    QVERIFY(settings_write_port(path, 12));
    QCOMPARE(settings_read(path, dir.path()).port_number, std::optional<int>(12));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.contains("DEVICE_1=/dev/pts/9\r\n"));
    QVERIFY(text.contains("[UPDATES]\r\nMODE=0\r\n"));
    QVERIFY(text.contains("RECENT_3=\r\n"));
    QVERIFY(text.contains("RECENT_2=/b/\xc3\xbc.qo-kest\r\n"));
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
    QCOMPARE(settings_absolute_path(value, QStringLiteral("/prog")), result);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillon.ini"));
    write_all(path, "[FILES]\r\nLASTFILE=" + value.toUtf8() + "\r\n");
    QCOMPARE(settings_read(path, QStringLiteral("/prog")).last_file, result);
}

void TestSettingsFile::long_values_are_cut() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillon.ini"));
    const QString long_path = QLatin1Char('/') + QString(300, QLatin1Char('x'));
    QVERIFY(settings_write(path, long_path, QString(), true, QStringList{long_path}));
    const SettingsValues v = settings_read(path, dir.path());
    QCOMPARE(v.last_file, long_path.left(254));
    QCOMPARE(v.recent_files.first(), long_path.left(254));
}

void TestSettingsFile::location_falls_back_when_folder_is_read_only() {
    if (geteuid() == 0) QSKIP("a read-only folder is writable for root");
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("program"));
    const QString fallback = dir.filePath(QStringLiteral("config/Quillon"));
    QVERIFY(QDir().mkdir(program));
    QCOMPARE(settings_file_location(program, fallback), program + QStringLiteral("/quillon.ini"));
    write_all(program + QStringLiteral("/quillon.ini"), "[MAKER]\r\nHOST=example.org\r\n");
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString location = settings_file_location(program, fallback);
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(location, fallback + QStringLiteral("/quillon.ini"));
    QVERIFY(settings_write_port(location, 3));
    // Seeded from the program folder's file, so its other settings still apply.
    QCOMPARE(ini_read(location, QStringLiteral("MAKER"), QStringLiteral("HOST")),
             QStringLiteral("example.org"));
    QCOMPARE(ini_read(location, QStringLiteral("RS232"), QStringLiteral("PORT")), QStringLiteral("3"));
}

void TestSettingsFile::location_falls_back_when_folder_cannot_be_written() {
    QTemporaryDir dir;
    const QString fallback = dir.filePath(QStringLiteral("config/Quillon"));
    // Not even root may create files in /proc.
    QCOMPARE(settings_file_location(QStringLiteral("/proc"), fallback),
             fallback + QStringLiteral("/quillon.ini"));
    QVERIFY(QDir(fallback).exists());
    QCOMPARE(settings_file_location(dir.path(), fallback), dir.filePath(QStringLiteral("quillon.ini")));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
