// Recordings with their time files, and their export as CSV.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "diagnostics/values/csv_export.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/recording.h"

namespace F = DiagnosticFrame;

namespace {
// Builds a raw reply that is all zero except for the poll code and the firmware characters 1, 0,
// 1, a. The given offset and value pairs are written last, so they can replace these defaults, as
// the firmware rows do.
QByteArray frame_with(std::initializer_list<std::pair<int, int>> bytes) {
    QByteArray frame(F::kBytes, '\0');
    frame[0] = char(F::kPollCode);
    frame[F::kFirmware] = '1';
    frame[F::kFirmware + 1] = '0';
    frame[F::kFirmware + 2] = '1';
    frame[F::kFirmware + 3] = 'a';
    // Going through quint8 keeps the bit pattern of values above 127, such as 255 or 0x80, whether
    // char is signed or not.
    for (const auto& [offset, value] : bytes) frame[offset] = char(quint8(value));
    return frame;
}

// Contents of a time file: one unsigned 32-bit little-endian number of milliseconds per frame,
// without a header. 23 becomes the bytes 17 00 00 00 in hex.
QByteArray stamps(std::initializer_list<quint32> ms) {
    QByteArray bytes;
    for (const quint32 m : ms) {
        char le[4];
        qToLittleEndian(m, le);
        bytes.append(le, 4);
    }
    return bytes;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so callers notice it by comparing the size or
// contents.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fields of one CSV row (no quoting in these rows).
QList<QByteArray> fields(const QByteArray& row) {
    // The row must still end in CRLF: the last two characters are cut off unseen, or they would
    // stick to the last field.
    return row.chopped(2).split(',');
}

// A small file system of its own, so that the disk really fills up. Needs the right to mount.
struct SmallDisk {
    QTemporaryDir dir;
    bool mounted = false;
    explicit SmallDisk(int kib) {
        mounted = QProcess::execute(
                      QStringLiteral("mount"),
                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                       QStringLiteral("size=%1k").arg(kib), QStringLiteral("tmpfs"), dir.path()}) == 0;
    }
    // Runs before the member dir is destroyed, so the file system is unmounted before
    // QTemporaryDir removes its mount point.
    ~SmallDisk() {
        if (mounted) QProcess::execute(QStringLiteral("umount"), {dir.path()});
    }
};
}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The tests make their files in temporary directories of their own, so none depends on
// what another left behind.
class TestDiagnosticsExport : public QObject {
    Q_OBJECT
private slots:
    void header() {
        const QList<QByteArray> h = fields(csv_header());
        // The groups add up to 63 columns, and their running sums give the indices below: 2 + 4 +
        // 5 = 11 for firmware, 3 more for out1 at 14, 16 more for input_motor_up at 30.
        QCOMPARE(h.size(), 2 + 4 + 5 + 3 + 16 + 3 + 30);
        QCOMPARE(h.first(), QByteArray("frame"));
        QCOMPARE(h[11], QByteArray("firmware"));
        QCOMPARE(h[14], QByteArray("out1"));
        QCOMPARE(h[30], QByteArray("input_motor_up"));
        QCOMPARE(h.last(), QByteArray("data30"));
        QVERIFY(csv_header().endsWith("data30\r\n"));
    }

    // Frames to rows, under a German default locale: the file keeps "." as decimal point.
    void rows_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QByteArray>("value");
        // One servo count is 0.01 ms, written with three decimals: 95 gives 0.950.
        QTest::newRow("servo 95") << frame_with({{F::kServo, 95}}) << "servo1_ms" << QByteArray("0.950");
        QTest::newRow("servo 255") << frame_with({{F::kServo + 3, 255}}) << "servo4_ms"
                                   << QByteArray("2.550");
        // The speed byte is two's complement: 128 stands for 128 - 256 = -128, and 127 is the
        // largest positive value. The PWM byte is read the same way, 200 - 256 = -56, but the
        // brake PWM stays unsigned.
        QTest::newRow("speed 128") << frame_with({{F::kSpeed, 128}}) << "speed" << QByteArray("-128");
        QTest::newRow("speed 255") << frame_with({{F::kSpeed, 255}}) << "speed" << QByteArray("-1");
        QTest::newRow("speed 127") << frame_with({{F::kSpeed, 127}}) << "speed" << QByteArray("127");
        QTest::newRow("pwm 200 signed") << frame_with({{F::kPwm, 200}}) << "pwm_percent" << QByteArray("-56");
        QTest::newRow("brake pwm 200 unsigned")
            << frame_with({{F::kBrakePwm, 200}}) << "brake_pwm_percent" << QByteArray("200");
        QTest::newRow("motor current 1")
            << frame_with({{F::kMotorCurrent, 1}}) << "motor_current_a" << QByteArray("0.13");
        QTest::newRow("output current 5")
            << frame_with({{F::kOutputCurrent, 5}}) << "output_current_a" << QByteArray("0.37");
        QTest::newRow("output current 0") << frame_with({}) << "output_current_a" << QByteArray("0.00");
        QTest::newRow("firmware") << frame_with({}) << "firmware" << QByteArray("1.01a");
        QTest::newRow("firmware Latin-1 as UTF-8")
            << frame_with({{F::kFirmware + 3, 0xE9}}) << "firmware" << QByteArray("1.01\xC3\xA9");
        // The firmware characters are now 1, comma, 1, a. With the point put after the first, the
        // text holds a comma and so needs quotes in the CSV.
        QTest::newRow("firmware with a comma is quoted")
            << frame_with({{F::kFirmware + 1, ','}}) << "firmware" << QByteArray("\"1.,1a\"");
        QTest::newRow("error code") << frame_with({{F::kErrorCode, 213}}) << "error_code"
                                    << QByteArray("213");
        QTest::newRow("road-train id")
            << frame_with({{F::kRoadTrainId, 7}}) << "roadtrain_id" << QByteArray("7");
        QTest::newRow("output 16 any non-zero")
            << frame_with({{F::kOutputs + 15, 0x80}}) << "out16" << QByteArray("1");
        QTest::newRow("output 1 off") << frame_with({{F::kOutputs + 15, 0x80}}) << "out1" << QByteArray("0");
        QTest::newRow("input IR") << frame_with({{F::kInputs, 0x04}}) << "input_ir" << QByteArray("1");
        // 0x05 sets bits 0 and 2 only, so this column must not react to its neighbours' bits.
        QTest::newRow("input motor down off")
            << frame_with({{F::kInputs, 0x05}}) << "input_motor_down" << QByteArray("0");
        // Column names count from 1 and offsets from 0, so data30 is the byte at kData + 29.
        QTest::newRow("data 30") << frame_with({{F::kData + 29, 255}}) << "data30" << QByteArray("255");
        QTest::newRow("data 1") << frame_with({{F::kData, 7}}) << "data1" << QByteArray("7");
    }
    void rows() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, column);
        QFETCH(QByteArray, value);
        QLocale::setDefault(QLocale(QLocale::German));
        const QByteArray row = csv_row(41, 1234, decode(frame));
        // Restored before the first check, because a failing QVERIFY or QCOMPARE returns at once
        // and would leave the German locale to the tests that follow.
        QLocale::setDefault(QLocale::c());
        QVERIFY(row.endsWith("\r\n"));
        QVERIFY(!row.chopped(2).contains('\n'));
        // A quoted field holds a comma: compare the column by its place counted from the end.
        const QList<QByteArray> names = fields(csv_header());
        const int index = int(names.indexOf(column.toLatin1()));
        QVERIFY(index >= 0);
        QList<QByteArray> cells = fields(row);
        // The quoted firmware arrives as two cells, "1. and 1a", each with one of the quotes.
        // Joining them with the comma restores the field and moves the later columns back to their
        // header index.
        if (cells.size() == names.size() + 1) {  // the quoted firmware field was split in two
            cells[11] = cells[11] + ',' + cells[12];
            cells.removeAt(12);
        }
        QCOMPARE(cells.size(), names.size());
        QCOMPARE(cells[0], QByteArray("41"));
        QCOMPARE(cells[1], QByteArray("1.234"));
        QCOMPARE(cells[index], value);
    }

    // A recording's times: from its time file, past its end 25 ms a frame, without one frame / 20 s.
    void times_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("time_file");
        QTest::addColumn<QByteArray>("times");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("with a time file") << 3 << true << stamps({0, 23, 61}) << QList<qint64>{0, 23, 61};
        QTest::newRow("without one") << 3 << false << QByteArray() << QList<qint64>{0, 50, 100};
        // Frames 2 and 3 have no entry and continue from the last one: 30 + 25 = 55, then 80.
        QTest::newRow("shorter than the recording")
            << 4 << true << stamps({0, 30}) << QList<qint64>{0, 30, 55, 80};
        QTest::newRow("entries past the last whole frame ignored")
            << 2 << true << stamps({0, 40, 90, 130}) + "xy" << QList<qint64>{0, 40};
        QTest::newRow("partial last entry ignored")
            << 2 << true << stamps({0}) + "\x05\x00" << QList<qint64>{0, 25};
        // An empty time file still counts as present, so the step is 25 ms and not the 50 ms used
        // without a file.
        QTest::newRow("empty time file") << 2 << true << QByteArray() << QList<qint64>{0, 25};
    }
    void times() {
        QFETCH(int, frames);
        QFETCH(bool, time_file);
        QFETCH(QByteArray, times);
        QFETCH(QList<qint64>, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.dat"));
        QByteArray data;
        // Each frame carries its own number as speed, so the export check below can tell whether a
        // row came from the right frame.
        for (int k = 0; k < frames; ++k) data += frame_with({{F::kSpeed, k}});
        QVERIFY(write_file(path, data + QByteArray(100, 'p')));  // a partial frame at the end
        if (time_file) QVERIFY(write_file(path + QStringLiteral(".time"), times));
        RecordingReader reader;
        QVERIFY(reader.open(path));
        QCOMPARE(reader.frame_count(), qint64(frames));
        QCOMPARE(reader.has_time_file(), time_file);
        QList<qint64> got;
        for (int k = 0; k < frames; ++k) got << reader.frame_time_ms(k);
        QCOMPARE(got, expected);
        // A frame lasts until the next one's time. With times 0, 23 and 61, the moment 61 finds
        // frame 2 and 60 still finds frame 1.
        QCOMPARE(reader.frame_at_time(expected.last()), qint64(frames - 1));
        QCOMPARE(reader.frame_at_time(expected.last() - 1), qint64(frames - 2));

        // The export: one row per whole frame, the partial frame left out, time_s from the times.
        QBuffer csv;
        csv.open(QIODevice::WriteOnly);
        QVERIFY(write_csv(reader, csv));
        const QList<QByteArray> lines = csv.data().split('\n');
        QCOMPARE(lines.size(), frames + 2);  // header, rows, the empty text after the last CRLF
        QVERIFY(lines.last().isEmpty());
        QVERIFY(!csv.data().startsWith("\xEF\xBB\xBF"));
        for (int k = 0; k < frames; ++k) {
            // Splitting at the line feed left the carriage return at the end of each line;
            // chopped(1) removes it.
            const QList<QByteArray> cells = lines[k + 1].chopped(1).split(',');
            QCOMPARE(cells[0], QByteArray::number(k));
            // The expected text is built from whole numbers, so no rounding comes in: 61 ms gives
            // 0, a point and 061.
            QCOMPARE(cells[1], QByteArray::number(expected[k] / 1000) + '.' +
                                   QByteArray::number(expected[k] % 1000).rightJustified(3, '0'));
            QCOMPARE(cells[6], QByteArray::number(k));  // speed: the frame's own values
        }
    }

    // The writer stamps the first frame 0, keeps only 256 bytes of a longer reply, and both files
    // stay in step.
    void writer_writes_frames_and_times() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drive.dat"));
        // Longer than the 12 bytes written later, so a file that was overwritten but not truncated
        // would fail the exact comparison below.
        QVERIFY(write_file(path + QStringLiteral(".time"), "old contents to be replaced"));
        RecordingWriter writer;
        QVERIFY(writer.open(path));
        // The first time only sets the origin: 1000026 and 1000051 are stored as 26 and 51.
        QVERIFY(writer.append(frame_with({{F::kSpeed, 1}}), 1000000));
        // If the five extra bytes were stored, the size would not be 3 * 256 and the frames after
        // this one would be read from shifted positions.
        QVERIFY(writer.append(frame_with({{F::kSpeed, 2}}) + "extra", 1000026));
        QVERIFY(writer.append(frame_with({{F::kSpeed, 3}}), 1000051));
        QCOMPARE(writer.last_time_ms(), qint64(51));
        QVERIFY(writer.close());
        QCOMPARE(read_file(path).size(), 3 * 256);
        QCOMPARE(read_file(path + QStringLiteral(".time")), stamps({0, 26, 51}));
        RecordingReader reader;
        QVERIFY(reader.open(path));
        QCOMPARE(decode(reader.frame(1)).speed, qint8(2));
        QCOMPARE(reader.frame_time_ms(2), qint64(51));
    }

    // A disk that fills up: the write fails, both files are cut to the same whole frames.
    void writer_on_a_full_disk() {
        // Declared before the writer and the reader, so it is destroyed after them: files still
        // open on the mount would keep umount from working.
        SmallDisk disk(16);
        if (!disk.mounted) QSKIP("cannot mount a small tmpfs here");
        const QString path = disk.dir.filePath(QStringLiteral("full.dat"));
        RecordingWriter writer;
        QVERIFY(writer.open(path));
        quint32 written = 0;
        bool failed = false;
        // 16 KiB has room for 64 frames of 256 bytes even without the time file, so 1000 is only a
        // bound that ends the loop if no append ever fails.
        for (int k = 0; k < 1000 && !failed; ++k) {
            if (writer.append(frame_with({{F::kSpeed, k}}), 25 * k))
                ++written;
            else
                failed = true;
        }
        QVERIFY(failed);
        QVERIFY(!writer.error().isEmpty());
        // The failed append has already closed the writer, so the file sizes are checked below
        // without a call to close().
        QVERIFY(!writer.is_open());
        QCOMPARE(writer.frames(), written);
        QCOMPARE(QFileInfo(path).size(), qint64(written) * 256);
        QCOMPARE(QFileInfo(path + QStringLiteral(".time")).size(), qint64(written) * 4);
        RecordingReader reader;
        QVERIFY(reader.open(path));
        QCOMPARE(reader.frame_count(), qint64(written));
        // The first frame was at 0, so frame k is at 25 * k. A reader that missed the time file
        // would count 50 ms a frame and fail here.
        QCOMPARE(reader.frame_time_ms(written - 1), qint64(25) * (written - 1));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestDiagnosticsExport)
#include "test_diagnostics_export.moc"
