// Playback meets files it must not play: a FIFO in place of a recording or its time file is refused
// at once (the window never waits on it), and a recording over 1 GiB is not played back but offered
// for export as CSV.
#include <sys/stat.h>

#include <QFile>
#include <QPushButton>
#include <QSlider>

#include "diagnostics/recording_export.h"
#include "tests/diagnostics/diagnostics_rig.h"

using Rig = DiagnosticsRig;

class TestDiagnosticsPlaybackLimits : public QObject {
    Q_OBJECT
private slots:
    void hostile_files_refused_data() {
        QTest::addColumn<QString>("fifo");
        QTest::newRow("time file is a FIFO") << "play.dat.time";
        QTest::newRow("recording is a FIFO") << "play.dat";
    }
    void hostile_files_refused() {
        QFETCH(QString, fifo);
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("play.dat"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(768, '\x02'));
        }
        QFile::remove(rig.dir.filePath(fifo));
        QVERIFY(::mkfifo(QFile::encodeName(rig.dir.filePath(fifo)).constData(), 0644) == 0);
        rig.dialogs.file_answers << path;
        rig.page.cmd_diagnose_play->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        QCOMPARE(rig.dialogs.messages.size(), 1);
        const QString text = rig.dialogs.messages.first().text;
        QVERIFY2(text.contains(fifo) && text.contains(QStringLiteral("not a regular file")),
                 qPrintable(text));
        QCOMPARE(rig.run.playback_frames(), 0);
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
    }

    // One frame beyond 1 GiB (a sparse file): the window asks instead of loading; "No" leaves
    // everything as it was, "Yes" opens the CSV save dialog next to the recording.
    void over_one_gib_offered_for_export_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes, then the save dialog cancelled") << true;
    }
    void over_one_gib_offered_for_export() {
        QFETCH(bool, yes);
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("huge.dat"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(kPlaybackMaxBytes + 256));
        }
        rig.dialogs.file_answers << path;
        rig.dialogs.answers << (yes ? MsgResult::Yes : MsgResult::No);
        if (yes) rig.dialogs.file_answers << std::nullopt;
        rig.page.cmd_diagnose_play->click();
        QTRY_VERIFY(rig.dialogs.open_count() == 0);
        QCOMPARE(rig.dialogs.messages.size(), 1);
        QVERIFY2(rig.dialogs.messages.first().text.contains(QStringLiteral("huge.dat")) &&
                     rig.dialogs.messages.first().text.contains(QStringLiteral("1 GiB")),
                 qPrintable(rig.dialogs.messages.first().text));
        QCOMPARE(rig.dialogs.messages.first().buttons, MsgButtons::YesNo);
        QCOMPARE(rig.run.playback_frames(), 0);
        QVERIFY(!rig.page.sli_diagnose->isEnabled());
        QCOMPARE(rig.dialogs.file_requests.size(), yes ? 2 : 1);
        if (yes) {
            const FileDialogRequest request = rig.dialogs.file_requests.last();
            QVERIFY(request.save);
            QCOMPARE(request.file_name, QStringLiteral("huge.csv"));
            QCOMPARE(request.initial_folder, rig.dir.path());
        }
        QVERIFY(!QFile::exists(rig.dir.filePath(QStringLiteral("huge.csv"))));
    }

    // The export the window offers is the command line's streaming path: the CSV of a small
    // recording through export_recording_csv, run as the window runs it, on a thread of its own.
    void export_on_a_thread() {
        Rig rig;
        const QString path = rig.dir.filePath(QStringLiteral("small.dat"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(256 * 5, '\x02'));
        }
        QSignalSpy finished(&rig.run, &DiagnosticsRun::export_finished);
        rig.run.export_in_background(path, rig.dir.filePath(QStringLiteral("small.csv")));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QFile csv(rig.dir.filePath(QStringLiteral("small.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().count('\n'), 6);  // the header and five rows
    }
};

QTEST_MAIN(TestDiagnosticsPlaybackLimits)
#include "test_diagnostics_playback_limits.moc"
