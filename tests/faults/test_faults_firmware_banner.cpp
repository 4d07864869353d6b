// Faults in the firmware update up to the bootloader's banner.
#include "firmware_cases.h"

// One rig, made before the first row, serves every fault row and then update_after_faults, which
// Qt Test runs last because it runs the slots in the order they are declared.
class TestFaultsFirmwareBanner : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() { rig = std::make_unique<FaultRig>(); }
    void cleanupTestCase() { rig.reset(); }
    void update_fault_data() { firmware_cases::add_rows(false); }
    void update_fault() { firmware_cases::run_case(*rig); }
    void update_after_faults() { firmware_cases::update_after_faults(*rig); }
};

QTEST_MAIN(TestFaultsFirmwareBanner)
#include "test_faults_firmware_banner.moc"
