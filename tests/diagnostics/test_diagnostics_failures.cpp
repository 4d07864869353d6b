#include "tests/diagnostics/diagnostics_rig.h"

using Rig = DiagnosticsRig;
Q_DECLARE_METATYPE(DiagnosticsModule::Fault)

namespace {
constexpr int kGoodPolls = 3;  // before the fault
}

// Failed polls on the virtual clock: counting, the reconnect and the end of diagnostics.
class TestDiagnosticsFailures : public QObject {
    Q_OBJECT
private slots:
    // Five failed polls in a row end diagnostics with their message and set link_failed; each failed
    // poll is followed by a reconnect (the port closed and opened again after half a second).
    void failures_end_diagnostics_data() {
        QTest::addColumn<DiagnosticsModule::Fault>("fault");
        QTest::addColumn<bool>("unplugged");
        QTest::addColumn<int>("text");
        QTest::addColumn<double>("poll_gap_s");  // from one failed poll's request to the next
        QTest::addColumn<int>("reconnects");
        using F = DiagnosticsModule::Fault;
        // A reply time limit, then two reconnects of 0.7 s: the echo check that follows a timeout
        // looks at what the reconnect read (nothing) and counts a wrong reply as well. The fifth
        // timeout ends the run after its first reconnect.
        QTest::newRow("silence") << F::Silent << false << 110 << 1.0 + 1.4 << 4 * 2 + 1;
        QTest::newRow("short frames time out") << F::ShortFrame << false << 110 << 1.0 + 1.4 << 4 * 2 + 1;
        QTest::newRow("wrong echo") << F::WrongEcho << false << 111 << 256 * 86806e-9 + 0.7 << 5;
        // Gone for good: the reconnect cannot open the port again; the run still ends with its box.
        QTest::newRow("module unplugged") << F::None << true << 110 << 0.0 << 0;
    }
    void failures_end_diagnostics() {
        QFETCH(DiagnosticsModule::Fault, fault);
        QFETCH(bool, unplugged);
        QFETCH(int, text);
        QFETCH(double, poll_gap_s);
        QFETCH(int, reconnects);
        Rig rig;
        rig.texts[108] = QStringLiteral("Title");
        rig.texts[109] = QStringLiteral("Poll failed");
        rig.texts[110] = QStringLiteral("Timeouts");
        rig.texts[111] = QStringLiteral("Wrong replies");
        bool port_open_behind_box = false;
        rig.dialogs.on_message = [&](const ScriptedDialogs::Message&) {
            port_open_behind_box = rig.link.port_open();
        };
        rig.module.hold_at = kGoodPolls + 1;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(kGoodPolls + 1));
        QVERIFY(rig.run.running());
        QCOMPARE(rig.run.poller().poll.timeout_count, quint8(0));
        if (unplugged) {
            rig.port->devices.clear();
            rig.port->vanish_at(rig.port->now() + 5 * SerialPort::kNsPerMs);
        }
        rig.module.fault = fault;
        rig.release_until(INT_MAX);
        QVERIFY(rig.wait_idle());

        QVERIFY(!rig.run.running());
        QCOMPARE(rig.dialogs.messages.size(), 1);
        const auto& message = rig.dialogs.messages.first();
        QCOMPARE(message.text, QStringLiteral("Poll failed\r\n\r\n") + rig.texts[text]);
        QCOMPARE(message.title, QStringLiteral("Title"));
        QCOMPARE(message.icon, MsgIcon::Error);
        QVERIFY(rig.link.link_failed());
        QVERIFY(!rig.link.port_open());
        QVERIFY(!rig.locked);
        QCOMPARE(rig.run.good_polls(), quint64(kGoodPolls));
        if (unplugged) {
            QVERIFY(!port_open_behind_box);
            QCOMPARE(rig.port->opens.size(), 1);
            return;
        }
        QVERIFY(port_open_behind_box);
        QCOMPARE(rig.module.polls.load() - kGoodPolls, 5);  // no retries beyond the five
        QCOMPARE(rig.port->opens.size(), 1 + reconnects);
        // A failed poll waits out its limit (or its complete wrong reply), the reconnect's half
        // second and the settle times; the next poll follows at once, not a slot later.
        const QList<qint64>& t = rig.module.poll_times;
        for (int k = kGoodPolls; k < kGoodPolls + 4; ++k) {
            const qint64 gap = t[k + 1] - t[k];
            QVERIFY2(gap >= SerialLink::ns(poll_gap_s) && gap < SerialLink::ns(poll_gap_s) + 1000,
                     qPrintable(QStringLiteral("gap %1 ns").arg(gap)));
        }
    }

    // A good poll resets the counters: four failures, then a good reply, then four more do not end.
    void good_poll_resets_counters_data() {
        QTest::addColumn<DiagnosticsModule::Fault>("fault");
        QTest::newRow("wrong echo") << DiagnosticsModule::Fault::WrongEcho;
        QTest::newRow("silence") << DiagnosticsModule::Fault::Silent;
    }
    void good_poll_resets_counters() {
        QFETCH(DiagnosticsModule::Fault, fault);
        Rig rig;
        rig.module.on_poll = [fault](DiagnosticsModule& m, const SimRequest&, int n) {
            const bool bad = (n >= 3 && n <= 6) || (n >= 8 && n <= 11);
            m.fault = bad ? fault : DiagnosticsModule::Fault::None;
        };
        rig.module.hold_at = 14;
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_held(14));
        QVERIFY(rig.run.running());
        QVERIFY(rig.dialogs.messages.isEmpty());
        QCOMPARE(rig.run.poller().poll.error_count, quint8(0));
        QCOMPARE(rig.run.poller().poll.timeout_count, quint8(0));
        QCOMPARE(rig.run.good_polls(), quint64(13 - 8));
        QCOMPARE(rig.run.health.timeouts + rig.run.health.wrong_replies, quint64(8));
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        QVERIFY(!rig.link.link_failed());
        QVERIFY(rig.dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(TestDiagnosticsFailures)
#include "test_diagnostics_failures.moc"
