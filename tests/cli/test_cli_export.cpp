// `quillon-cli export-csv`: a recording and its time file as CSV, run as the user runs it.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "diagnostics/values/csv_export.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/diagnostic_values.h"
#include "diagnostics/values/recording.h"
#include "tests/cli/cli_rig.h"
#include "tests/platform/full_disk.h"

namespace F = DiagnosticFrame;

namespace {
// How the recording of a row is laid down.
enum class Recording {
    WithTimes,       // frames and a stamp per frame
    WithoutTimes,    // frames only
    ShortTimeFile,   // stamps for the first frames only
    PartialFrame,    // a frame cut short at the end (a recording that was cut off)
    Empty,           // no whole frame
    Missing,         // no file
    Folder,          // a folder where the recording should be
    ReadOnlyTarget,  // the CSV exists and may not be written
    MissingFolder,   // the CSV's folder does not exist
    // `-o` names rec.dat itself, so a run that went ahead would overwrite its own input.
    TargetIsRecording,
};

// Also the length of kStamps. frame() accepts k = kFrames as well, which gives PartialFrame a
// sixth frame unlike the other five.
constexpr int kFrames = 5;
// Milliseconds, unevenly spaced so that a row given an assumed step instead of its stamp shows up.
// The last one, 3601017, is the 3601.017 s that the "with time file" row expects.
const quint32 kStamps[kFrames] = {0, 26, 49, 1234, 3601017};

// Frame k differs from the others in speed, currents, outputs and data.
QByteArray frame(int k) {
    QByteArray f(F::kBytes, '\0');
    f[0] = char(F::kPollCode);
    f[F::kFirmware] = '1';
    f[F::kFirmware + 1] = '0';
    f[F::kFirmware + 2] = '1';
    f[F::kFirmware + 3] = 'a';
    // The values leave room for k from 0 to 5: speed runs from 250 to 255, and k = 6 would wrap it
    // to 0.
    f[F::kServo] = char(95 + k);
    f[F::kSpeed] = char(250 + k);
    f[F::kMotorCurrent] = char(3 * k);
    // The byte that is set moves with k, so frames that were swapped or repeated decode to
    // different outputs and data.
    f[F::kOutputs + k] = 1;
    f[F::kData + k] = char(200 + k);
    return f;
}

// `count` must not exceed kFrames, since kStamps is read without a bounds check. A smaller count
// gives a time file that ends early: 2 gives 8 bytes.
QByteArray stamps(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        char le[4];
        // The byte order is fixed whatever the host uses: 1234 (0x04D2) is stored as D2 04 00 00.
        qToLittleEndian(kStamps[i], le);
        bytes.append(le, 4);
    }
    return bytes;
}

// False if the file cannot be opened or takes fewer bytes than given. An existing file is
// truncated, and the file is closed on return, before any command reads it.
bool put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The marker keeps a file that cannot be opened apart from an empty one. It also lets a
// before/after comparison hold for a recording that never existed.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The CSV of `frames` frames whose time is `ms(k)`, row by row from the decoded frames.
template <typename Ms>
QByteArray expected_csv(int frames, Ms ms) {
    // Rows come from the project's own csv_row() and decode(), so a comparison checks which frames
    // are written, in what order and with what times, without spelling out the columns here.
    QByteArray csv = csv_header();
    for (int k = 0; k < frames; ++k) csv += csv_row(k, ms(k), decode(frame(k)));
    return csv;
}
}  // namespace

// Each table row gets its own folder from init(). export_csv() then lays down the recording, runs
// the command and checks the exit code, the output and the files left behind. json() and
// full_disk() build their own cases on the same helpers.
class TestCliExport : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Usable only between init() and cleanup(); outside them `dir` is null. The _data functions
    // run before init(), so they cannot call it.
    QString path(const QString& name) const { return dir->filePath(name); }

    // Lays down the recording of `kind` as rec.dat; returns the CSV the export must give (empty:
    // none).
    QByteArray lay_down(Recording kind) {
        QByteArray frames;
        for (int k = 0; k < kFrames; ++k) frames += frame(k);
        const QString dat = path(QStringLiteral("rec.dat"));
        const QString times = time_file_path(dat);
        const auto with_stamps = [](int k) { return qint64(kStamps[k]); };
        switch (kind) {
            // These four share an intact recording with a full time file. In the last three only
            // the target is at fault, so no CSV is expected from them.
            case Recording::WithTimes:
            case Recording::ReadOnlyTarget:
            case Recording::MissingFolder:
            case Recording::TargetIsRecording:
                put(dat, frames);
                put(times, stamps(kFrames));
                return kind == Recording::WithTimes ? expected_csv(kFrames, with_stamps) : QByteArray();
            case Recording::WithoutTimes:
                put(dat, frames);
                // Frame k is placed at k times the assumed step. With the 50 ms named in the
                // command's notice, the fifth frame falls at 4 * 50 = 200 ms, the 0.200 s of the
                // table.
                return expected_csv(
                    kFrames, [](int k) { return qint64(k) * RecordingReader::kFrameMsWithoutTimeFile; });
            case Recording::ShortTimeFile:
                put(dat, frames);
                put(times, stamps(2));
                // Past the last stamp the time goes on from it in fixed steps. The table's 0.101 s
                // is the fifth frame: 26 + 3 * 25 = 101 ms.
                return expected_csv(kFrames, [](int k) {
                    return k < 2 ? qint64(kStamps[k])
                                 : kStamps[1] + (k - 1) * RecordingReader::kFrameMsAfterTimeFile;
                });
            case Recording::PartialFrame:
                // The 100 extra bytes must add no row and cause no failure; the expected CSV is
                // the same as for the five whole frames.
                put(dat, frames + frame(kFrames).left(100));
                put(times, stamps(kFrames));
                return expected_csv(kFrames, with_stamps);
            case Recording::Empty:
                // One byte short of a 256-byte frame, the largest recording that still holds no
                // whole one.
                put(dat, frame(0).left(255));
                return {};
            case Recording::Folder:
                // The folder itself is called rec.dat, so the path exists but cannot be read as a
                // file.
                QDir().mkpath(dat);
                return {};
            case Recording::Missing:
                return {};
        }
        return {};
    }

private slots:
    void init() {
        // A new folder for every table row, so a CSV left by one row cannot pass for the output of
        // the next.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    // Runs after a failed check too, and deletes the folder with everything in it.
    void cleanup() { dir.reset(); }

    void export_csv_data() {
        QTest::addColumn<Recording>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit");
        // Matched as a search, not against the whole text: a pattern without ^ and $ accepts
        // anything around it, and "^$" demands no output at all.
        QTest::addColumn<QString>("out");  // regular expression over stdout
        QTest::addColumn<QString>("err");  // regular expression over stderr

        // %DIR% stands in for the folder, which does not exist yet while the table is built;
        // export_csv() fills it in.
        const QStringList plain{"export-csv", "%DIR%/rec.dat", "-o", "%DIR%/rec.csv"};
        // Leaving out `err` means the command must say nothing on stderr, as a plain successful
        // export does.
        auto row = [](const char* name, Recording kind, QStringList args, int exit, const char* out,
                      const char* err = "^$") {
            QTest::newRow(name) << kind << args << exit << QString::fromUtf8(out) << QString::fromUtf8(err);
        };
        row("with time file", Recording::WithTimes, plain, 0,
            "^5 frames \\(3601\\.017 s\\) exported to .*/rec\\.csv\\n$");
        row("without time file", Recording::WithoutTimes, plain, 0, "^5 frames \\(0\\.200 s\\)",
            "no time file, 50 ms a frame assumed");
        row("short time file", Recording::ShortTimeFile, plain, 0, "^5 frames \\(0\\.101 s\\)");
        row("partial last frame ignored", Recording::PartialFrame, plain, 0, "^5 frames");
        row("no whole frame", Recording::Empty, plain, 5, "^$", "no whole frame; nothing written");
        row("missing recording", Recording::Missing, plain, 5, "^$", "rec\\.dat: no such file");
        row("folder as recording", Recording::Folder, plain, 5, "^$", "not a regular file");
        row("read-only CSV kept", Recording::ReadOnlyTarget, plain, 5, "^$", "rec\\.csv: .*read-only");
        row("missing folder", Recording::MissingFolder,
            {"export-csv", "%DIR%/rec.dat", "-o", "%DIR%/none/rec.csv"}, 5, "^$", "none/rec\\.csv: ");
        row("CSV onto the recording", Recording::TargetIsRecording,
            {"export-csv", "%DIR%/rec.dat", "-o", "%DIR%/rec.dat"}, 5, "^$", "replace the recording");
        row("without -o", Recording::WithTimes, {"export-csv", "%DIR%/rec.dat"}, 2, "^$",
            "export-csv needs -o FILE\\.csv");
        row("without recording", Recording::WithTimes, {"export-csv", "-o", "%DIR%/rec.csv"}, 2, "^$",
            "export-csv needs one recording file");
    }
    void export_csv() {
        QFETCH(Recording, kind);
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const QByteArray expected = lay_down(kind);
        const QString csv = path(QStringLiteral("rec.csv"));
        const QByteArray old_csv = "an older export\r\n";
        // The old content has to go in before the permissions are taken away, or put() could not
        // open the file for writing.
        if (kind == Recording::ReadOnlyTarget) {
            QVERIFY(put(csv, old_csv));
            QFile(csv).setPermissions(QFileDevice::ReadOwner);
        }
        // Taken before the run, so that the comparison at the end catches any change the command
        // made to its input.
        const QByteArray recording_before = contents(path(QStringLiteral("rec.dat")));
        for (QString& a : args) a.replace(QStringLiteral("%DIR%"), dir->path());

        const CliRun run = run_cli(args, path(QStringLiteral("data")));
        const QString stdout_text = QString::fromUtf8(run.out);
        const QString stderr_text = QString::fromUtf8(run.err);
        // Checked first and with both streams in the message, because the exit code alone would
        // not tell why a row failed.
        QVERIFY2(
            run.exit == exit,
            qPrintable(
                QStringLiteral("exit %1, stdout %2, stderr %3").arg(run.exit).arg(stdout_text, stderr_text)));
        QVERIFY2(QRegularExpression(out).match(stdout_text).hasMatch(), qPrintable(stdout_text));
        if (exit != 2)
            QVERIFY2(QRegularExpression(err).match(stderr_text).hasMatch(), qPrintable(stderr_text));

        // Success must give the exact bytes, a read-only CSV must keep its old ones, and every
        // other failure must leave no rec.csv.
        if (exit == 0)
            QCOMPARE(contents(csv), expected);
        else if (kind == Recording::ReadOnlyTarget)
            QCOMPARE(contents(csv), old_csv);
        else
            QVERIFY(!QFile::exists(csv));
        // The recording is only read; no half-written file is left anywhere.
        QCOMPARE(contents(path(QStringLiteral("rec.dat"))), recording_before);
        // Lists plain files directly in the test folder, hidden ones included; the data subfolder
        // is not looked into.
        const QStringList left = QDir(dir->path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : left) QVERIFY2(name.startsWith(QStringLiteral("rec.")), qPrintable(name));
    }

    // --json: one object with the recording, the file, the frames, the seconds and whether a time
    // file was read; a failure is {"error", "exit"}.
    void json() {
        // The returned CSV is not needed: export_csv() compares the content, this test only the
        // report.
        lay_down(Recording::WithTimes);
        CliRun run =
            run_cli({QStringLiteral("export-csv"), QStringLiteral("--json"), path(QStringLiteral("rec.dat")),
                     QStringLiteral("-o"), path(QStringLiteral("rec.csv"))},
                    path(QStringLiteral("data")));
        QCOMPARE(run.exit, 0);
        QJsonParseError error;
        QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("recording")).toString(), path(QStringLiteral("rec.dat")));
        QCOMPARE(o.value(QStringLiteral("file")).toString(), path(QStringLiteral("rec.csv")));
        QCOMPARE(o.value(QStringLiteral("frames")).toInt(), kFrames);
        // The length is the last frame's stamp, 3601017 ms, given as 3601.017 s.
        QCOMPARE(o.value(QStringLiteral("seconds")).toDouble(), kStamps[kFrames - 1] / 1000.0);
        QCOMPARE(o.value(QStringLiteral("time_file")).toBool(), true);

        // none.dat was never laid down, so this run must fail, and the failure must still be valid
        // JSON that repeats the exit code.
        run =
            run_cli({QStringLiteral("export-csv"), QStringLiteral("--json"), path(QStringLiteral("none.dat")),
                     QStringLiteral("-o"), path(QStringLiteral("none.csv"))},
                    path(QStringLiteral("data")));
        QCOMPARE(run.exit, 5);
        o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("exit")).toInt(), 5);
        QVERIFY(o.value(QStringLiteral("error")).toString().contains(QStringLiteral("none.dat")));
    }

    // A full disk: exit 5, the older CSV on it byte for byte, no partial file beside it.
    void full_disk() {
        FullDisk disk;
        // Enough frames that their CSV cannot fit in what is left even of an empty small disk.
        QByteArray frames;
        // About 256 kB of recording. The index wraps at kFrames because frame() moves bytes by k
        // and is meant for small values only.
        for (int k = 0; k < 1000; ++k) frames += frame(k % kFrames);
        QVERIFY(put(path(QStringLiteral("big.dat")), frames));
        // Only the CSV is on the limited disk; the recording stays in the test folder, so reading
        // it cannot be what fails.
        const QString csv = disk.file(QStringLiteral("big.csv"));
        const QByteArray old_csv = "frame,time_s\r\n0,0.000\r\n";
        // Written before fill(), while there is still room for it.
        QVERIFY(put(csv, old_csv));
        disk.fill();
        const CliRun run = run_cli(
            {QStringLiteral("export-csv"), path(QStringLiteral("big.dat")), QStringLiteral("-o"), csv},
            path(QStringLiteral("data")));
        // Comes before the checks because a failing QVERIFY returns from the function at once and
        // would skip it.
        disk.restore_limit();
        QVERIFY2(run.exit == 5, run.err.constData());
        QVERIFY2(run.err.contains("big.csv"), run.err.constData());
        QCOMPARE(contents(csv), old_csv);
        QStringList left = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QStringList expected{QStringLiteral("big.csv")};
        // The filler file is expected only when the disk is mounted. It sorts after big.csv,
        // matching the sorted listing.
        if (disk.mounted()) expected << QStringLiteral("filler");
        QCOMPARE(left, expected);
        // Reached only when every check above has passed.
        disk.write_marker(QStringLiteral("test_cli_export"));
    }
};

// Runs the tests under a QCoreApplication, with no display needed. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestCliExport)
#include "test_cli_export.moc"
