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

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
}  // namespace

class TestDiagnosticsRecording : public QObject {
    Q_OBJECT
private slots:
    // Three good polls give a 768-byte file of exactly the frames the module sent, even when more
    // bytes arrive with a reply; a failed poll writes nothing.
    void recording_writes_good_frames() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.host.texts[161] = QStringLiteral("Record");
        rig.host.texts[162] = QStringLiteral("Stop recording");
        rig.host.texts[164] = QStringLiteral("Recordings (*.dat)|*.dat");
        rig.host.texts[225] = QStringLiteral("recording");
        const QString path = rig.dir.filePath(QStringLiteral("rec.dat"));

        QList<QByteArray> sent;
        bool recording_started = false;
        rig.sim.diagnostics.on_poll = [&](SimModule::Diagnostics& d, const SimRequest&) {
            if (!recording_started) return;
            if (sent.size() == 3) {
                d.fault = SimModule::Diagnostics::Fault::Silent;  // the fourth poll fails
                return;
            }
            d.frame = numbered_frame(sent.size() + 1);
            sent << d.frame;
            // Stray bytes right behind the frame arrive together with it.
            QTimer::singleShot(0, &rig.sim, [&rig] { rig.sim.send(QByteArrayLiteral("xyz")); });
        };
        rig.run.diagnose_start_stop();
        QVERIFY(rig.run.running());
        rig.host.scripted.file_answers << path;
        rig.page.cmd_diagnose_record->click();
        recording_started = true;
        QVERIFY(rig.run.recording);
        QCOMPARE(rig.page.cmd_diagnose_record->text(), QStringLiteral("Stop recording"));
        QCOMPARE(rig.page.lab_aufzeichnung->text(), QStringLiteral("recording"));
        QVERIFY(!rig.page.cmd_diagnose_play->isEnabled());

        const FileDialogRequest request = rig.host.scripted.file_requests.last();
        QVERIFY(request.save);
        QCOMPARE(request.default_ext, QStringLiteral("dat"));
        QCOMPARE(request.filter, QStringLiteral("Recordings (*.dat)|*.dat"));
        QVERIFY(request.initial_folder.isEmpty());
        QVERIFY(QRegularExpression(QStringLiteral("^diagnose_\\d{6}_\\d{4}\\.dat$"))
                    .match(request.file_name)
                    .hasMatch());

        QTRY_COMPARE_WITH_TIMEOUT(rig.run.record_count, 3u, 10000);
        const QString third_frame_time = rig.page.lab_time->text();
        QTest::qWait(1300);  // the fourth poll times out
        QCOMPARE(rig.run.record_count, 3u);
        QCOMPARE(QFile(path).size(), 768);  // each frame reaches the file at once

        // Stopping diagnostics stops the recording, names the file and its frames, and allows
        // playback again.
        rig.run.diagnose_start_stop();
        QVERIFY(!rig.run.recording);
        QVERIFY2(rig.host.status_history.contains(QStringLiteral("Recording stopped: %1 holds 3 frame(s).")
                                                      .arg(QDir::toNativeSeparators(path))),
                 qPrintable(rig.host.status_history.join(QLatin1Char('|'))));
        QCOMPARE(rig.page.cmd_diagnose_record->text(), QStringLiteral("Record"));
        QVERIFY(rig.page.lab_aufzeichnung->text().isEmpty());
        QVERIFY(rig.page.cmd_diagnose_play->isEnabled());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), sent[0] + sent[1] + sent[2]);
        // The time file beside it: the first frame at 0, each later one when its reply was complete
        // (polls 25 ms apart at the least); the label showed the third frame's time.
        RecordingReader reader;
        QVERIFY(reader.open(path));
        QVERIFY(reader.has_time_file());
        QCOMPARE(QFile(path + QStringLiteral(".time")).size(), 12);
        QCOMPARE(reader.frame_time_ms(0), 0);
        QVERIFY(reader.frame_time_ms(1) >= 20);
        QVERIFY(reader.frame_time_ms(2) > reader.frame_time_ms(1));
        QCOMPARE(third_frame_time, seconds_text(reader.frame_time_ms(2), QStringLiteral(".")));
    }

    // The recording button stops a recording while diagnostics go on: the status line names the
    // file and the frames it holds.
    void record_button_stop_names_file_and_frames() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        const QString path = rig.dir.filePath(QStringLiteral("stopped.dat"));
        rig.run.diagnose_start_stop();
        QVERIFY(rig.run.running());
        rig.host.scripted.file_answers << path;
        rig.page.cmd_diagnose_record->click();
        QVERIFY(rig.run.recording);
        QTRY_VERIFY_WITH_TIMEOUT(rig.run.record_count >= 2, 10000);
        rig.page.cmd_diagnose_record->click();
        QVERIFY(!rig.run.recording);
        QVERIFY(rig.run.running());
        const quint32 frames = rig.run.record_count;
        QCOMPARE(QFile(path).size(), qint64(frames) * 256);
        QCOMPARE(rig.host.status_text, QStringLiteral("Recording stopped: %1 holds %2 frame(s).")
                                           .arg(QDir::toNativeSeparators(path))
                                           .arg(frames));
        rig.run.diagnose_start_stop();
    }

    void recording_file_cannot_be_created() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.run.diagnose_start_stop();
        const QString path = rig.dir.filePath(QStringLiteral("missing-folder/rec.dat"));
        rig.host.scripted.file_answers << path;
        rig.page.cmd_diagnose_record->click();
        QVERIFY(!rig.run.recording);
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        QVERIFY(rig.host.scripted.messages.first().text.contains(QStringLiteral("rec.dat")));
        QCOMPARE(rig.host.scripted.messages.first().icon, MsgIcon::Error);
        QVERIFY(rig.run.running());
        rig.run.diagnose_start_stop();
    }

    void cancelled_dialogs_change_nothing() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.run.diagnose_start_stop();
        rig.page.cmd_diagnose_record->click();  // no answer queued: cancelled
        QVERIFY(!rig.run.recording);
        rig.run.diagnose_start_stop();
        rig.page.cmd_diagnose_play->click();
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
        QVERIFY(rig.host.scripted.messages.isEmpty());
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
        DiagnosticsRig rig;
        rig.host.texts[164] = QStringLiteral("Recordings (*.dat)|*.dat");
        QByteArray content;
        for (int k = 1; content.size() < bytes; ++k) content += numbered_frame(k);
        content.truncate(bytes);
        const QString path = rig.dir.filePath(QStringLiteral("play.dat"));
        QVERIFY(write_file(path, content));
        rig.page.txt_speed->setText(QStringLiteral("before"));

        rig.host.scripted.file_answers << path;
        rig.page.cmd_diagnose_play->click();
        const FileDialogRequest request = rig.host.scripted.file_requests.last();
        QVERIFY(!request.save);
        QCOMPARE(request.initial_folder, rig.dir.path());
        QCOMPARE(request.default_ext, QStringLiteral("dat"));
        QCOMPARE(request.filter, QStringLiteral("Recordings (*.dat)|*.dat"));
        QVERIFY(rig.host.scripted.messages.isEmpty());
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
        DiagnosticsRig rig;
        const QString path = rig.dir.filePath(QStringLiteral("gone.dat"));
        rig.host.scripted.file_answers << path;
        rig.page.cmd_diagnose_play->click();
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        QVERIFY(rig.host.scripted.messages.first().text.contains(QStringLiteral("gone.dat")));
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
    }

    // Starting diagnostics puts the slider back to 1 and disables it; the recording stays loaded
    // but is not shown.
    void start_disables_playback() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        const QString path = rig.dir.filePath(QStringLiteral("play.dat"));
        QVERIFY(write_file(path, numbered_frame(1) + numbered_frame(2) + numbered_frame(3)));
        rig.host.scripted.file_answers << path;
        rig.page.cmd_diagnose_play->click();
        rig.page.sli_diagnose->setValue(3);
        rig.sim.diagnostics.frame[10] = char(77);
        rig.run.diagnose_start_stop();
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
        QCOMPARE(rig.page.sli_diagnose->value(), 1);
        QTRY_COMPARE(rig.page.txt_speed->text(), QStringLiteral("77"));
        rig.run.diagnose_start_stop();
        QCOMPARE(rig.page.lab_time->text(), QStringLiteral("000.0 s"));
        QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("77"));
    }
};

QTEST_MAIN(TestDiagnosticsRecording)
#include "test_diagnostics_recording.moc"
