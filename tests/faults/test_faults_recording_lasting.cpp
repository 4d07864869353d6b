// Faults in live diagnostics started with F6, a recording running: faults that last (the run ends).
#include "diagnostics_cases.h"

class TestFaultsRecordingLasting : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() { rig = std::make_unique<FaultRig>(); }
    void cleanupTestCase() { rig.reset(); }
    void poll_fault_data() { diagnostics_cases::add_rows(diagnostics_cases::Group::Lasting); }
    void poll_fault() { diagnostics_cases::run_case(*rig, true); }
};

QTEST_MAIN(TestFaultsRecordingLasting)
#include "test_faults_recording_lasting.moc"
