// Faults in the configuration write (0x03 with its data phase), from its button:
// after each the program must be usable, unlocked and the port closed, and the files on disk kept.
#include "fault_rig.h"

namespace {
constexpr quint8 kWrite = 0x03;
}  // namespace

// A write has two answers that can go wrong, the echo of the command and the final answer after
// the 21 data bytes. Faults in the echo are set directly on the simulated module; several of those
// in the final answer go through replace_final, which takes over the data phase. Each row then
// presses the button and has the rig check the state left behind.
class TestFaultsConfigWrite : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

    // The module swallows the written data and does `then` instead of its final answer.
    void replace_final(std::function<void(SimModule&)> then) {
        // Works on the rig's current module, so new_sim has to come first and the button press
        // after it. The callbacks run once this method has returned, which is why they hold their
        // own copy of then.
        SimModule& sim = *rig->sim;
        rig->on_request(kWrite, 1, [&sim, then] {
            // After the handler has set up its own data phase.
            sim.after_ms(
                0, [&sim, then] { sim.expect_data(21, [&sim, then](const QByteArray&) { then(sim); }); });
        });
    }

private slots:
    void initTestCase() {
        rig = std::make_unique<FaultRig>();
        rig->pty_rows = {
            QStringLiteral("hang-up mid final answer")};  // this exchange's row on a pseudo-terminal
    }
    void cleanupTestCase() { rig.reset(); }

    // For a hang-up, point counts the bytes sent after the identification; for the other faults it
    // picks a variant, mostly which of the two answers is hit.
    void write_fault_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("point");
        QTest::newRow("silence after the command") << Fault::Silence << 0;
        QTest::newRow("silence after the data") << Fault::Silence << 1;
        QTest::newRow("short final answer") << Fault::ShortReply << 0;
        QTest::newRow("final answer of one byte") << Fault::ShortReply << 1;
        QTest::newRow("garbage for the echo") << Fault::Garbage << 0;
        QTest::newRow("garbage for the final answer") << Fault::Garbage << 1;
        QTest::newRow("extra bytes after the echo") << Fault::Garbage << 2;
        QTest::newRow("wrong echo") << Fault::WrongEcho << 0;
        QTest::newRow("final answer without U") << Fault::WrongAck << 0;
        QTest::newRow("hang-up right after the identification") << Fault::HangUpMidReply << 0;
        QTest::newRow("hang-up after the echo") << Fault::HangUpMidReply << 1;
        QTest::newRow("hang-up mid final answer") << Fault::HangUpMidReply << 100;
        QTest::newRow("gone on the write request") << Fault::Vanish << 0;
        QTest::newRow("gone on the written data") << Fault::Vanish << 1;
        QTest::newRow("gone before the action") << Fault::Vanish << 2;
    }

    void write_fault() {
        QFETCH(Fault, fault);
        QFETCH(int, point);
        SimModule& sim = rig->new_sim();
        using F = SimModule::Config::Fault;
        switch (fault) {
            case Fault::Silence:
                if (point == 0)
                    sim.config.fault = F::SilentAfterCommand;
                else
                    replace_final([](SimModule&) {});
                break;
            case Fault::ShortReply:
                if (point == 0)
                    sim.config.fault = F::ShortFinal;
                else
                    replace_final([](SimModule& s) { s.send("U"); });
                break;
            case Fault::Garbage:
                if (point == 0)
                    sim.answers[kWrite] = garbage(256);
                else if (point == 1)
                    replace_final([](SimModule& s) { s.send(garbage(256)); });
                else
                    sim.config.fault = F::ExtraAfterEcho;
                break;
            case Fault::WrongEcho:
                sim.config.fault = F::WrongEcho;
                break;
            case Fault::WrongAck:
                sim.config.fault = F::FinalWithoutU;
                break;
            case Fault::HangUpMidReply:
                // Point 100 lets the one echo byte and 99 bytes of the final answer through before
                // the line drops.
                sim.hang_up_after_bytes = FaultRig::kIdentifyBytes + point;
                break;
            // Point 2 has no branch here because that hang-up needs no request to trigger it; it
            // follows after the switch, before the button is pressed.
            case Fault::Vanish:
                if (point == 0)
                    rig->on_request(kWrite, 1, [&sim] { sim.hang_up(); });
                else if (point == 1)
                    replace_final([](SimModule& s) { s.hang_up(); });
                break;
        }
        if (fault == Fault::Vanish && point == 2) sim.hang_up();
        rig->act(Action::Write);
        rig->check_after();
        // Without this a row could pass although the write never began. The exempt rows lose the
        // module before the action or right after the identification, where the command may not
        // arrive.
        if (!(fault == Fault::Vanish && point == 2) && !(fault == Fault::HangUpMidReply && point == 0))
            QVERIFY(rig->received(kWrite));
    }
};

QTEST_MAIN(TestFaultsConfigWrite)
#include "test_faults_config_write.moc"
