// Faults in the firmware update that the connection offers for older firmware, accepted from the
// read, the write or the start of diagnostics.
#include "firmware_cases.h"

class TestFaultsFirmwareOffered : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() { rig = std::make_unique<FaultRig>(); }
    void cleanupTestCase() { rig.reset(); }
    void offered_update_fault_data() { firmware_cases::add_offered_rows(); }
    void offered_update_fault() { firmware_cases::run_offered_case(*rig); }
};

QTEST_MAIN(TestFaultsFirmwareOffered)
#include "test_faults_firmware_offered.moc"
