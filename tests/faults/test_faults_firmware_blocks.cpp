// Faults in the firmware update once the bootloader has answered: header and blocks.
#include "firmware_cases.h"

class TestFaultsFirmwareBlocks : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() {
        rig = std::make_unique<FaultRig>();
        rig->pty_rows = {QStringLiteral("gone at block 150")};  // this exchange's row on a pseudo-terminal
    }
    void cleanupTestCase() { rig.reset(); }
    void update_fault_data() { firmware_cases::add_rows(true); }
    void update_fault() { firmware_cases::run_case(*rig); }
    void update_after_faults() { firmware_cases::update_after_faults(*rig); }
};

QTEST_MAIN(TestFaultsFirmwareBlocks)
#include "test_faults_firmware_blocks.moc"
