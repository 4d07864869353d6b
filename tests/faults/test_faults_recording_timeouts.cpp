// Faults in live diagnostics started with F6, a recording running: faults that leave every poll to its time
// limit (the run ends).
#include "diagnostics_cases.h"

class TestFaultsRecordingTimeouts : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() { rig = std::make_unique<FaultRig>(); }
    void cleanupTestCase() { rig.reset(); }
    void poll_fault_data() { diagnostics_cases::add_rows(diagnostics_cases::Group::LastingTimeouts); }
    void poll_fault() { diagnostics_cases::run_case(*rig, true); }
};

QTEST_MAIN(TestFaultsRecordingTimeouts)
#include "test_faults_recording_timeouts.moc"
