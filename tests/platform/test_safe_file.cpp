// Whole-file writes that never lose the old file, and reads that neither block nor swallow a huge
// file: on a real disk, a really full one included.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/ini_file.h"
#include "platform/safe_file.h"
#include "tests/platform/full_disk.h"

namespace {

// The "<missing>" marker keeps a file that can't be opened apart from an empty one, so a
// comparison with the old bytes fails visibly when the file is gone.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True means that QFile took every byte. The destructor closes and flushes the file on return, so
// the next step finds it complete.
bool put_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Bytes this process has read through read() so far (Linux).
qint64 bytes_read_so_far() {
    // The rchar counter covers bytes served from the page cache too, so a file that was written
    // just before can't be read unnoticed. A result of -1 means that the counter is not available.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    // For a line "rchar: 4096", mid(6) drops the six characters of "rchar:" and trimmed() the
    // space, which leaves 4096.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The byte 0xFC is Latin-1 and not valid UTF-8. Together with the comment line and the CRLF ends
// it makes a decode and re-encode of the file show up in a byte comparison.
const QByteArray kOld =
    "; hand-made\r\n[SETTINGS]\r\nLANGUAGE=Deutsch\r\n[MAKER]\r\nNAME=Modellbau M\xfcller\r\n";

enum class Writer { WholeFile, OneKey, Batch };
enum class Failure { FullDisk, ReadOnlyFile, VanishedFolder, Fifo };

// Runs one writer against `path`; returns its failure description, or a null string on success.
QString run_writer(Writer writer, const QString& path) {
    switch (writer) {
        case Writer::WholeFile: {
            const FileWriteResult r = write_file_safely(path, QByteArray(300, 'n'));
            return r.ok ? QString() : r.description;
        }
        // ini_write reports only true or false, so this writer has a fixed word as its reason. The
        // check for the system's own text therefore leaves it out.
        case Writer::OneKey:
            return ini_write(path, QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"),
                             QString(200, QLatin1Char('E')))
                       ? QString()
                       : QStringLiteral("failed");
        // Loads first, then changes eight keys in memory and writes them with a single save. In
        // the FIFO rows the load already meets the FIFO and has to return for the save to be
        // reached.
        case Writer::Batch: {
            IniFile file = IniFile::load(path);
            for (int i = 1; i <= 8; ++i)
                file.set_value(QStringLiteral("FILES"), QStringLiteral("RECENT_%1").arg(i),
                               QStringLiteral("/home/anna/project %1.qo-kest").arg(i));
            const FileWriteResult r = file.save(path);
            return r.ok ? QString() : r.description;
        }
    }
    // Every enumerator returns inside the switch; this line only serves a value outside the enum.
    return QString();
}

}  // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
private slots:
    // Every writer meets every failure: the old bytes stay, the failure is reported with the
    // system's reason, and no partial new file is left beside the old one.
    void failures_keep_the_old_file_data() {
        // The enums travel as int, which QFETCH can handle without a metatype declaration for
        // them.
        QTest::addColumn<int>("writer");
        QTest::addColumn<int>("failure");
        const std::pair<Writer, const char*> writers[] = {
            {Writer::WholeFile, "whole file"}, {Writer::OneKey, "one key"}, {Writer::Batch, "batch"}};
        const std::pair<Failure, const char*> failures[] = {{Failure::FullDisk, "full disk"},
                                                            {Failure::ReadOnlyFile, "read-only file"},
                                                            {Failure::VanishedFolder, "vanished folder"},
                                                            {Failure::Fifo, "FIFO in its place"}};
        // Three writers times four failures give twelve rows, with names such as "one key, full
        // disk".
        for (const auto& [writer, wname] : writers)
            for (const auto& [failure, fname] : failures)
                QTest::addRow("%s, %s", wname, fname) << int(writer) << int(failure);
    }
    // Each row prepares one failure, lists the folder, runs one writer, and only then compares the
    // bytes, the reason and the folder listing.
    void failures_keep_the_old_file() {
        QFETCH(int, writer);
        QFETCH(int, failure);
        QTemporaryDir dir;
        FullDisk disk;
        QString folder = dir.path();
        if (Failure(failure) == Failure::FullDisk) folder = disk.path();
        const QString path = folder + QStringLiteral("/quillon.ini");

        switch (Failure(failure)) {
            case Failure::FullDisk:
                // The old file has to be in place before the disk is filled, as there would be no
                // room for it afterwards.
                QVERIFY(put_file(path, kOld));
                disk.fill();
                break;
            case Failure::ReadOnlyFile:
                QVERIFY(put_file(path, kOld));
                QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
                break;
            case Failure::VanishedFolder:
                QVERIFY(put_file(path, kOld));
                QVERIFY(QDir(folder).removeRecursively());
                break;
            case Failure::Fifo:
                QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
                break;
        }
        // Hidden brings in temporary files with a leading dot, and System brings in the FIFO,
        // which Files alone would leave out. The list is taken after the failure is set up, so it
        // holds just what the writer found.
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);

        const QString reason = run_writer(Writer(writer), path);
        // Comes before the checks because a failed QVERIFY returns from the function at once.
        disk.restore_limit();
        if (Failure(failure) == Failure::FullDisk) disk.write_marker(QStringLiteral("test_safe_file"));

        // run_writer returns a null string for success, so a null reason here means that the
        // writer claimed to have worked. The next check also turns down a reason that is present
        // but empty.
        QVERIFY2(!reason.isNull(), "the write must report its failure");
        QVERIFY(!reason.isEmpty());
        switch (Failure(failure)) {
            case Failure::FullDisk:
            case Failure::ReadOnlyFile:
                // A rename over a read-only file needs write permission on the folder only, so it
                // would succeed here. The old bytes stay only if the writer respects the file's
                // own mode.
                QCOMPARE(file_bytes(path), kOld);
                break;
            case Failure::VanishedFolder:
                QVERIFY(!QFileInfo::exists(folder));  // nothing made the folder come back
                break;
            case Failure::Fifo:
                // isFile() is false for a FIFO. If a writer had put a regular file in its place,
                // it would be true.
                QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());  // still the FIFO
                break;
        }
        // The word comes from the system's text for ENOSPC, "No space left on device". It is asked
        // for only when the disk is mounted and only from the writer that passes on the result of
        // write_file_safely directly.
        if (Failure(failure) == Failure::FullDisk && disk.mounted() && Writer(writer) == Writer::WholeFile)
            QVERIFY2(reason.contains(QStringLiteral("space")), qPrintable(reason));
        if (QFileInfo::exists(folder))
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden), before);
    }

    void whole_file_written_and_replaced() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.bin"));
        QVERIFY(put_file(path, "old"));
        QByteArray bytes(100000, '\0');
        // 7 and 256 share no factor, so the pattern runs through all 256 byte values before it
        // repeats. Zero bytes, CR and LF are among them, and any text conversion or stop at a zero
        // would change the result.
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
        QVERIFY(write_file_safely(path, bytes).ok);
        QCOMPARE(file_bytes(path), bytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.bin")});
    }

    void regular_file_read_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("status");
        // The limit is inclusive: 100 bytes pass with a limit of 100, 101 do not. An empty file is
        // a good read and not an error.
        QTest::newRow("small") << QByteArray("[A]\r\nK=1\r\n") << qint64(100) << int(ReadStatus::Ok);
        QTest::newRow("exactly the limit") << QByteArray(100, 'x') << qint64(100) << int(ReadStatus::Ok);
        QTest::newRow("one byte over") << QByteArray(101, 'x') << qint64(100) << int(ReadStatus::TooLarge);
        QTest::newRow("empty") << QByteArray() << qint64(100) << int(ReadStatus::Ok);
    }
    void regular_file_read() {
        QFETCH(QByteArray, content);
        QFETCH(qint64, limit);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        QVERIFY(put_file(path, content));
        const FileReadResult read = safe_open_regular_file(path, limit);
        QCOMPARE(int(read.status), status);
        // A refused file hands over no bytes at all, not even the first 100 of the 101.
        QCOMPARE(read.bytes, status == int(ReadStatus::Ok) ? content : QByteArray());
    }

    // No writer on the FIFO: a blocking open would never return.
    void fifo_and_devices_are_not_read() {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("Evil.lang"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
        QCOMPARE(int(safe_open_regular_file(fifo, 1000).status), int(ReadStatus::NotRegular));
        // /dev/zero never ends, so it has to be refused by its type; a read up to its end would
        // not finish.
        QCOMPARE(int(safe_open_regular_file(QStringLiteral("/dev/zero"), 1000).status),
                 int(ReadStatus::NotRegular));
        QCOMPARE(int(safe_open_regular_file(dir.path(), 1000).status), int(ReadStatus::NotRegular));
        // A path with nothing behind it has its own status, so callers can tell it from something
        // that exists but is no regular file.
        QCOMPARE(int(safe_open_regular_file(dir.filePath(QStringLiteral("none")), 1000).status),
                 int(ReadStatus::Missing));
        QCOMPARE(int(IniFile::load(fifo).status()), int(ReadStatus::NotRegular));
        QCOMPARE(ini_read(fifo, QStringLiteral("A"), QStringLiteral("K")), QString());
    }

    // A 50 MB file (real data, not a hole) is refused after a look at its size.
    void huge_file_refused_unread() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge.qo-kest"));
        {
            // The inner block closes the file, and so flushes it, before the counting of read
            // bytes starts.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file starts with a valid section and key. If the loader had parsed even its
            // beginning, VERSION would have a value below.
            QByteArray chunk("[Qo-Kest]\r\nVERSION=Quillon V1.01a\r\n");
            chunk += QByteArray(1 << 20, 'x');
            for (int i = 0; i < 50; ++i) QVERIFY(file.write(chunk) == chunk.size());
        }
        const qint64 before = bytes_read_so_far();
        QVERIFY(before >= 0);
        const IniFile file = IniFile::load(path);
        // The difference takes in the first call's own read of the /proc file, hence a small
        // allowance instead of zero.
        const qint64 read = bytes_read_so_far() - before;
        QCOMPARE(int(file.status()), int(ReadStatus::TooLarge));
        QCOMPARE(file.value(QStringLiteral("Qo-Kest"), QStringLiteral("VERSION")), QString());
        // Only this process's own bookkeeping (the /proc file itself) counts here.
        QVERIFY2(read <= 4096, qPrintable(QString::number(read)));
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "test_safe_file.moc"
