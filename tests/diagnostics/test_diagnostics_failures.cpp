#include "tests/diagnostics/diagnostics_rig.h"

// Failed polls against the simulated module: counting, the reconnect and the end of diagnostics.
class TestDiagnosticsFailures : public QObject {
    Q_OBJECT
private slots:
    // Five failed polls in a row end diagnostics with their message and set link_failed.
    void failures_end_diagnostics_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("text");
        QTest::newRow("short frames time out") << int(SimModule::Diagnostics::Fault::ShortFrame) << 110;
        QTest::newRow("wrong echo") << int(SimModule::Diagnostics::Fault::WrongEcho) << 111;
        QTest::newRow("module unplugged") << -1 << 110;
    }
    void failures_end_diagnostics() {
        QFETCH(int, fault);
        QFETCH(int, text);
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        rig.host.texts[108] = QStringLiteral("Title");
        rig.host.texts[109] = QStringLiteral("Poll failed");
        rig.host.texts[110] = QStringLiteral("Timeouts");
        rig.host.texts[111] = QStringLiteral("Wrong replies");
        rig.run.diagnose_start_stop();
        QTRY_VERIFY(rig.polls().size() >= 3);
        QCOMPARE(rig.run.poll.timeout_count, quint8(0));
        if (fault < 0)
            rig.sim.hang_up();
        else
            rig.sim.diagnostics.fault = SimModule::Diagnostics::Fault(fault);
        const int good_polls = rig.polls().size();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.run.running(), 30000);
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        const auto& message = rig.host.scripted.messages.first();
        QCOMPARE(message.text, QStringLiteral("Poll failed\r\n\r\n") + rig.host.texts[text]);
        QCOMPARE(message.title, QStringLiteral("Title"));
        QCOMPARE(message.icon, MsgIcon::Error);
        QVERIFY(rig.link.link_failed);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.host.locked);
        if (fault >= 0) QCOMPARE(rig.polls().size() - good_polls, 5);  // no retries beyond the five
    }

    // A good poll resets the counters: four failures, then a good reply, then four more do not end.
    void good_poll_resets_counters() {
        DiagnosticsRig rig;
        if (!rig.start_module()) QSKIP("no pseudo-terminal");
        int n = 0;
        rig.sim.diagnostics.on_poll = [&n](SimModule::Diagnostics& d, const SimRequest&) {
            ++n;
            const bool bad = (n >= 3 && n <= 6) || (n >= 8 && n <= 11);
            d.fault = bad ? SimModule::Diagnostics::Fault::WrongEcho : SimModule::Diagnostics::Fault::None;
        };
        rig.run.diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(n >= 14, 30000);
        QVERIFY(rig.run.running());
        QVERIFY(rig.host.scripted.messages.isEmpty());
        QCOMPARE(rig.run.poll.error_count, quint8(0));
        rig.run.diagnose_start_stop();
    }
};

QTEST_MAIN(TestDiagnosticsFailures)
#include "test_diagnostics_failures.moc"
