// Faults in live diagnostics started with F6: faults that pass (the run recovers).
#include "diagnostics_cases.h"

class TestFaultsDiagnosticsPassing : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() { rig = std::make_unique<FaultRig>(); }
    void cleanupTestCase() { rig.reset(); }
    void poll_fault_data() { diagnostics_cases::add_rows(diagnostics_cases::Group::Passing); }
    void poll_fault() { diagnostics_cases::run_case(*rig, false); }
};

QTEST_MAIN(TestFaultsDiagnosticsPassing)
#include "test_faults_diagnostics_passing.moc"
