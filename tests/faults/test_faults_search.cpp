// Faults met by the port search (the port list on its search entry): the module sits on port 20 of
// 32 and answers the identification badly; the read that follows a search must end cleanly.
#include "fault_rig.h"

namespace {
constexpr int kPort = 20;
}  // namespace

// Each row puts a faulty module on port 20, sets the link and the port list to the search entry,
// and starts a read, so the search runs first and the read uses what it found. Afterwards the
// link's port number shows the result: 20 if the module was accepted, 0 if the choice fell back to
// searching. While the module still runs, its port is also opened once more to show that the
// search let go of it.
class TestFaultsSearch : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void initTestCase() {
        rig = std::make_unique<FaultRig>();
        rig->pty_rows = {
            QStringLiteral("hang-up inside the identification")};  // this exchange's row on a pseudo-terminal
    }
    void cleanupTestCase() { rig.reset(); }

    void search_fault_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("point");
        QTest::addColumn<bool>("found");  // the port stays chosen (else back to search)
        QTest::newRow("silent module") << Fault::Silence << 0 << false;
        QTest::newRow("short identification") << Fault::ShortReply << 0 << false;
        QTest::newRow("garbage") << Fault::Garbage << 0 << false;
        QTest::newRow("wrong echo, marker present") << Fault::WrongEcho << 0 << true;
        QTest::newRow("other firmware version declined") << Fault::WrongAck << 0 << true;
        QTest::newRow("hang-up inside the identification") << Fault::HangUpMidReply << 8 << false;
        // 18 bytes are one complete answer, the echo and the 17 characters of a name such as
        // "Qo-Ta-Kest V1.00a", so the search succeeds and the module is lost only afterwards; 8
        // bytes break off within the name.
        QTest::newRow("gone right after the search identified it") << Fault::HangUpMidReply << 18 << false;
        QTest::newRow("gone on the identification request") << Fault::Vanish << 0 << false;
    }

    void search_fault() {
        QFETCH(Fault, fault);
        QFETCH(int, point);
        QFETCH(bool, found);
        SimModule& sim = rig->new_sim(kPort);
        rig->window->link().set_port_number(0);
        {
            // The link already has port 0, so the list is only brought into line with it; blocking
            // its signals keeps its handlers from running. The braces end the blocking before the
            // read starts.
            const QSignalBlocker quiet(control<QComboBox>(*rig->window, "cmb_port"));
            control<QComboBox>(*rig->window, "cmb_port")->setCurrentIndex(0);
        }
        switch (fault) {
            case Fault::Silence:
                sim.silent = true;
                break;
            case Fault::ShortReply:
                // The echo and 8 characters of the name, which stop inside the marker.
                sim.identify_reply = QByteArray("\x01Qo-Ta-Ke");
                break;
            case Fault::Garbage:
                sim.identify_reply = garbage(300);
                break;
            case Fault::WrongEcho:
                sim.identify_reply = QByteArray("\x04") + sim.module_name + ' ' + sim.firmware_version;
                break;
            case Fault::WrongAck:
                sim.firmware_version = "V0.99a";
                break;
            case Fault::HangUpMidReply:
                sim.hang_up_after_bytes = point;
                break;
            case Fault::Vanish:
                rig->on_request(0x01, 1, [&sim] { sim.hang_up(); });
                break;
        }
        rig->act(Action::Read);
        rig->check_after();
        QVERIFY(rig->received(0x01));
        QCOMPARE(rig->window->link().port_number(), quint8(found ? kPort : 0));
        // The searched ports are free again: the module's port opens.
        if (sim.running()) {
            // -1 means the posted function has not finished, 0 that the port did not open, 1 that
            // it did. Shared ownership keeps the value alive if the wait below gives up before the
            // function has run.
            auto opened = std::make_shared<std::atomic_int>(-1);
            ModuleLink& link = rig->window->link();
            link.post([&link, opened] {
                SerialPort& port = *link.port();
                port.setCommPort(kPort);
                port.setPortOpen(true);
                // Both states are read before the port is closed again, and the result is stored
                // last, so the wait ends only once the port has been given back.
                const bool open = port.PortOpen() && link.port_open();
                port.setPortOpen(false);
                *opened = open ? 1 : 0;
            });
            QTRY_VERIFY_WITH_TIMEOUT(*opened >= 0, 10000);
            QCOMPARE(int(*opened), 1);
        }
    }
};

QTEST_MAIN(TestFaultsSearch)
#include "test_faults_search.moc"
