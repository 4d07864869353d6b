// Faults in live diagnostics met by the user: diagnostics stopped with F6 or by leaving the page
// while failed polls are waited for or reconnected, and the production test (F12) meeting a module
// that goes wrong.
#include "fault_rig.h"

namespace {
constexpr quint8 kPoll = 0x02;
constexpr quint8 kTestPoll = 0x12;
enum class User { StopKey, LeavePage, TestProgram };
}  // namespace
Q_DECLARE_METATYPE(User)

class TestFaultsDiagnosticsUser : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() {
        rig = std::make_unique<FaultRig>();
        rig->pty_rows = {
            QStringLiteral("production test, module gone")};  // this exchange's row on a pseudo-terminal
    }
    void cleanupTestCase() { rig.reset(); }

    void user_during_fault_data() {
        QTest::addColumn<User>("user");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("delay_ms");  // after the fault began; 0: the run ends by itself
        const std::pair<User, const char*> users[] = {{User::StopKey, "F6 stops"},
                                                      {User::LeavePage, "page left"},
                                                      {User::TestProgram, "production test"}};
        const std::pair<Fault, const char*> faults[] = {
            {Fault::Silence, "silence"}, {Fault::Vanish, "module gone"}, {Fault::WrongEcho, "wrong echo"}};
        for (const auto& [user, user_name] : users) {
            for (const auto& [fault, fault_name] : faults) {
                if (user == User::TestProgram) {
                    QTest::addRow("%s, %s", user_name, fault_name) << user << fault << 0;
                    continue;
                }
                // Inside the time limit of the failed poll, or inside the reconnect's wait.
                const int delay = fault == Fault::WrongEcho ? 300 : 1300;
                QTest::addRow("%s after %d ms, %s", user_name, delay, fault_name) << user << fault << delay;
            }
        }
    }

    void user_during_fault() {
        QFETCH(User, user);
        QFETCH(Fault, fault);
        QFETCH(int, delay_ms);
        SimModule& sim = rig->new_sim();
        sim.diagnostics.animate = true;
        const quint8 code = user == User::TestProgram ? kTestPoll : kPoll;
        frm_main* window = rig->window.get();
        FaultRig* const fault_rig = rig.get();
        rig->on_request(code, 5, [&sim, fault, delay_ms, user, window, fault_rig] {
            const auto act = [window, user] {
                if (user == User::StopKey) QTest::keyClick(window, Qt::Key_F6);
                if (user == User::LeavePage) window->set_active_page(0);
            };
            if (delay_ms > 0) fault_rig->after_ms_in_window(delay_ms, act);
            if (fault == Fault::Silence) sim.diagnostics.fault = SimModule::Diagnostics::Fault::Silent;
            if (fault == Fault::WrongEcho) sim.diagnostics.fault = SimModule::Diagnostics::Fault::WrongEcho;
            if (fault == Fault::Vanish) sim.hang_up();
        });
        QTest::keyClick(window, user == User::TestProgram ? Qt::Key_F12 : Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(!window->diagnostics().diagnostics_running(), 30000);
        rig->check_after();
        QVERIFY(rig->received(code));
        QVERIFY(!window->diagnostics().test_mode());
        // Stopped by the user: no message about the failed polls; ended by itself: one.
        if (delay_ms == 0) QCOMPARE(rig->dialogs.messages.size(), 1);
    }
};

QTEST_MAIN(TestFaultsDiagnosticsUser)
#include "test_faults_diagnostics_user.moc"
