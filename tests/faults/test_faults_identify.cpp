// Faults in the identification that every exchange starts with: the read, the write and the start
// of diagnostics each meet a module that answers the identification badly or not at all.
#include "fault_rig.h"

// Crosses three actions with sixteen faults and runs the resulting 48 rows on one shared rig. Each
// row takes a new simulated module from the rig, and the fault is put in place before the action
// starts, since the identification is the first thing the action sends. The rig's common checks
// follow, then a check that the request really reached the module.
class TestFaultsIdentify : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() {
        rig = std::make_unique<FaultRig>();
        // This must equal a row name as addRow builds it from action and fault, so renaming either
        // there means changing it here.
        rig->pty_rows = {
            QStringLiteral("read: hang-up after 9 bytes")};  // this exchange's row on a pseudo-terminal
    }
    void cleanupTestCase() { rig.reset(); }

    void identification_fault_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Fault>("fault");
        // The meaning depends on the fault: a byte count for HangUpMidReply, otherwise the number
        // of the variant.
        QTest::addColumn<int>("point");
        const std::pair<Action, const char*> actions[] = {
            {Action::Read, "read"}, {Action::Write, "write"}, {Action::Diagnostics, "diagnostics"}};
        const std::tuple<Fault, int, const char*> faults[] = {
            {Fault::Silence, 0, "silent module"},
            {Fault::Silence, 1, "identification unanswered"},
            {Fault::ShortReply, 0, "echo only"},
            {Fault::ShortReply, 1, "cut inside the marker"},
            {Fault::ShortReply, 2, "cut inside the version"},
            {Fault::Garbage, 0, "18 bytes of garbage"},
            {Fault::Garbage, 1, "4000 bytes of garbage"},
            {Fault::Garbage, 2, "marker inside garbage"},
            {Fault::WrongEcho, 0, "echo of the read code"},
            {Fault::WrongEcho, 1, "no echo byte"},
            {Fault::WrongAck, 0, "other firmware version declined"},
            {Fault::HangUpMidReply, 1, "hang-up after 1 byte"},
            {Fault::HangUpMidReply, 9, "hang-up after 9 bytes"},
            {Fault::HangUpMidReply, 17, "hang-up after 17 bytes"},
            {Fault::Vanish, 0, "gone before the action"},
            {Fault::Vanish, 1, "gone on the identification request"},
        };
        for (const auto& [action, action_name] : actions) {
            for (const auto& [fault, point, name] : faults)
                QTest::addRow("%s: %s", action_name, name) << action << fault << point;
        }
    }

    void identification_fault() {
        QFETCH(Action, action);
        QFETCH(Fault, fault);
        QFETCH(int, point);
        SimModule& sim = rig->new_sim();
        const QByteArray name = sim.module_name + ' ' + sim.firmware_version;
        switch (fault) {
            case Fault::Silence:
                // Point 0 silences the whole module; point 1 empties only the answer to code 0x01.
                if (point == 0)
                    sim.silent = true;
                else
                    sim.answers[0x01] = QByteArray();
                break;
            case Fault::ShortReply:
                // The echo byte stays whole and the name is cut: with "Qo-Ta-Kest V1.00a", 8
                // characters leave "Qo-Ta-Ke" and 14 leave "Qo-Ta-Kest V1.".
                sim.identify_reply = QByteArray(1, 0x01) + name.left(point == 0 ? 0 : point == 1 ? 8 : 14);
                break;
            case Fault::Garbage:
                if (point == 0)
                    sim.identify_reply = garbage(18);
                else if (point == 1)
                    sim.identify_reply = garbage(4000);
                else
                    sim.identify_reply = garbage(9) + "-Kest " + garbage(30, 3);
                break;
            case Fault::WrongEcho:
                sim.identify_reply = (point == 0 ? QByteArray(1, 0x04) : QByteArray()) + name;
                break;
            case Fault::WrongAck:
                sim.firmware_version = "V0.99a";
                break;
            case Fault::HangUpMidReply:
                sim.hang_up_after_bytes = point;
                break;
            case Fault::Vanish:
                // Point 0 hangs up before the action begins, point 1 only when the identification
                // request comes in.
                if (point == 0)
                    sim.hang_up();
                else
                    rig->on_request(0x01, 1, [&sim] { sim.hang_up(); });
                break;
        }
        rig->act(action);
        rig->check_after();
        // A module gone beforehand can receive nothing; in every other row the request must have
        // arrived, or the fault was never met.
        if (!(fault == Fault::Vanish && point == 0)) QVERIFY(rig->received(0x01));
    }
};

QTEST_MAIN(TestFaultsIdentify)
#include "test_faults_identify.moc"
