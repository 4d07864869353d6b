// Keys pressed while a firmware update waits for a silent bootloader, and keys that start
// diagnostics while a transfer with a sound module runs.
#include "keys_cases.h"

class TestFaultsKeysUpdate : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() { rig = std::make_unique<FaultRig>(); }
    void cleanupTestCase() { rig.reset(); }
    void key_inside_wait_data() { keys_cases::add_inside_wait_rows(true); }
    void key_inside_wait() { keys_cases::run_inside_wait(*rig); }
    void key_during_sound_transfer_data() { keys_cases::add_sound_rows(); }
    void key_during_sound_transfer() { keys_cases::run_sound(*rig); }
};

QTEST_MAIN(TestFaultsKeysUpdate)
#include "test_faults_keys_update.moc"
