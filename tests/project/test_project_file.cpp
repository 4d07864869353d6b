/*
 * Takes a project's bytes to disk and back through the project file functions, and asks when a
 * folder counts as writable. Tests work in a temporary folder of their own, so they share no state
 * and can run in any order. Loads start from bytes with a known filler value, which shows whether
 * the reader set a byte or left it alone. Saves are judged by the raw file content as well as by
 * the reported result.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/program_version.h"
#include "project/project_file.h"

namespace {

// Gives an empty array when the file cannot be opened, so an absent file and an empty one look the
// same here.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY leaves this helper but not the test that called it. The file is closed on
// return, so the next reader sees the complete content.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

ProjectBytes filled(quint8 value) {
    ProjectBytes b;
    b.fill(value);
    return b;
}

}  // namespace

// QtTest runs the private slots as tests and calls a slot ending in _data first, to fill the table
// of the test with the same name.
class TestProjectFile : public QObject {
    Q_OBJECT
private slots:
    void file_form_matches_fixture();
    void load_data();
    void load();
    void save_over_existing_leaves_no_old_key();
    void failed_write_keeps_previous_project();
    void folder_attributes_data();
    void folder_attributes();
    void probe_keeps_existing_test_file();
    void probe_refuses_missing_folder();
};

void TestProjectFile::file_form_matches_fixture() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.qo-kest"));
    const ProjectBytes bytes = {0, 1, 0, 1, 97, 0, 143, 1, 0, 0, 40, 6, 1, 0, 0, 0, 0, 0, 0, 0, 255};
    // The caption of a default ProgramVersion ends up in the file, so a change of that default
    // needs a new fixture too.
    const FileWriteResult result = project_file_write(path, version_caption(ProgramVersion{}), bytes);
    QVERIFY(result.ok);
    // Comparing raw bytes also pins line ends and key order, which reading the file back would not
    // notice.
    QCOMPARE(read_all(path),
             read_all(QStringLiteral(QUILLON_SOURCE_DIR "/tests/project/fixtures/saved.qo-kest")));

    // 9 occurs nowhere in the saved bytes, so a byte the reader skipped would show up as a
    // difference.
    ProjectBytes back = filled(9);
    QCOMPARE(project_file_read(path, back), ProjectVersion::Ok);
    QVERIFY(back == bytes);
}

// Every byte i of the file holds i + 1, except CV005 which holds `cv005` (a null text: no key).
// Before the load every byte holds 77.
void TestProjectFile::load_data() {
    QTest::addColumn<QString>("version");  // null: no VERSION line
    QTest::addColumn<QString>("cv005");
    QTest::addColumn<bool>("cv_section");
    QTest::addColumn<bool>("file_exists");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("byte0");
    QTest::addColumn<int>("byte5");

    const QString ok = QStringLiteral("Quillon V1.01a");
    const int Ok = int(ProjectVersion::Ok), Missing = int(ProjectVersion::Missing),
              Foreign = int(ProjectVersion::Foreign);
    QTest::newRow("plain") << ok << QStringLiteral("5") << true << true << Ok << 1 << 5;
    // A number outside 0 to 255 is ignored: the byte keeps the 77 it had before the load.
    QTest::newRow("300 keeps byte") << ok << QStringLiteral("300") << true << true << Ok << 1 << 77;
    QTest::newRow("-1 keeps byte") << ok << QStringLiteral("-1") << true << true << Ok << 1 << 77;
    // Halves go to the even neighbour: 7.5 gives 8, while 6.5 in the next row gives 6 and not 7.
    QTest::newRow("7.5 rounds up to even") << ok << QStringLiteral("7.5") << true << true << Ok << 1 << 8;
    QTest::newRow("6.5 rounds down to even") << ok << QStringLiteral("6.5") << true << true << Ok << 1 << 6;
    // The range applies after rounding: 255.4 becomes 255 and fits, 255.5 becomes 256 and is
    // ignored.
    QTest::newRow("255.4 fits") << ok << QStringLiteral("255.4") << true << true << Ok << 1 << 255;
    QTest::newRow("255.5 rounds out of range")
        << ok << QStringLiteral("255.5") << true << true << Ok << 1 << 77;
    // The leading number counts and the rest is dropped. Text without a leading number gives 0,
    // not the old value.
    QTest::newRow("12abc") << ok << QStringLiteral("12abc") << true << true << Ok << 1 << 12;
    QTest::newRow("abc") << ok << QStringLiteral("abc") << true << true << Ok << 1 << 0;
    QTest::newRow("blanks and tab") << ok << QStringLiteral(" \t 9") << true << true << Ok << 1 << 9;
    // An absent key sets the byte to 0, unlike a number out of range, which leaves it alone.
    QTest::newRow("missing key") << ok << QString() << true << true << Ok << 1 << 0;
    QTest::newRow("missing CV section") << ok << QStringLiteral("5") << false << true << Ok << 0 << 0;
    // Neither the letter case of the name nor the version number matters, but the blank after the
    // name does, as the next row shows.
    QTest::newRow("name in capitals, other version")
        << QStringLiteral("QUILLON V9.99z") << QStringLiteral("5") << true << true << Ok << 1 << 5;
    QTest::newRow("no blank after name")
        << QStringLiteral("QuillonV1.01a") << QStringLiteral("5") << true << true << Foreign << 77 << 77;
    QTest::newRow("other program") << QStringLiteral("Other V1.01a") << QStringLiteral("5") << true << true
                                   << Foreign << 77 << 77;
    QTest::newRow("empty VERSION") << QStringLiteral("") << QStringLiteral("5") << true << true << Missing
                                   << 77 << 77;
    QTest::newRow("no VERSION key") << QString() << QStringLiteral("5") << true << true << Missing << 77
                                    << 77;
    // An absent file reports the same outcome as a file without a version, and the bytes stay
    // untouched.
    QTest::newRow("no file") << ok << QStringLiteral("5") << true << false << Missing << 77 << 77;
}

void TestProjectFile::load() {
    QFETCH(QString, version);
    QFETCH(QString, cv005);
    QFETCH(bool, cv_section);
    QFETCH(bool, file_exists);
    QFETCH(int, outcome);
    QFETCH(int, byte0);
    QFETCH(int, byte5);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.qo-kest"));
    if (file_exists) {
        QByteArray text = "[Qo-Kest]\r\n";
        // The test is for null, not for empty: an empty version still writes a bare "VERSION="
        // line, which is a row of its own.
        if (!version.isNull()) text += "VERSION=" + version.toUtf8() + "\r\n";
        if (cv_section) {
            // Key and section names in another letter case must match as well.
            text += "[cv]\r\n";
            for (int i = 0; i < kProjectBytes; ++i) {
                if (i == 5 && cv005.isNull()) continue;
                const QString value = i == 5 ? cv005 : QString::number(i + 1);
                // Odd keys go out in small letters and even ones as project_cv_key gives them, so
                // byte 5 is looked up through "cv005" and byte 0 through "CV000".
                text += (i % 2 ? project_cv_key(i).toLower() : project_cv_key(i)).toUtf8() + "=" +
                        value.toUtf8() + "\r\n";
            }
        }
        write_all(path, text);
    }

    ProjectBytes bytes = filled(77);
    QCOMPARE(int(project_file_read(path, bytes)), outcome);
    QCOMPARE(int(bytes[0]), byte0);
    QCOMPARE(int(bytes[5]), byte5);
    // Byte 20 holds 20 + 1 = 21 after a full load, 0 without the CV section, and the old 77 when
    // the file was refused.
    const int byte20 = outcome != int(ProjectVersion::Ok) ? 77 : (cv_section ? 21 : 0);
    QCOMPARE(int(bytes[20]), byte20);
}

void TestProjectFile::save_over_existing_leaves_no_old_key() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.qo-kest"));
    // A foreign section, an extra key and the sections in reverse order: a save that merged into
    // the old file would keep traces of them.
    write_all(path,
              "[Extra]\r\nOLD=1\r\n[CV]\r\nCV099=4\r\nCV000=200\r\n[Qo-Kest]\r\nVERSION=Quillon V0.9\r\n");
    const ProjectBytes bytes = filled(3);
    QVERIFY(project_file_write(path, QStringLiteral("Quillon V1.01a"), bytes).ok);
    const QByteArray saved = read_all(path);
    QCOMPARE(saved, project_file_text(QStringLiteral("Quillon V1.01a"), bytes));
    QVERIFY(!saved.contains("OLD"));
    QVERIFY(!saved.contains("CV099"));
    QVERIFY(saved.startsWith("[Qo-Kest]\r\nVERSION=Quillon V1.01a\r\n[CV]\r\nCV000=3\r\nCV001=3\r\n"));
    // Nothing but the project is left in the folder (no temporary file).
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("old.qo-kest")});
}

void TestProjectFile::failed_write_keeps_previous_project() {
    // A name so long that no companion file can be made beside it: the complete new file cannot
    // be written, so the previous one must stay as it was and the failure must be reported.
    QTemporaryDir dir;
    // 245 letters and the 8 characters of the extension make 253, just below the usual limit of
    // 255 bytes for a name. The project itself fits, a longer name beside it does not.
    const QString path = dir.filePath(QString(245, QLatin1Char('p')) + QStringLiteral(".qo-kest"));
    const QByteArray previous = project_file_text(QStringLiteral("Quillon V1.01a"), filled(1));
    write_all(path, previous);
    // Makes sure the long name can be written at all, so the failure below comes from the save and
    // not from the setup.
    QCOMPARE(read_all(path), previous);

    const FileWriteResult result = project_file_write(path, QStringLiteral("Quillon V1.01a"), filled(2));
    QVERIFY(!result.ok);
    QVERIFY(result.error != 0);
    QVERIFY(!result.description.isEmpty());
    QCOMPARE(read_all(path), previous);
}

void TestProjectFile::folder_attributes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<uint>("attributes");
    QTest::addColumn<bool>("marked_read_only");
    QTest::newRow("plain") << QStringLiteral("plain") << true << uint(0x10) << false;
    QTest::newRow("read-only") << QStringLiteral("locked") << false << uint(0x11) << true;
    // Both marks together give 0x13, which is not exactly 0x11, so the folder does not count as
    // marked read-only. The write check is left out for this row.
    QTest::newRow("read-only and hidden") << QStringLiteral(".locked") << false << uint(0x13) << false;
    QTest::newRow("hidden") << QStringLiteral(".hidden") << true << uint(0x12) << false;
}

void TestProjectFile::folder_attributes() {
    QFETCH(QString, name);
    QFETCH(bool, writable);
    QFETCH(uint, attributes);
    QFETCH(bool, marked_read_only);

    QTemporaryDir dir;
    const QString folder = dir.filePath(name);
    QVERIFY(QDir().mkdir(folder));
    // The execute right stays, so the folder can still be entered and listed.
    if (!writable)
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    // The leading :: is needed because this slot has the same name and would hide the free
    // function.
    QCOMPARE(uint(::folder_attributes(folder)), attributes);
    QCOMPARE(folder_marked_read_only(folder + QLatin1Char('/')), marked_read_only);
    // A folder marked exactly read-only refuses saving even where a file could be created.
    if (marked_read_only || writable)
        QCOMPARE(folder_write_check(folder + QLatin1Char('/')), !marked_read_only);
    // The write check must leave nothing behind in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestProjectFile::probe_keeps_existing_test_file() {
    QTemporaryDir dir;
    // A file of this name may belong to the user, so the write check must neither overwrite nor
    // delete it.
    const QString own = dir.filePath(QStringLiteral("test.tst"));
    write_all(own, "the user's own file");
    QVERIFY(folder_write_check(dir.path() + QLatin1Char('/')));
    QCOMPARE(read_all(own), QByteArray("the user's own file"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("test.tst")});
}

void TestProjectFile::probe_refuses_missing_folder() {
    QTemporaryDir dir;
    QVERIFY(!folder_write_check(dir.filePath(QStringLiteral("absent/"))));
    QVERIFY(folder_write_check(dir.path()));  // also without the trailing separator
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("test.tst"))));
}

// No window is involved, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestProjectFile)
#include "test_project_file.moc"
