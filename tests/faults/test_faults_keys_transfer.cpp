// Keys pressed while a configuration transfer waits for a silent module.
#include "keys_cases.h"

class TestFaultsKeysTransfer : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() { rig = std::make_unique<FaultRig>(); }
    void cleanupTestCase() { rig.reset(); }
    void key_inside_wait_data() { keys_cases::add_inside_wait_rows(false); }
    void key_inside_wait() { keys_cases::run_inside_wait(*rig); }
};

QTEST_MAIN(TestFaultsKeysTransfer)
#include "test_faults_keys_transfer.moc"
