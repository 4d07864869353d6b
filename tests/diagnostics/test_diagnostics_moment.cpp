#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "diagnostics/values/recording.h"
#include "diagnostics_rig.h"

using Rig = DiagnosticsRig;

namespace {

enum class End { StopButton, Timeouts, WrongReplies };

QByteArray frame_number(int n) {
    QByteArray frame(256, '\0');
    frame[6] = char(n);
    return frame;
}

}  // namespace

Q_DECLARE_METATYPE(End)

// What the recording frame shows is true to the moment: the time of a recorded frame goes when
// diagnostics stop, however they stop, and a loaded recording says that it is one.
class TestDiagnosticsMoment : public QObject {
    Q_OBJECT
private slots:
    void time_label_resets_on_every_stop_data() {
        QTest::addColumn<End>("end");
        QTest::newRow("stop button") << End::StopButton;
        QTest::newRow("five timeouts end diagnostics") << End::Timeouts;
        QTest::newRow("five wrong replies end diagnostics") << End::WrongReplies;
    }
    void time_label_resets_on_every_stop() {
        QFETCH(End, end);
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("rec.dat"));
        rig.module.on_poll = [end](DiagnosticsModule& m, const SimRequest&, int n) {
            m.frame = frame_number(n);
            if (n < 40) return;
            if (end == End::Timeouts) m.fault = DiagnosticsModule::Fault::Silent;
            if (end == End::WrongReplies) m.fault = DiagnosticsModule::Fault::WrongEcho;
        };
        rig.act_after_poll(1, 23.0, [&rig, path] {
            rig.dialogs.file_answers << path;
            rig.page.cmd_diagnose_record->click();
            QVERIFY(QTest::qWaitFor([&rig] { return rig.run.recording(); }, 10000));
        });
        QString shown_while_recording;
        rig.act_after_poll(30, 23.0, [&rig, &shown_while_recording, end] {
            shown_while_recording = rig.page.lab_time->text();
            if (end == End::StopButton) rig.page.cmd_start_diagnose->click();
        });
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        QVERIFY(!rig.run.running());
        // The recording's time had moved on (frames 2 to 29 at 25 ms apart) ...
        QVERIFY2(shown_while_recording.startsWith(QLatin1String("000.")) &&
                     shown_while_recording != QLatin1String("000.0 s"),
                 qPrintable(shown_while_recording));
        QVERIFY(QFile::exists(path));
        // ... and is gone with the stop, as after a press of the stop button.
        QCOMPARE(rig.page.lab_time->text(), QStringLiteral("000.0 s"));
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
        QCOMPARE(rig.page.sli_diagnose->value(), 1);
        if (end != End::StopButton) QCOMPARE(rig.dialogs.messages.size(), 1);  // the failure box
    }

    // A loaded recording shows "Playback" and its file's name in the recording line (its path in
    // the tooltip) until diagnostics start; a file with no whole frame shows none.
    void playback_is_named() {
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("drive.dat"));
        {
            RecordingWriter writer;
            QVERIFY(writer.open(path));
            for (int k = 0; k < 3; ++k) QVERIFY(writer.append(frame_number(k), 1000 + k * 25));
            QVERIFY(writer.close());
        }
        QVERIFY(rig.page.lab_aufzeichnung->text().isEmpty());
        rig.dialogs.file_answers << path;
        rig.page.cmd_diagnose_play->click();
        QTRY_COMPARE(rig.run.playback_frames(), qint64(3));
        QCOMPARE(rig.page.lab_aufzeichnung->text(), QStringLiteral("Playback: drive.dat"));
        QCOMPARE(rig.page.lab_aufzeichnung->toolTip(), QDir::toNativeSeparators(path));
        QVERIFY(rig.run.playback_shown());

        // Live values again: the line no longer claims playback.
        rig.module.hold_at = 3;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(3));
        QVERIFY(rig.page.lab_aufzeichnung->text().isEmpty());
        QVERIFY(rig.page.lab_aufzeichnung->toolTip().isEmpty());
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        QVERIFY(rig.page.lab_aufzeichnung->text().isEmpty());

        // Loaded again, then a file without a whole frame: nothing is played, nothing is named.
        rig.dialogs.file_answers << path;
        rig.page.cmd_diagnose_play->click();
        QTRY_VERIFY(rig.run.playback_shown());
        const QString empty = rig.dir.filePath(QStringLiteral("empty.dat"));
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, '\0'));
        file.close();
        rig.dialogs.file_answers << empty;
        rig.page.cmd_diagnose_play->click();
        QTRY_VERIFY(!rig.run.playback_shown());
        QVERIFY(rig.page.lab_aufzeichnung->text().isEmpty());
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
    }
};

QTEST_MAIN(TestDiagnosticsMoment)
#include "test_diagnostics_moment.moc"
