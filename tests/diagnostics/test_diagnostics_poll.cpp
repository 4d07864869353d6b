#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tests/diagnostics/diagnostics_rig.h"

class TestDiagnosticsPoll : public QObject {
    Q_OBJECT
private slots:
    void start_poll_stop() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.host.texts[33] = QStringLiteral("Start");
        rig.host.texts[34] = QStringLiteral("Stop");
        rig.sim.diagnostics.frame[10] = char(42);
        rig.run.diagnose_start_stop();
        QVERIFY(rig.run.running());
        QVERIFY(rig.port.PortOpen());
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Stop"));
        QVERIFY(rig.page.cmd_diagnose_record->isEnabled());
        QVERIFY(rig.host.locked);
        QCOMPARE(rig.fra_diagnose.width(), 760);
        QTRY_VERIFY(rig.polls().size() >= 5);
        QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("42"));
        // Every request: 0x00 0xAA 0x02 step slider; last_command holds the body.
        QCOMPARE(rig.link.last_command, QByteArray::fromHex("aa020064"));
        QVERIFY(rig.sim.received.contains(QByteArray::fromHex("00aa020064")));

        rig.run.diagnose_start_stop();
        QVERIFY(!rig.run.running());
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.host.locked);
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Start"));
        QVERIFY(!rig.page.cmd_diagnose_record->isEnabled());
        // Stopped diagnostics leave the last values on the screen.
        QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("42"));
        const int polls = rig.polls().size();
        QTest::qWait(200);
        QCOMPARE(rig.polls().size(), polls);
    }

    void module_not_found_does_not_start() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.sim.silent = true;
        rig.host.texts[33] = QStringLiteral("Start");
        rig.run.diagnose_start_stop();
        QVERIFY(!rig.run.running());
        QVERIFY(rig.link.link_failed);
        QVERIFY(!rig.port.PortOpen());
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Start"));
        QVERIFY(!rig.page.cmd_diagnose_record->isEnabled());
        QVERIFY(!rig.host.locked);
    }

    void leaving_page_during_start_does_not_start() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.run.diagnostics_page_active = [] { return false; };
        rig.run.diagnose_start_stop();
        QVERIFY(!rig.run.running());
        QVERIFY(!rig.host.locked);
    }

    // The start/stop button pressed while the connection is still being opened cancels the start.
    void stop_during_start_cancels_it() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.host.texts[33] = QStringLiteral("Start");
        QTimer::singleShot(300, &rig.run, [&rig] { rig.page.cmd_start_diagnose->click(); });
        rig.run.diagnose_start_stop();
        QVERIFY(!rig.run.running());
        QVERIFY(!rig.port.PortOpen());
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Start"));
        QVERIFY(!rig.host.locked);
        QTest::qWait(100);
        QVERIFY(rig.polls().isEmpty());
    }

    // Test steps on the wire: with "Test" checked, step 0 for 7 ticks, then 1..8 for 8 ticks each,
    // and the slider value in every request.
    void test_steps_on_the_wire() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.page.chk_test->setChecked(true);
        rig.sli_test.setValue(37);
        rig.run.diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(rig.polls().size() >= 90, 20000);
        rig.run.diagnose_start_stop();
        const QList<SimRequest> polls = rig.polls();
        for (int k = 1; k <= 90; ++k) {
            const int expected = k < 8 ? 0 : ((k - 8) / 8) % 8 + 1;
            QCOMPARE(polls[k - 1].code, quint8(0x02));
            QCOMPARE(int(polls[k - 1].p1), expected);
            QCOMPARE(int(polls[k - 1].p2), 37);
        }
        QVERIFY(rig.page.chk_test->isChecked());  // outside test mode the box stays checked
        QCOMPARE(rig.run.poll.test_cycles, qint16(1));
    }

    // In test mode the box clears itself when step 8 is reached for the fourth time; the next
    // request carries step 0 again.
    void test_mode_clears_test_box_after_four_passes() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.test_mode = true;
        rig.run.diagnose_start_stop();
        QCOMPARE(rig.fra_diagnose.width(), 921);
        QVERIFY(rig.page.chk_test->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(rig.polls().size() >= 260, 30000);
        rig.run.diagnose_start_stop();
        QVERIFY(!rig.test_mode);
        const QList<SimRequest> polls = rig.polls();
        for (int k = 1; k <= 260; ++k) {
            const int expected = k < 8 ? 0 : k <= 256 ? ((k - 8) / 8) % 8 + 1 : 0;
            QCOMPARE(polls[k - 1].code, quint8(0x12));
            QCOMPARE(int(polls[k - 1].p1), expected);
        }
        QVERIFY(!rig.page.chk_test->isChecked());
    }

    // A stop pressed while a poll waits for its reply ends the poll without counting a failure
    // and without reopening the port.
    void stop_during_reply_wait() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.run.diagnose_start_stop();
        QTRY_VERIFY(rig.polls().size() >= 2);
        rig.sim.diagnostics.fault = SimModule::Diagnostics::Fault::Silent;
        connect(
            &rig.sim, &SimModule::requestReceived, &rig.run,
            [&rig] {
                QTimer::singleShot(50, &rig.run, [&rig] {
                    if (rig.run.running()) rig.page.cmd_start_diagnose->click();
                });
            },
            Qt::SingleShotConnection);
        QTRY_VERIFY(!rig.run.running());
        QTest::qWait(1500);  // past the reply time limit and a reconnect
        QVERIFY(!rig.port.PortOpen());
        QCOMPARE(rig.run.poll.timeout_count, quint8(0));
        QVERIFY(rig.host.scripted.messages.isEmpty());
    }
};

QTEST_MAIN(TestDiagnosticsPoll)
#include "test_diagnostics_poll.moc"
