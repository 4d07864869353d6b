#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <atomic>

#include "tests/app/app_fixture.h"
#include "tests/app/double_link.h"
#include "tests/app/window_controls.h"

// The diagnostics and test keys on the main window, against the simulated module on port 1.
class TestTestKeys : public QObject {
    Q_OBJECT
private slots:
    // On the port double, in virtual time.
    void f12_space_m() {
        DoubleLink link;
        SimModule sim;
        // The code of the newest request, as the module received it on the link thread. At the
        // third test poll the link waits until the test has pressed its keys: in virtual time the
        // test's four passes would otherwise be over before a key is pressed.
        std::atomic_int last_code{-1};
        int test_polls = 0;
        connect(
            &sim, &SimModule::requestReceived, &sim,
            [&](const SimRequest& request) {
                last_code = request.code;
                if (request.code == 0x12 && ++test_polls == 3) link.hold();
            },
            Qt::DirectConnection);
        ProgramFolder folder;
        StartedWindow w(folder, QStringLiteral("English"), 1, link.factory());
        sim.serve(link.port(), 1);
        const auto release_at_end = qScopeGuard([&] { link.release(); });  // also when a check fails
        DiagnosticsController& d = w->diagnostics();
        d.test().test_flags.fill(0xFF);

        QTest::keyClick(w.window.get(), Qt::Key_F12);
        QTRY_VERIFY_WITH_TIMEOUT(w->diagnostics().diagnostics_running() && link.held(), 10000);
        QVERIFY(w->diagnostics().test_mode());
        QCOMPARE(w->active_page(), 1);
        QCOMPARE(control<QGroupBox>(*w, "fra_diagnose")->width(), 921);
        QVERIFY(d.page().chk_test->isChecked());
        // Cleared, then evaluated: the flags as the first evaluation handed them to the window.
        QTRY_VERIFY(d.test().evaluations_shown() > 0);
        for (quint16 flags : d.test().shown_flags()) QVERIFY(flags <= 7);
        QTRY_VERIFY(last_code == 0x12);
        // The lock leaves the start/stop button usable.
        QVERIFY(control<QPushButton>(*w, "cmd_start_diagnose")->isEnabled());
        QVERIFY(!control<QPushButton>(*w, "cmd_diagnose_play")->isEnabled());

        QTest::keyClick(w.window.get(), Qt::Key_Space);
        QVERIFY(!d.page().chk_test->isChecked());
        QTest::keyClick(w.window.get(), Qt::Key_Space);
        QVERIFY(d.page().chk_test->isChecked());
        QTest::keyClick(w.window.get(), Qt::Key_M);
        QVERIFY(d.test().motor_test_countdown > 90);
        link.release();
        QTRY_COMPARE(d.panel().sli_test->value(), 0);

        // F12 while the test runs stops diagnostics and ends test mode.
        QTest::keyClick(w.window.get(), Qt::Key_F12);
        QVERIFY(!w->diagnostics().diagnostics_running());
        QTRY_VERIFY_WITH_TIMEOUT(!w->link().busy(), 10000);
        QVERIFY(!w->diagnostics().test_mode());
        QVERIFY(control<QPushButton>(*w, "cmd_diagnose_play")->isEnabled());

        // The next plain start shows the page without the test panel.
        QTest::keyClick(w.window.get(), Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(w->diagnostics().diagnostics_running(), 10000);
        QCOMPARE(control<QGroupBox>(*w, "fra_diagnose")->width(), 760);
        QTRY_VERIFY(last_code == 0x02);
        // Leaving the page stops diagnostics.
        w->set_active_page(0);
        QTRY_VERIFY(!w->diagnostics().diagnostics_running());
        QTRY_VERIFY_WITH_TIMEOUT(!w->link().busy(), 10000);
        QVERIFY(!w->link().port_open());
    }

    // The production test on the demo module: F12, then M, ends with "OK" and stopped diagnostics.
    // On a pseudo-terminal, through the real serial port.
    void f12_and_m_pass_on_the_demo_module() {
        SimModule sim;
        if (!sim.start()) QSKIP("no pseudo-terminal");
        sim.diagnostics.animate = true;
        ProgramFolder folder;
        folder.attach(1, sim);
        StartedWindow w(folder, QStringLiteral("English"), 1);
        DiagnosticsController& d = w->diagnostics();
        QTest::keyClick(w.window.get(), Qt::Key_F12);
        QTRY_VERIFY_WITH_TIMEOUT(w->diagnostics().diagnostics_running(), 10000);
        QTest::keyClick(w.window.get(), Qt::Key_M);
        QTRY_VERIFY_WITH_TIMEOUT(!w->diagnostics().diagnostics_running(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->link().busy(), 10000);
        QCOMPARE(d.panel().lab_gesamt->text(), QStringLiteral("OK"));
        QVERIFY(!w->diagnostics().test_mode());
        QCOMPARE(d.panel().sli_test->value(), 100);
        QVERIFY(w.dialogs.messages.isEmpty());
    }

    void captions_follow_the_language() {
        ProgramFolder folder;
        StartedWindow w(folder, QStringLiteral("English"));
        DiagnosticsController& d = w->diagnostics();
        QCOMPARE(d.page().cmd_start_diagnose->text(), w->text(33));
        QCOMPARE(d.page().cmd_diagnose_record->text(), w->text(161));
        QCOMPARE(d.page().label1[22]->text(), w->text(47) + QStringLiteral(" 1:"));
        QCOMPARE(d.page().label1[37]->text(), w->text(47) + QStringLiteral(" 16:"));
        QVERIFY(!w->text(33).isEmpty());
        QCOMPARE(d.panel().fra_pruefprogramm->title(), QStringLiteral("Prüfprogramm"));
    }
};

QTEST_MAIN(TestTestKeys)
#include "test_test_keys.moc"
