// Faults in the configuration read (0x04), from its button:
// after each the program must be usable, unlocked and the port closed, and the files on disk kept.
#include "fault_rig.h"

namespace {
constexpr quint8 kRead = 0x04;
}  // namespace

// Each row breaks the module's answer to the read request in one way, then presses the real
// button. The data function names the row by a fault and a point, read_fault turns that pair into
// a setting on the module it gets from new_sim, and the shared rig runs the action and checks the
// state left behind.
class TestFaultsConfigRead : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() {
        rig = std::make_unique<FaultRig>();
        // The text repeats the tag of a row in read_fault_data, so the two have to be renamed
        // together.
        rig->pty_rows = {QStringLiteral("hang-up mid-reply")};  // this exchange's row on a pseudo-terminal
    }
    void cleanupTestCase() { rig.reset(); }

    // The meaning of point depends on the fault: for a hang-up it is the number of bytes sent
    // after the identification, for the others it just picks a variant.
    void read_fault_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("point");
        QTest::newRow("silence after the command") << Fault::Silence << 0;
        QTest::newRow("short: echo and 21 bytes") << Fault::ShortReply << 0;
        QTest::newRow("short: echo only") << Fault::ShortReply << 1;
        QTest::newRow("short: 255 bytes") << Fault::ShortReply << 2;
        QTest::newRow("garbage") << Fault::Garbage << 0;
        QTest::newRow("garbage after a right echo") << Fault::Garbage << 1;
        QTest::newRow("garbage, 3000 bytes") << Fault::Garbage << 2;
        QTest::newRow("wrong echo") << Fault::WrongEcho << 0;
        QTest::newRow("refusal instead of data") << Fault::WrongAck << 0;
        QTest::newRow("hang-up right after the identification") << Fault::HangUpMidReply << 0;
        QTest::newRow("hang-up after the echo") << Fault::HangUpMidReply << 1;
        QTest::newRow("hang-up mid-reply") << Fault::HangUpMidReply << 128;
        QTest::newRow("hang-up before the last byte") << Fault::HangUpMidReply << 255;
        QTest::newRow("gone on the read request") << Fault::Vanish << 0;
        QTest::newRow("gone before the action") << Fault::Vanish << 1;
    }

    void read_fault() {
        QFETCH(Fault, fault);
        QFETCH(int, point);
        SimModule& sim = rig->new_sim();
        // A copy of the first 21 configuration bytes, so that the 255-byte reply carries real data
        // and is wrong only in its length.
        const QByteArray kept(reinterpret_cast<const char*>(sim.config.bytes.data()), 21);
        switch (fault) {
            case Fault::Silence:
                sim.config.fault = SimModule::Config::Fault::SilentAfterCommand;
                break;
            case Fault::ShortReply:
                // Point 2 builds 1 echo byte + 21 configuration bytes + 233 zeros = 255, one less
                // than the full reply of 256.
                if (point == 0)
                    sim.config.fault = SimModule::Config::Fault::ShortFinal;
                else if (point == 1)
                    sim.answers[kRead] = QByteArray(1, kRead);
                else
                    sim.answers[kRead] = QByteArray(1, kRead) + kept + QByteArray(233, '\0');
                break;
            case Fault::Garbage:
                if (point == 0)
                    sim.answers[kRead] = garbage(256);
                else if (point == 1)
                    sim.answers[kRead] = QByteArray(1, kRead) + garbage(255).mid(1);
                else
                    sim.answers[kRead] = garbage(3000);
                break;
            case Fault::WrongEcho:
                sim.config.fault = SimModule::Config::Fault::WrongEcho;
                break;
            case Fault::WrongAck:
                // This reply has the full 256 bytes, so its length gives no hint; its first byte
                // is N where the echo 0x04 belongs.
                sim.answers[kRead] = QByteArray(256, 'N');
                break;
            case Fault::HangUpMidReply:
                // The limit counts from the start of the exchange, hence the identification's
                // bytes are added: point 1 lets just the echo through, 255 everything but the last
                // byte.
                sim.hang_up_after_bytes = FaultRig::kIdentifyBytes + point;
                break;
            case Fault::Vanish:
                if (point == 0) rig->on_request(kRead, 1, [&sim] { sim.hang_up(); });
                break;
        }
        // The identification opens the port; a module gone before the action is unplugged then.
        if (fault == Fault::Vanish && point == 1) sim.hang_up();
        rig->act(Action::Read);
        rig->check_after();
        // Shows that the fault met the read itself and not an earlier step. Two rows are exempt,
        // as the module is gone before the request can be relied on to reach it.
        if (!(fault == Fault::Vanish && point == 1) && !(fault == Fault::HangUpMidReply && point == 0))
            QVERIFY(rig->received(kRead));
    }
};

QTEST_MAIN(TestFaultsConfigRead)
#include "test_faults_config_read.moc"
