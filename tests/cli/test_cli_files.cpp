// Every file quillon-cli writes, on a disk that is really full, and every file it reads, replaced by
// something that is not a regular file: the command ends at once with the system's own reason.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "common/program_version.h"
#include "project/project_file.h"
#include "sim/sim_module.h"
#include "tests/cli/cli_rig.h"
#include "tests/platform/full_disk.h"

namespace {
bool put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
QByteArray project() {
    ProjectBytes bytes{0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 55, 6, 1};
    return project_file_text(version_caption(ProgramVersion{}), bytes);
}
}  // namespace

class TestCliFiles : public QObject {
    Q_OBJECT

private slots:
    // Which file lands on the full disk: %FULL% is a folder on it.
    void full_disk_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("data_on_disk");  // the backup folder (XDG_DATA_HOME) is on the full disk
        QTest::addColumn<QString>("file");       // the file the message names
        QTest::newRow("read -o") << QStringList{"read", "--device=%DEV%", "-o", "%FULL%/out.qo-kest"} << false
                                 << "out.qo-kest";
        QTest::newRow("write: the backup") << QStringList{"write", "--device=%DEV%", "%DIR%/p.qo-kest"}
                                           << true << "no backup, nothing written";
        QTest::newRow("export-csv") << QStringList{"export-csv", "%DIR%/rec.dat", "-o", "%FULL%/rec.csv"}
                                    << false << "rec.csv";
        QTest::newRow("record") << QStringList{"record", "--device=%DEV%", "-o", "%FULL%/rec.dat"} << false
                                << "rec.dat";
        QTest::newRow("--results") << QStringList{"identify", "--device=%DEV%", "--results",
                                                  "%FULL%/runs.jsonl"}
                                   << false << "runs.jsonl";
    }
    void full_disk() {
        QFETCH(QStringList, args);
        QFETCH(bool, data_on_disk);
        QFETCH(QString, file);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SimModule sim;
        sim.paced = false;
        QVERIFY(sim.start());
        QVERIFY(put(dir.filePath(QStringLiteral("p.qo-kest")), project()));
        QVERIFY(put(dir.filePath(QStringLiteral("rec.dat")), QByteArray(256 * 400, '\x02')));
        FullDisk disk;
        if (!disk.mounted()) QSKIP("needs a tmpfs of its own (root)");
        disk.fill();
        for (QString& a : args) {
            a.replace(QStringLiteral("%DEV%"), sim.device_path());
            a.replace(QStringLiteral("%DIR%"), dir.path());
            a.replace(QStringLiteral("%FULL%"), disk.path());
        }
        const CliRun run = run_cli(args, data_on_disk ? disk.path() : dir.filePath(QStringLiteral("data")));
        QVERIFY2(run.exit == 5, qPrintable(QStringLiteral("exit %1: %2").arg(run.exit).arg(run.err)));
        QVERIFY2(run.err.contains(file.toUtf8()), run.err.constData());
        QVERIFY2(run.err.contains("No space left on device"), run.err.constData());
        // Nothing half written is left beside the filler (a recording keeps its whole frames: none).
        for (const QString& name : QDir(disk.path()).entryList(QDir::Files | QDir::Hidden)) {
            if (name == QLatin1String("filler")) continue;
            // The results file was created for the line and cut back when it did not fit.
            if (name == QLatin1String("runs.jsonl")) {
                QCOMPARE(QFileInfo(disk.file(name)).size(), 0);
                continue;
            }
            QCOMPARE(QFileInfo(disk.file(name)).size() % (name.endsWith(QLatin1String(".time")) ? 4 : 256),
                     0);
            QVERIFY2(!name.contains(QLatin1String(".csv")) && !name.contains(QLatin1String(".qo-kest")) &&
                         !name.contains(QLatin1String("jsonl")),
                     qPrintable(name));
        }
        QCOMPARE(sim.config.writes, 0);
    }

    // A FIFO, a folder or a device where a recording or its time file should be: refused at once.
    void readers_never_block_data() {
        QTest::addColumn<QString>("fifo");  // which file is a FIFO
        QTest::newRow("time file is a FIFO") << "rec.dat.time";
        QTest::newRow("recording is a FIFO") << "rec.dat";
    }
    void readers_never_block() {
        QFETCH(QString, fifo);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(put(dir.filePath(QStringLiteral("rec.dat")), QByteArray(256 * 3, '\x02')));
        QFile::remove(dir.filePath(fifo));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(fifo)).constData(), 0644) == 0);
        const CliRun run = run_cli({QStringLiteral("export-csv"), dir.filePath(QStringLiteral("rec.dat")),
                                    QStringLiteral("-o"), dir.filePath(QStringLiteral("rec.csv"))},
                                   dir.filePath(QStringLiteral("data")), 20000);
        QVERIFY2(run.exit == 5, run.err.constData());
        QVERIFY2(run.err.contains(fifo.toUtf8()) && run.err.contains("not a regular file"),
                 run.err.constData());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("rec.csv"))));
    }

    // --settings names the only settings file; one that cannot be a settings file ends the command
    // with exit 2 naming it, before any device is opened.
    void settings_refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing"
                                 << "no such file";
        QTest::newRow("FIFO") << "fifo"
                              << "not a regular file";
        QTest::newRow("folder") << "folder"
                                << "not a regular file";
        QTest::newRow("over 1 MiB") << "large"
                                    << "larger than 1 MiB";
    }
    void settings_refused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SimModule sim;
        sim.paced = false;
        QVERIFY(sim.start());
        const QString ini = dir.filePath(QStringLiteral("typo.ini"));
        const QByteArray map = "[RS232]\r\nPORT=3\r\nDEVICE_3=" + sim.device_path().toUtf8() + "\r\n";
        if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(ini).constData(), 0644) == 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(ini));
        else if (kind == QLatin1String("large"))
            QVERIFY(put(ini, map + ";" + QByteArray(1048576, 'x') + "\r\n"));
        const CliRun run = run_cli({QStringLiteral("identify"), QStringLiteral("--settings"), ini},
                                   dir.filePath(QStringLiteral("data")), 20000);
        QVERIFY2(run.exit == 2, run.err.constData());
        QVERIFY2(run.err.startsWith("quillon-cli: --settings " + ini.toUtf8() + ": " + reason.toUtf8()),
                 run.err.constData());
        QVERIFY(sim.requests.isEmpty());
    }

    // A usage error is one line and the way to the help, not the help itself.
    void usage_error_is_one_line() {
        QTemporaryDir dir;
        const CliRun run =
            run_cli({QStringLiteral("identify"), QStringLiteral("--port"), QStringLiteral("40")},
                    dir.filePath(QStringLiteral("data")));
        QCOMPARE(run.exit, 2);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err,
                 QByteArray("quillon-cli: --port takes a number from 1 to 32; see quillon-cli --help\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliFiles)
#include "test_cli_files.moc"
