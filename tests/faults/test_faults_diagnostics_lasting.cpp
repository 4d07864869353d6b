// Faults in live diagnostics started with F6: faults that last (the run ends).
#include "diagnostics_cases.h"

class TestFaultsDiagnosticsLasting : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() {
        rig = std::make_unique<FaultRig>();
        rig->pty_rows = {
            QStringLiteral("hang-up inside frame 4")};  // this exchange's row on a pseudo-terminal
    }
    void cleanupTestCase() { rig.reset(); }
    void poll_fault_data() { diagnostics_cases::add_rows(diagnostics_cases::Group::Lasting); }
    void poll_fault() { diagnostics_cases::run_case(*rig, false); }
};

QTEST_MAIN(TestFaultsDiagnosticsLasting)
#include "test_faults_diagnostics_lasting.moc"
