#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>

#include "diagnostics/values/display_format.h"
#include "diagnostics/values/recording.h"
#include "tests/diagnostics/diagnostics_rig.h"

namespace {
QByteArray numbered_frame(int k) {
    QByteArray frame(256, '\0');
    frame[0] = char(0x02);
    frame[10] = char(k);        // speed
    frame[40] = char(200 - k);  // a data value
    frame[255] = char(k + 1);   // the very last byte
    return frame;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
}  // namespace

using Rig = DiagnosticsRig;

namespace {
// The stamps a recording must carry: each frame's reply complete on the link's clock, in ms since
// the first frame.
QList<qint64> expected_times(const QList<qint64>& reply_ends_ns) {
    QList<qint64> times;
    for (const qint64 end : reply_ends_ns)
        times << end / SerialPort::kNsPerMs - reply_ends_ns.first() / SerialPort::kNsPerMs;
    return times;
}

QByteArray time_file_of(const QList<qint64>& times) {
    QByteArray bytes;
    for (const qint64 t : times) {
        const quint32 v = quint32(t);
        for (int b = 0; b < 4; ++b) bytes += char((v >> (8 * b)) & 0xFF);
    }
    return bytes;
}

// How a recording ends.
enum class End { RecordButton, StopButton, FailedPolls };
}  // namespace
Q_DECLARE_METATYPE(End)

class TestDiagnosticsRecording : public QObject {
    Q_OBJECT
private slots:
    // Three good polls give a 768-byte file of exactly the frames the module sent, even when more
    // bytes arrive with a reply; a failed poll writes nothing. The time file holds when each reply
    // was complete.
    void recording_writes_good_frames() {
        Rig rig;
        rig.texts[161] = QStringLiteral("Record");
        rig.texts[162] = QStringLiteral("Stop recording");
        rig.texts[164] = QStringLiteral("Recordings (*.dat)|*.dat");
        rig.texts[225] = QStringLiteral("recording");
        const QString path = rig.dir.filePath(QStringLiteral("rec.dat"));
        rig.port->ns_per_byte = 0;  // stray bytes right behind the frame arrive together with it
        rig.module.trailer = QByteArrayLiteral("xyz");

        QList<QByteArray> sent;
        rig.module.on_poll = [&sent](DiagnosticsModule& m, const SimRequest&, int n) {
            if (n == 1) return;  // before the recording
            if (sent.size() == 3) {
                m.fault = DiagnosticsModule::Fault::Silent;  // the fourth poll fails
                return;
            }
            m.frame = numbered_frame(sent.size() + 1);
            sent << m.frame;
        };
        rig.module.hold_at = 2;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(2));
        QVERIFY(rig.run.running());
        rig.dialogs.file_answers << path;
        rig.page.cmd_diagnose_record->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        QVERIFY(rig.run.recording());
        QCOMPARE(rig.page.cmd_diagnose_record->text(), QStringLiteral("Stop recording"));
        QCOMPARE(rig.page.lab_aufzeichnung->text(), QStringLiteral("recording"));
        QVERIFY(!rig.page.cmd_diagnose_play->isEnabled());

        const FileDialogRequest request = rig.dialogs.file_requests.last();
        QVERIFY(request.save);
        QCOMPARE(request.default_ext, QStringLiteral("dat"));
        QCOMPARE(request.filter, QStringLiteral("Recordings (*.dat)|*.dat"));
        // The project dialogs' folder, not the process's working folder.
        QCOMPARE(request.initial_folder, rig.dir.path());
        QVERIFY(QRegularExpression(QStringLiteral("^diagnose_\\d{6}_\\d{4}\\.dat$"))
                    .match(request.file_name)
                    .hasMatch());

        // Held at the poll after the failed one: its time limit has passed.
        rig.release_until(6);
        QVERIFY(rig.wait_held(6));
        QCOMPARE(rig.run.record_count(), 3u);
        QCOMPARE(QFile(path).size(), 768);  // each frame reaches the file at once
        const QString third_frame_time = rig.page.lab_time->text();

        // Stopping diagnostics stops the recording, names the file and its frames, and allows
        // playback again.
        rig.run.diagnose_start_stop();
        QVERIFY(!rig.run.recording());
        QVERIFY2(rig.status_history.contains(QStringLiteral("Recording stopped: %1 holds 3 frame(s).")
                                                 .arg(QDir::toNativeSeparators(path))),
                 qPrintable(rig.status_history.join(QLatin1Char('|'))));
        QCOMPARE(rig.page.cmd_diagnose_record->text(), QStringLiteral("Record"));
        QVERIFY(rig.page.lab_aufzeichnung->text().isEmpty());
        QVERIFY(rig.page.cmd_diagnose_play->isEnabled());
        QVERIFY(rig.wait_idle());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), sent[0] + sent[1] + sent[2]);
        // The time file beside it: the first frame at 0, each later one when its reply was complete
        // (here at its request: the replies come at once); the label showed the third frame's time.
        const QList<qint64>& polls = rig.module.poll_times;
        const QList<qint64> times = expected_times({polls[1], polls[2], polls[3]});
        QCOMPARE(times[1], 25);
        QCOMPARE(file_bytes(time_file_path(path)), time_file_of(times));
        RecordingReader reader;
        QVERIFY(reader.open(path));
        QVERIFY(reader.has_time_file());
        QCOMPARE(reader.frame_time_ms(2), times[2]);
        QCOMPARE(third_frame_time, seconds_text(times[2], QStringLiteral(".")));
    }

    // However a recording ends (its button, the stop button, failed polls ending the run), and
    // whether that happens between polls or while a reply is coming in, the file holds whole
    // frames, exactly those of the good polls it saw, and the time file one stamp for each.
    void recording_ends_on_whole_frames_data() {
        QTest::addColumn<End>("end");
        QTest::addColumn<double>("after_ms");  // after the request of poll 6 (a reply takes 22.2 ms)
        QTest::addColumn<int>("frames");
        QTest::newRow("record button between polls") << End::RecordButton << 23.0 << 5;
        QTest::newRow("record button inside a reply") << End::RecordButton << 10.0 << 4;
        QTest::newRow("stop button between polls") << End::StopButton << 23.0 << 5;
        QTest::newRow("stop button inside a reply") << End::StopButton << 10.0 << 4;
        QTest::newRow("stop button as the reply's last byte arrives")
            << End::StopButton << Rig::kFrameNs / 1e6 << 4;
        QTest::newRow("five failed polls") << End::FailedPolls << 0.0 << 4;
    }
    void recording_ends_on_whole_frames() {
        QFETCH(End, end);
        QFETCH(double, after_ms);
        QFETCH(int, frames);
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("rec.dat"));
        rig.module.on_poll = [end](DiagnosticsModule& m, const SimRequest&, int n) {
            m.frame = numbered_frame(n);
            if (end == End::FailedPolls && n >= 6) m.fault = DiagnosticsModule::Fault::Silent;
        };
        // The recording starts after the first reply.
        rig.act_after_poll(1, 23.0, [&rig, path] {
            rig.dialogs.file_answers << path;
            rig.page.cmd_diagnose_record->click();
            // The save dialog answers from the event loop: the link goes on once the recording runs.
            QVERIFY(QTest::qWaitFor([&rig] { return rig.run.recording(); }, 10000));
        });
        if (end == End::RecordButton)
            rig.act_after_poll(6, after_ms, [&rig] { rig.page.cmd_diagnose_record->click(); });
        if (end == End::StopButton)
            rig.act_after_poll(6, after_ms, [&rig] { rig.page.cmd_start_diagnose->click(); });
        if (end == End::RecordButton) rig.module.hold_at = 9;
        rig.run.diagnose_start_stop();
        if (end == End::RecordButton) {
            QVERIFY(rig.wait_held(9));
            QVERIFY(rig.run.running());
            QVERIFY(!rig.run.recording());
            rig.run.diagnose_start_stop();
        }
        QVERIFY(rig.wait_idle());
        QVERIFY(!rig.run.recording());
        QCOMPARE(rig.run.record_count(), quint32(frames));

        QByteArray expected;
        QList<qint64> reply_ends;
        for (int n = 2; n < 2 + frames; ++n) {
            expected += numbered_frame(n);
            reply_ends << rig.module.poll_times[n - 1] + Rig::kFrameNs;
        }
        QCOMPARE(file_bytes(path), expected);
        QCOMPARE(file_bytes(time_file_path(path)), time_file_of(expected_times(reply_ends)));
        RecordingReader reader;
        QVERIFY(reader.open(path));
        QCOMPARE(reader.frame_count(), qint64(frames));
        QCOMPARE(reader.frame_time_ms(frames - 1), expected_times(reply_ends).last());
        // A recording that ends with diagnostics allows playback again (one that ended before
        // them leaves that to the window's unlock).
        if (end != End::RecordButton) QVERIFY(rig.page.cmd_diagnose_play->isEnabled());
    }

    // The recording button stops a recording while diagnostics go on: the status line names the
    // file and the frames it holds.
    void record_button_stop_names_file_and_frames() {
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("stopped.dat"));
        rig.module.hold_at = 2;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(2));
        QVERIFY(rig.run.running());
        rig.dialogs.file_answers << path;
        rig.page.cmd_diagnose_record->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        QVERIFY(rig.run.recording());
        rig.release_until(5);
        QVERIFY(rig.wait_held(5));
        rig.page.cmd_diagnose_record->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        QVERIFY(!rig.run.recording());
        QVERIFY(rig.run.running());
        const quint32 frames = rig.run.record_count();
        QCOMPARE(frames, 3u);
        QCOMPARE(QFile(path).size(), qint64(frames) * 256);
        QCOMPARE(rig.status_history.last(), QStringLiteral("Recording stopped: %1 holds %2 frame(s).")
                                                .arg(QDir::toNativeSeparators(path))
                                                .arg(frames));
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
    }

    void recording_file_cannot_be_created() {
        Rig rig;
        rig.module.hold_at = 2;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(2));
        const QString path = rig.dir.filePath(QStringLiteral("missing-folder/rec.dat"));
        rig.dialogs.file_answers << path;
        rig.page.cmd_diagnose_record->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        QVERIFY(!rig.run.recording());
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.dialogs.messages.first().text.contains(QStringLiteral("rec.dat")));
        QCOMPARE(rig.dialogs.messages.first().icon, MsgIcon::Error);
        QVERIFY(rig.run.running());
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
    }

    void cancelled_dialogs_change_nothing() {
        Rig rig;
        rig.module.hold_at = 2;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(2));
        rig.page.cmd_diagnose_record->click();  // no answer queued: cancelled
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        QVERIFY(!rig.run.recording());
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        rig.page.cmd_diagnose_play->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
        QVERIFY(rig.dialogs.messages.isEmpty());
        QCOMPARE(rig.dialogs.file_requests.size(), 2);
    }

    // Playback: whole frames only, a partial last frame is ignored, the slider shows each frame.
    void playback_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("frames");
        QTest::newRow("768 bytes") << 768 << 3;
        QTest::newRow("1000 bytes: partial frame ignored") << 1000 << 3;
        QTest::newRow("255 bytes: nothing to play") << 255 << 0;
        QTest::newRow("empty") << 0 << 0;
    }
    void playback() {
        QFETCH(int, bytes);
        QFETCH(int, frames);
        Rig rig;
        rig.texts[164] = QStringLiteral("Recordings (*.dat)|*.dat");
        QByteArray content;
        for (int k = 1; content.size() < bytes; ++k) content += numbered_frame(k);
        content.truncate(bytes);
        const QString path = rig.dir.filePath(QStringLiteral("play.dat"));
        QVERIFY(write_file(path, content));
        rig.page.txt_speed->setText(QStringLiteral("before"));

        rig.dialogs.file_answers << path;
        rig.page.cmd_diagnose_play->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        const FileDialogRequest request = rig.dialogs.file_requests.last();
        QVERIFY(!request.save);
        QCOMPARE(request.initial_folder, rig.dir.path());
        QCOMPARE(request.default_ext, QStringLiteral("dat"));
        QCOMPARE(request.filter, QStringLiteral("Recordings (*.dat)|*.dat"));
        QVERIFY(rig.dialogs.messages.isEmpty());
        QCOMPARE(rig.run.playback_frames(), qint64(frames));
        if (frames == 0) {
            QVERIFY(!rig.page.sli_diagnose->isEnabled());
            QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("before"));
            return;
        }
        QVERIFY(rig.page.sli_diagnose->isEnabled());
        QCOMPARE(rig.page.sli_diagnose->minimum(), 1);
        QCOMPARE(rig.page.sli_diagnose->maximum(), frames);
        QCOMPARE(rig.page.sli_diagnose->value(), 1);
        QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("1"));
        QCOMPARE(rig.page.lab_time->text(), QStringLiteral("000.0 s"));

        rig.page.sli_diagnose->setValue(3);
        QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("3"));
        QCOMPARE(rig.page.lab_time->text(), QStringLiteral("000.1 s"));
        // The frame shows as it would live.
        QGroupBox live_frame;
        DiagnosticsPage live(&live_frame);
        live.locale = rig.page.locale;
        live.show(decode(numbered_frame(3)));
        QCOMPARE(rig.page.txt_nautic->toPlainText(), live.txt_nautic->toPlainText());
        QCOMPARE(rig.page.pic_servo[0]->tag(), live.pic_servo[0]->tag());

        rig.page.sli_diagnose->setValue(2);
        QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("2"));
    }

    void playback_file_cannot_be_read() {
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("gone.dat"));
        rig.dialogs.file_answers << path;
        rig.page.cmd_diagnose_play->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY(rig.dialogs.messages.first().text.contains(QStringLiteral("gone.dat")));
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
    }

    // Starting diagnostics puts the slider back to 1 and disables it; the recording stays loaded
    // but is not shown.
    void start_disables_playback() {
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("play.dat"));
        QVERIFY(write_file(path, numbered_frame(1) + numbered_frame(2) + numbered_frame(3)));
        rig.dialogs.file_answers << path;
        rig.page.cmd_diagnose_play->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        rig.page.sli_diagnose->setValue(3);
        rig.module.frame[10] = char(77);
        rig.module.hold_at = 3;
        rig.run.diagnose_start_stop();
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
        QCOMPARE(rig.page.sli_diagnose->value(), 1);
        QVERIFY(rig.wait_held(3));
        QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("77"));
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        QCOMPARE(rig.page.lab_time->text(), QStringLiteral("000.0 s"));
        QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("77"));
    }
};

QTEST_MAIN(TestDiagnosticsRecording)
#include "test_diagnostics_recording.moc"
