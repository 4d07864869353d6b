#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tests/diagnostics/diagnostics_rig.h"

using Rig = DiagnosticsRig;

class TestDiagnosticsPoll : public QObject {
    Q_OBJECT
private slots:
    // End to end: the request bytes as the simulated module receives them on a pseudo-terminal, the
    // start and stop of the page's controls and the lock.
    void start_poll_stop() {
        Rig rig(Rig::Wire::Pty);
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.texts[33] = QStringLiteral("Start");
        rig.texts[34] = QStringLiteral("Stop");
        rig.sim.diagnostics.frame[10] = char(42);
        rig.run.diagnose_start_stop();
        QVERIFY(rig.run.owns_link());
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Stop"));
        QVERIFY(rig.page.cmd_diagnose_record->isEnabled());
        QCOMPARE(rig.fra_diagnose.width(), 760);
        QTRY_VERIFY(rig.run.running());
        QTRY_VERIFY(rig.locked);
        QVERIFY(rig.link.port_open());
        QTRY_VERIFY(rig.polls().size() >= 5);
        QTRY_COMPARE(rig.page.txt_speed->text(), QStringLiteral("42"));
        // Every request: 0x00 0xAA 0x02 step slider.
        QVERIFY(rig.sim.received.contains(QByteArray::fromHex("00aa020064")));
        const QByteArray polls =
            rig.sim.received.mid(rig.sim.received.indexOf(QByteArray::fromHex("00aa02")));
        QCOMPARE(polls.left(10), QByteArray::fromHex("00aa02006400aa020064"));

        rig.run.diagnose_start_stop();
        QVERIFY(!rig.run.running());
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Start"));
        QVERIFY(!rig.page.cmd_diagnose_record->isEnabled());
        QVERIFY(rig.wait_idle());
        QVERIFY(!rig.link.port_open());
        QVERIFY(!rig.locked);
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Start"));
        // Stopped diagnostics leave the last values on the screen.
        QCOMPARE(rig.page.txt_speed->text(), QStringLiteral("42"));
        const int polls_at_stop = rig.polls().size();
        QTest::qWait(200);
        QCOMPARE(rig.polls().size(), polls_at_stop);
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    void module_not_found_does_not_start() {
        Rig rig;
        rig.module.identify_silent = true;
        rig.texts[33] = QStringLiteral("Start");
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        QVERIFY(!rig.run.running());
        QVERIFY(rig.link.link_failed());
        QVERIFY(!rig.link.port_open());
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Start"));
        QVERIFY(!rig.page.cmd_diagnose_record->isEnabled());
        QVERIFY(!rig.locked);
        QCOMPARE(rig.module.polls.load(), 0);
    }

    void leaving_page_during_start_does_not_start() {
        Rig rig;
        rig.texts[33] = QStringLiteral("Start");
        rig.module.hold_identify = true;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(-1));
        rig.link.set_active_page(0);
        rig.module.hold_identify = false;
        QVERIFY(rig.wait_idle());
        QVERIFY(!rig.run.running());
        QVERIFY(!rig.locked);
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Start"));
        QVERIFY(!rig.page.cmd_diagnose_record->isEnabled());
        QCOMPARE(rig.module.polls.load(), 0);
    }

    // The start/stop button pressed while the connection is still being opened cancels the start.
    void stop_during_start_cancels_it() {
        Rig rig;
        rig.texts[33] = QStringLiteral("Start");
        rig.module.hold_identify = true;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(-1));
        rig.page.cmd_start_diagnose->click();
        QVERIFY(rig.wait_idle());
        QVERIFY(!rig.run.running());
        QVERIFY(!rig.link.port_open());
        QCOMPARE(rig.page.cmd_start_diagnose->text(), QStringLiteral("Start"));
        QVERIFY(!rig.locked);
        QVERIFY(rig.polls().isEmpty());
        QVERIFY(rig.dialogs.messages.isEmpty());
    }

    // Test steps on the wire: with "Test" checked, step 0 for 7 ticks, then 1..8 for 8 ticks each,
    // and the slider value in every request.
    void test_steps_on_the_wire() {
        Rig rig;
        rig.page.chk_test->setChecked(true);
        rig.sli_test.setValue(37);
        rig.module.hold_at = 91;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(91));
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        const QList<SimRequest> polls = rig.polls();
        QCOMPARE(polls.size(), 91);
        for (int k = 1; k <= 90; ++k) {
            const int expected = k < 8 ? 0 : ((k - 8) / 8) % 8 + 1;
            QCOMPARE(polls[k - 1].code, quint8(0x02));
            QCOMPARE(int(polls[k - 1].p1), expected);
            QCOMPARE(int(polls[k - 1].p2), 37);
        }
        QVERIFY(rig.page.chk_test->isChecked());  // outside test mode the box stays checked
        QCOMPARE(rig.run.poller().poll.test_cycles, qint16(1));
    }

    // In test mode the box clears itself when step 8 is reached for the fourth time; the next
    // request carries step 0 again.
    void test_mode_clears_test_box_after_four_passes() {
        Rig rig;
        rig.test_mode = true;
        rig.module.hold_at = 261;
        rig.run.diagnose_start_stop();
        QCOMPARE(rig.fra_diagnose.width(), 921);
        QVERIFY(rig.page.chk_test->isChecked());
        QVERIFY(rig.wait_held(261));
        QVERIFY(!rig.page.chk_test->isChecked());
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        QVERIFY(!rig.test_mode);
        const QList<SimRequest> polls = rig.polls();
        for (int k = 1; k <= 260; ++k) {
            const int expected = k < 8 ? 0 : k <= 256 ? ((k - 8) / 8) % 8 + 1 : 0;
            QCOMPARE(polls[k - 1].code, quint8(0x12));
            QCOMPARE(int(polls[k - 1].p1), expected);
        }
        QVERIFY(!rig.page.chk_test->isChecked());
    }

    // Timer1's schedule on the virtual clock: the first poll follows the settle wait and starts the
    // rhythm; the next poll starts at the later of its 25 ms slot and the end of the previous poll
    // (its reply complete); slots missed meanwhile are not made up.
    void schedule_data() {
        QTest::addColumn<QList<int>>("delays_ms");  // reply delay of polls 1, 2, ... (0 after them)
        QTest::newRow("replies inside their slot") << QList<int>{0, 0, 0, 0, 0, 0};
        QTest::newRow("a reply that ends on the next slot") << QList<int>{0, 0, 2, 3, 0, 0};
        QTest::newRow("one late reply") << QList<int>{0, 0, 30, 0, 0, 0};
        QTest::newRow("a reply four slots late") << QList<int>{0, 100, 0, 0, 1, 0};
        QTest::newRow("late replies in a row") << QList<int>{40, 40, 40, 0, 0, 0};
    }
    void schedule() {
        QFETCH(QList<int>, delays_ms);
        Rig rig;
        rig.module.on_poll = [delays_ms](DiagnosticsModule& m, const SimRequest&, int n) {
            m.reply_delay_ns = n <= delays_ms.size() ? qint64(delays_ms[n - 1]) * SerialPort::kNsPerMs : 0;
        };
        const int polls = int(delays_ms.size()) + 4;
        rig.module.hold_at = polls + 1;
        rig.run.poller().keep_poll_starts = true;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(polls + 1));
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        const QList<qint64> starts = rig.run.poller().poll_starts;
        const QList<qint64>& writes = rig.module.poll_times;
        QCOMPARE(starts.size(), polls + 1);
        QCOMPARE(rig.run.good_polls(), quint64(polls));
        const qint64 slot = qint64(DiagnosticsPoller::kTimerIntervalMs) * SerialPort::kNsPerMs;
        const auto reply_end = [&](int k) {
            const qint64 delay = k < delays_ms.size() ? qint64(delays_ms[k]) * SerialPort::kNsPerMs : 0;
            return starts[k] + delay + Rig::kFrameNs;
        };
        // The first poll comes after the settle time and starts the rhythm: the second one keeps
        // its 25 ms slot like every later one (no pair of polls back to back at the start).
        for (int k = 0; k < polls; ++k) {
            QCOMPARE(writes[k], starts[k]);  // the request goes out when the poll starts
            QCOMPARE(starts[k + 1], qMax(starts[k] + slot, reply_end(k)));
        }
    }

    // A stop pressed while a poll waits for its reply ends the poll without counting a failure
    // and without reopening the port.
    void stop_during_reply_wait() {
        Rig rig;
        rig.module.on_poll = [](DiagnosticsModule& m, const SimRequest&, int n) {
            if (n == 3) m.fault = DiagnosticsModule::Fault::Silent;
        };
        rig.act_after_poll(3, 50, [&rig] { rig.page.cmd_start_diagnose->click(); });
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        QVERIFY(!rig.run.running());
        QVERIFY(!rig.link.port_open());
        QCOMPARE(rig.port->opens.size(), 1);
        QCOMPARE(rig.module.polls.load(), 3);
        QCOMPARE(rig.run.poller().poll.timeout_count, quint8(0));
        QVERIFY(rig.dialogs.messages.isEmpty());
        QVERIFY(!rig.link.link_failed());
        // The stop ended the wait at once: not a whole reply time limit later.
        QVERIFY(rig.port->now() - rig.module.poll_times.last() <
                SerialLink::ns(DiagnosticsPoller::kReplyTimeout));
    }
};

QTEST_MAIN(TestDiagnosticsPoll)
#include "test_diagnostics_poll.moc"
