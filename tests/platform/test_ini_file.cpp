// The INI component on a real disk: profile semantics for reading and writing one key.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ini_file.h"

namespace {
// Opens without text mode, so line ends come back exactly as stored. A file that cannot be opened
// yields a marker instead of empty bytes, which keeps it distinct from an empty file in
// comparisons.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the whole content and counts a short write as failure. The file is closed when the
// function returns, so the code under test finds the bytes on disk.
bool put_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The runners compare a row's content with this marker and then skip put_file. An empty QByteArray
// is different: it creates a file of zero length.
const QByteArray kMissing = "<missing>";  // in a table: the file does not exist
}  // namespace

// Reading and writing are table driven: each row gets its own temporary folder, so no row sees
// another's file. The remaining slots cover whole files built key by key, a failing write and a
// symbolic link.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the file's bytes, the names to look up, the capacity and the expected value.
    // Whatever is not found is expected as an empty string, so a missing file, section or key
    // looks the same to the caller as an empty value.
    void read_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("expected");
        // Shared by the rows on names and capacity. It has two sections with different keys, so a
        // lookup that ignores section borders gives a wrong result.
        const QByteArray project = "[Qo-Kest]\r\nVERSION=Quillon V1.01a\r\n[CV]\r\nCV000=12\r\nCV005=255\r\n";
        QTest::newRow("exact names") << project << "Qo-Kest"
                                     << "VERSION" << 300 << "Quillon V1.01a";
        QTest::newRow("section case") << project << "QO-KEST"
                                      << "VERSION" << 300 << "Quillon V1.01a";
        QTest::newRow("key case") << project << "cv"
                                  << "cv005" << 300 << "255";
        QTest::newRow("missing file") << kMissing << "CV"
                                      << "CV000" << 300 << "";
        QTest::newRow("empty file") << QByteArray() << "CV"
                                    << "CV000" << 300 << "";
        QTest::newRow("missing section") << project << "FILES"
                                         << "CV000" << 300 << "";
        QTest::newRow("missing key") << project << "CV"
                                     << "CV020" << 300 << "";
        // CV000 exists, but only under [CV]; the search has to end where the next section header
        // begins.
        QTest::newRow("key of another section") << project << "Qo-Kest"
                                                << "CV000" << 300 << "";
        // K stands above the first header and so belongs to no section, not to the one that
        // follows.
        QTest::newRow("key before any section") << QByteArray("K=1\r\n[S]\r\nL=2\r\n") << "S"
                                                << "K" << 256 << "";
        QTest::newRow("same key, second section") << QByteArray("[A]\r\nK=1\r\n[B]\r\nK=2\r\n") << "B"
                                                  << "K" << 256 << "2";
        QTest::newRow("first of duplicate keys") << QByteArray("[A]\r\nK=1\r\nK=2\r\n") << "A"
                                                 << "K" << 256 << "1";
        // Capacity counts a terminator as a C buffer would: 8 leaves room for 7 characters, so
        // "Quillon V1.01a" is cut to "Quillon".
        QTest::newRow("capacity cuts to capacity - 1") << project << "Qo-Kest"
                                                       << "VERSION" << 8 << "Quillon";
        QTest::newRow("capacity 1") << project << "Qo-Kest"
                                    << "VERSION" << 1 << "";
        // Capacity - 1 would be -1 here. The result must still be empty; Qt's QString::left, for
        // one, returns the whole string for a negative length.
        QTest::newRow("capacity 0") << project << "Qo-Kest"
                                    << "VERSION" << 0 << "";
        QTest::newRow("LF line ends") << QByteArray("[A]\nK=v\n") << "A"
                                      << "K" << 256 << "v";
        // With no LF in the file, a reader that splits only at LF would see one single line and
        // never find [B].
        QTest::newRow("CR-only line ends") << QByteArray("[A]\rK=v\r[B]\rK=w\r") << "B"
                                           << "K" << 256 << "w";
        // Every kind of line end occurs in one file, and M is found only if each of them ends a
        // line.
        QTest::newRow("mixed line ends") << QByteArray("[A]\nK=v\r\n[B]\rL=w\nM=x\r\n") << "B"
                                         << "M" << 256 << "x";
        QTest::newRow("blank CR-only lines") << QByteArray("[A]\r\r\rK=v\r") << "A"
                                             << "K" << 256 << "v";
        QTest::newRow("no final line end") << QByteArray("[A]\r\nK=v") << "A"
                                           << "K" << 256 << "v";
        // Blanks are dropped inside the brackets, around the key and around the value, while the
        // one between v and w stays.
        QTest::newRow("blanks around") << QByteArray("[ A ]\r\n  K  =  v w  \r\n") << "A"
                                       << "K" << 256 << "v w";
        QTest::newRow("tab before value") << QByteArray("[A]\r\nK=\tv\r\n") << "A"
                                          << "K" << 256 << "v";
        // One enclosing pair of quotes is removed after trimming, so quotes are the way to keep
        // blanks at the ends of a value.
        QTest::newRow("double quotes") << QByteArray("[A]\r\nK=\" v \"\r\n") << "A"
                                       << "K" << 256 << " v ";
        QTest::newRow("single quotes") << QByteArray("[A]\r\nK='v'\r\n") << "A"
                                       << "K" << 256 << "v";
        // Quotes are removed only as a pair of the same kind; here a double quote opens and a
        // single one closes.
        QTest::newRow("unmatched quotes kept") << QByteArray("[A]\r\nK=\"v'\r\n") << "A"
                                               << "K" << 256 << "\"v'";
        // A single character is both first and last in the value, so a check for matching ends
        // alone would take it for a pair.
        QTest::newRow("lone quote kept") << QByteArray("[A]\r\nK=\"\r\n") << "A"
                                         << "K" << 256 << "\"";
        // The line is split at its first equals sign; later ones belong to the value.
        QTest::newRow("equals in value") << QByteArray("[A]\r\nK=a=b\r\n") << "A"
                                         << "K" << 256 << "a=b";
        // The following line L=1 makes sure that an empty value does not read on into the next
        // line.
        QTest::newRow("empty value") << QByteArray("[A]\r\nK=\r\nL=1\r\n") << "A"
                                     << "K" << 256 << "";
        // The commented line comes first, so it would win over K=2 if it counted as a key.
        QTest::newRow("comment line skipped") << QByteArray("[A]\r\n;K=1\r\nK=2\r\n") << "A"
                                              << "K" << 256 << "2";
        QTest::newRow("semicolon in value kept") << QByteArray("[A]\r\nK=1 ; 2\r\n") << "A"
                                                 << "K" << 256 << "1 ; 2";
        // The mark sits directly before the bracket. Unless it is skipped, the first line does not
        // begin with [ and the section is lost.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[A]\r\nK=v\r\n") << "A"
                                         << "K" << 256 << "v";
        // The bytes C3 BC are one character in UTF-8, so the value has to be decoded as such and
        // not byte by byte.
        QTest::newRow("utf-8 path") << QByteArray("[FILES]\r\nLASTFILE=/home/j\xC3\xBCrgen/Zug 1.qo-kest\r\n")
                                    << "files"
                                    << "lastfile" << 300 << "/home/jürgen/Zug 1.qo-kest";
        // Backslashes are plain characters and not escapes, so Windows paths come back unchanged.
        QTest::newRow("backslash path")
            << QByteArray("[FILES]\r\nRECENT_1=C:\\Daten\\A&B.qo-kest\r\n") << "FILES"
            << "RECENT_1" << 300 << "C:\\Daten\\A&B.qo-kest";
    }
    void read() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(int, capacity);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("file.ini");
        if (content != kMissing) QVERIFY(put_file(path, content));
        const QString value = ini_read(path, section, key, capacity);
        QCOMPARE(value, expected);
    }

    // The whole file is compared after each write, so a row pins down both the changed line and
    // everything that must stay untouched.
    void write_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // A file without any line end to copy gets CR LF, and the section header is created along
        // with the key.
        QTest::newRow("creates the file") << kMissing << "RS232"
                                          << "PORT"
                                          << "5" << QByteArray("[RS232]\r\nPORT=5\r\n");
        QTest::newRow("empty file") << QByteArray() << "RS232"
                                    << "PORT"
                                    << "5" << QByteArray("[RS232]\r\nPORT=5\r\n");
        QTest::newRow("replaces in place") << QByteArray("[A]\r\nK=old\r\nL=1\r\n") << "A"
                                           << "K"
                                           << "new" << QByteArray("[A]\r\nK=new\r\nL=1\r\n");
        // Everything up to and including the equals sign is kept, here "port =". What follows is
        // replaced, including the blank before the old value, which gives "port =0".
        QTest::newRow("replaces regardless of case, key kept as spelled")
            << QByteArray("[rs232]\r\nport = 3\r\n") << "RS232"
            << "PORT"
            << "0" << QByteArray("[rs232]\r\nport =0\r\n");
        // The new key goes after the last line with content in [A] and before the blank line, so
        // the gap between the sections survives.
        QTest::newRow("appends key at end of its section")
            << QByteArray("[A]\r\nK=1\r\n\r\n[B]\r\nX=2\r\n") << "a"
            << "L"
            << "3" << QByteArray("[A]\r\nK=1\r\nL=3\r\n\r\n[B]\r\nX=2\r\n");
        QTest::newRow("appends key to the last section")
            << QByteArray("[A]\r\nK=1\r\n[B]\r\nX=2\r\n") << "B"
            << "Y"
            << "3" << QByteArray("[A]\r\nK=1\r\n[B]\r\nX=2\r\nY=3\r\n");
        QTest::newRow("appends key to an empty section") << QByteArray("[A]\r\n[B]\r\n") << "A"
                                                         << "K"
                                                         << "1" << QByteArray("[A]\r\nK=1\r\n[B]\r\n");
        QTest::newRow("appends the section at the end") << QByteArray("[A]\r\nK=1\r\n") << "C"
                                                        << "Z"
                                                        << "9" << QByteArray("[A]\r\nK=1\r\n[C]\r\nZ=9\r\n");
        QTest::newRow("keeps comments and blank lines")
            << QByteArray("; settings\r\n\r\n[A]\r\n; note\r\nK=1\r\n") << "A"
            << "K"
            << "2" << QByteArray("; settings\r\n\r\n[A]\r\n; note\r\nK=2\r\n");
        // An added line takes over the line end already used in the file. CR LF here would leave a
        // mix.
        QTest::newRow("LF file stays LF") << QByteArray("[A]\nK=1\n") << "A"
                                          << "L"
                                          << "2" << QByteArray("[A]\nK=1\nL=2\n");
        QTest::newRow("CR-only file stays CR-only") << QByteArray("[A]\rK=1\r[B]\rX=2\r") << "A"
                                                    << "L"
                                                    << "2" << QByteArray("[A]\rK=1\rL=2\r[B]\rX=2\r");
        QTest::newRow("CR-only file, value replaced") << QByteArray("[A]\rK=1\rL=3\r") << "a"
                                                      << "l"
                                                      << "4" << QByteArray("[A]\rK=1\rL=4\r");
        // The replaced line keeps its own line end, the lone CR after L=3, whatever the other
        // lines use.
        QTest::newRow("mixed line ends kept") << QByteArray("[A]\r\nK=1\nL=3\rM=5\r\n") << "A"
                                              << "L"
                                              << "4" << QByteArray("[A]\r\nK=1\nL=4\rM=5\r\n");
        // K=1 has to be ended first, or the new key would be glued to it as K=1L=2. The line end
        // is the CR LF found after [A].
        QTest::newRow("last line without line end") << QByteArray("[A]\r\nK=1") << "A"
                                                    << "L"
                                                    << "2" << QByteArray("[A]\r\nK=1\r\nL=2\r\n");
        QTest::newRow("new section after a last line without line end")
            << QByteArray("[A]\nK=1") << "B"
            << "L"
            << "2" << QByteArray("[A]\nK=1\n[B]\nL=2\n");
        // The byte FC is not valid UTF-8. Decoding the whole file and encoding it again would
        // damage this line, although the write concerns another section.
        QTest::newRow("other bytes in any encoding kept")
            << QByteArray("; von Hand\r\n[MAKER]\r\nNAME=Modellbau M\xfcller\r\n[FILES]\r\nLASTFILE=a\r\n")
            << "FILES"
            << "LASTFILE"
            << "b"
            << QByteArray("; von Hand\r\n[MAKER]\r\nNAME=Modellbau M\xfcller\r\n[FILES]\r\nLASTFILE=b\r\n");
        // The stored line already reads as 1, so quotes and trailing blanks stay. A plain rewrite
        // would have turned it into K =1.
        QTest::newRow("equal value leaves the line as it was") << QByteArray("[A]\r\nK = \"1\"  \r\n") << "A"
                                                               << "K"
                                                               << "1" << QByteArray("[A]\r\nK = \"1\"  \r\n");
        // Writing an empty value keeps the key with nothing after the equals sign; the line is not
        // removed.
        QTest::newRow("empty value") << QByteArray("[A]\r\nK=1\r\n") << "A"
                                     << "K"
                                     << "" << QByteArray("[A]\r\nK=\r\n");
        QTest::newRow("keeps the byte order mark") << QByteArray("\xEF\xBB\xBF[A]\r\nK=1\r\n") << "A"
                                                   << "K"
                                                   << "2" << QByteArray("\xEF\xBB\xBF[A]\r\nK=2\r\n");
        QTest::newRow("utf-8 value") << kMissing << "FILES"
                                     << "LASTFILE"
                                     << "/tmp/Zürich.qo-kest"
                                     << QByteArray("[FILES]\r\nLASTFILE=/tmp/Z\xC3\xBCrich.qo-kest\r\n");
    }
    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("file.ini");
        if (before != kMissing) QVERIFY(put_file(path, before));
        QVERIFY(ini_write(path, section, key, value));
        QCOMPARE(file_bytes(path), after);
        // The value also has to come back through ini_read. The capacity of 300 is larger than any
        // value in the table, so nothing is cut.
        QCOMPARE(ini_read(path, section, key, 300), value);
    }

    // Every form the project and settings files use reads back as written, and a project file
    // comes out exactly in the layout and order it was written.
    void round_trip() {
        // The expected bytes are built up beside the calls, so the comparison covers the order of
        // the keys as well as their values.
        QTemporaryDir dir;
        const QString project = dir.filePath("Zug 1.qo-kest");
        QByteArray expected = "[Qo-Kest]\r\nVERSION=Quillon V1.01a\r\n[CV]\r\n";
        QVERIFY(ini_write(project, "Qo-Kest", "VERSION", "Quillon V1.01a"));
        // One value for each key from CV000 to CV020, with both ends of the byte range, 0 and 255,
        // among them.
        const int values[21] = {0, 1, 0, 1, 97, 0, 255, 128, 0, 0, 7, 3, 200, 0, 0, 0, 0, 0, 0, 0, 9};
        for (int i = 0; i < 21; ++i) {
            // Pads the number to three digits with zeros, so 4 becomes CV004 and the line in the
            // file reads CV004=97.
            const QString key = QStringLiteral("CV%1").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(ini_write(project, "CV", key, QString::number(values[i])));
            expected += key.toLatin1() + '=' + QByteArray::number(values[i]) + "\r\n";
        }
        QCOMPARE(file_bytes(project), expected);
        QCOMPARE(ini_read(project, "Qo-Kest", "VERSION", 300), QStringLiteral("Quillon V1.01a"));
        for (int i = 0; i < 21; ++i)
            QCOMPARE(ini_read(project, "CV", QStringLiteral("CV%1").arg(i, 3, 10, QLatin1Char('0')), 300),
                     QString::number(values[i]));

        const QString settings = dir.filePath("quillon.ini");
        // The values hold what could upset a parser: an equals sign, brackets, backslashes,
        // blanks, umlauts, a colon and nothing at all.
        const QList<QStringList> entries = {
            {"SETTINGS", "LANGUAGE", "Deutsch"},
            {"UPDATES", "MODE", "1"},
            {"RS232", "PORT", "0"},
            {"RS232", "DEVICE_1", "/dev/pts/7"},
            {"FILES", "LASTFILE", "/home/anna/Mein Zug & Co/Lok=1.qo-kest"},
            {"FILES", "RECENT_1", "C:\\Daten\\Lok [neu].qo-kest"},
            {"FILES", "RECENT_2", ""},
            {"FILES", "RECENT_8", "/tmp/ÄÖÜ äöü ß.qo-kest"},
            {"PATH", "PROJECT", "/home/anna/Projekte/"},
            {"MAKER", "HOST", "127.0.0.1:8080"},
        };
        for (int pass = 0; pass < 2; ++pass)  // the second pass rewrites every key in place
            for (const QStringList& e : entries) QVERIFY(ini_write(settings, e[0], e[1], e[2]));
        // Looks up in lower case what was written in upper case, so names have to match regardless
        // of case here too.
        for (const QStringList& e : entries)
            QCOMPARE(ini_read(settings, e[0].toLower(), e[1].toLower(), 300), e[2]);
        // Four entries share [FILES] and each is written twice. One header and one LASTFILE line
        // show that later writes found the existing ones instead of adding more.
        QCOMPARE(file_bytes(settings).count("[FILES]"), 1);
        QCOMPARE(file_bytes(settings).count("LASTFILE="), 1);
    }

    // The parent folder does not exist. The write has to return false, and it must not create the
    // folder on the way.
    void write_failure_reported() {
        QTemporaryDir dir;
        QVERIFY(!ini_write(dir.filePath("no-such-folder/file.ini"), "A", "K", "1"));
        QVERIFY(!QFile::exists(dir.filePath("no-such-folder")));
    }

    // A settings file reached through a symbolic link stays a link; its target gets the key.
    void write_through_symlink() {
        QTemporaryDir dir;
        const QString target = dir.filePath("real.ini");
        const QString link = dir.filePath("quillon.ini");
        QVERIFY(put_file(target, "[A]\r\nK=1\r\n"));
        QVERIFY(QFile::link(target, link));
        QVERIFY(ini_write(link, "A", "K", "2"));
        // Both checks are needed: replacing the file by renaming a new one over the link would
        // still read back correctly, but would leave a plain file here and the old value in the
        // target.
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(file_bytes(target), QByteArray("[A]\r\nK=2\r\n"));
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
