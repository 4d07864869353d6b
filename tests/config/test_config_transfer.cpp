#include <QtTest>

#include "common/program_version.h"
#include "config/config_transfer.h"
#include "link/module_connection.h"
#include "tests/link/sim_rig.h"

using Fault = SimModule::Config::Fault;
Q_DECLARE_METATYPE(Fault)

namespace {
const QByteArray kIdentifyFrame = QByteArray::fromHex("00aa010000");
const QByteArray kReadFrame = QByteArray::fromHex("00aa040000");
const QByteArray kWriteFrame = QByteArray::fromHex("00aa030000");
constexpr int kIdentifyReplyBytes = 18;  // echo, "Qo-Ta-Kest", blank, "V1.01a"

QByteArray pattern() {
    QByteArray b;
    for (int i = 0; i < CvImage::kConfigBytes; ++i) b.append(char(0x30 + 7 * i));
    return b;
}
}  // namespace

// The transfer against the simulated module on a pseudo-terminal, through the real serial port,
// link and connection (identification included), run on a link thread: the bytes on the wire.
// The failure, timing and cancel tables run on the in-memory port (test_config_double).
class TestConfigTransfer : public QObject {
    Q_OBJECT

    std::unique_ptr<SimRig> rig;
    std::unique_ptr<ModuleConnection> connection;
    std::unique_ptr<ConfigTransfer> transfer;
    SimModule* sim = nullptr;
    TestHost* host = nullptr;
    SerialLink* link = nullptr;

    QByteArray sim_bytes() const {
        return QByteArray(reinterpret_cast<const char*>(sim->config.bytes.data()), CvImage::kConfigBytes);
    }
    void set_sim_bytes(const QByteArray& b) {
        for (int i = 0; i < CvImage::kConfigBytes; ++i) sim->config.bytes[size_t(i)] = quint8(b[i]);
    }
    QList<int> request_codes() const {
        QList<int> codes;
        for (const SimRequest& r : sim->requests) codes << r.code;
        return codes;
    }
    void verify_way_out() {
        QVERIFY(!rig->port.open_for_others());
        QVERIFY(!host->locked);
        QVERIFY(!host->busy);
    }
    ConfigTransfer::Outcome read(const std::function<void(const QByteArray&)>& received) {
        return rig->on_link([&] { return transfer->read(received); });
    }
    ConfigTransfer::Outcome write(const CvImage& image) {
        return rig->on_link([&] { return transfer->write(image); });
    }

private slots:
    void init() {
        rig = std::make_unique<SimRig>();
        QVERIFY(rig->start());
        sim = &rig->sim;
        host = &rig->host;
        link = &rig->link;
        connection = std::make_unique<ModuleConnection>(*link, ProgramVersion{}.text());
        connection->firmware_page_active = [] { return false; };
        connection->run_firmware_update = [] {};
        transfer = std::make_unique<ConfigTransfer>(*link, [this] { return connection->rs232_port_open(); });
    }
    void cleanup() {
        transfer.reset();
        connection.reset();
        rig.reset();
    }

    void read() {
        set_sim_bytes(pattern());
        QByteArray got;
        int calls = 0;
        bool open_when_received = false;
        const auto outcome = read([&](const QByteArray& bytes) {
            got = bytes;
            ++calls;
            open_when_received = rig->port.PortOpen();  // the page is filled before the port closes
        });
        QCOMPARE(outcome, ConfigTransfer::Outcome::Done);
        QCOMPARE(calls, 1);
        QVERIFY(open_when_received);
        QCOMPARE(got.toHex(' '), pattern().toHex(' '));
        QCOMPARE(sim->received.toHex(' '), (kIdentifyFrame + kReadFrame).toHex(' '));
        QCOMPARE(request_codes(), (QList<int>{0x01, 0x04}));
        QCOMPARE(link->last_command.toHex(), QByteArray("aa040000"));
        QCOMPARE(host->status(), QStringLiteral("<46>"));
        QCOMPARE(host->lock_count, 1);
        QVERIFY(host->scripted.messages.isEmpty());
        verify_way_out();
    }

    void write_data() {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("plain") << Fault::None;
        // 255 more bytes after the echo are drained before the data goes out.
        QTest::newRow("extra bytes after the echo") << Fault::ExtraAfterEcho;
    }
    void write() {
        QFETCH(Fault, fault);
        sim->config.fault = fault;
        // The extra bytes leave in one go: paced, a module simulated on a busy machine can fall
        // behind the wire and still be sending them when the drain is over.
        if (fault == Fault::ExtraAfterEcho) sim->paced = false;
        CvImage image;
        image.set_travelling(pattern());
        image[50] = 0x77;  // beyond byte 20: never sent
        const auto outcome = write(image);
        QCOMPARE(outcome, ConfigTransfer::Outcome::Done);
        QCOMPARE(sim->config.writes, 1);
        QCOMPARE(sim_bytes().toHex(' '), pattern().toHex(' '));
        QCOMPARE(sim->received.toHex(' '), (kIdentifyFrame + kWriteFrame + pattern()).toHex(' '));
        QCOMPARE(request_codes(), (QList<int>{0x01, 0x03}));
        QCOMPARE(link->last_command.toHex(' '), pattern().toHex(' '));
        QVERIFY(host->status_history.contains(QStringLiteral("<125>")));
        QCOMPARE(host->status(), QStringLiteral("<126>"));
        QVERIFY(host->scripted.messages.isEmpty());
        verify_way_out();
    }

    // A module that vanishes mid-answer on the real device: the box at once, then the way out.
    void device_vanishes_data() {
        QTest::addColumn<bool>("is_write");
        QTest::addColumn<int>("hang_up_after");  // reply bytes sent before the module vanishes
        QTest::newRow("read: hang-up mid-reply") << false << kIdentifyReplyBytes + 100;
        QTest::newRow("write: hang-up mid-answer") << true << kIdentifyReplyBytes + 1 + 100;
    }
    void device_vanishes() {
        QFETCH(bool, is_write);
        QFETCH(int, hang_up_after);
        set_sim_bytes(pattern());
        sim->hang_up_after_bytes = hang_up_after;
        int received_calls = 0;
        const auto outcome = is_write ? write(CvImage{}) : read([&](const QByteArray&) { ++received_calls; });
        QCOMPARE(outcome, ConfigTransfer::Outcome::NoAnswer);
        QCOMPARE(host->scripted.messages.size(), 1);
        // The box names the device that went, not a module that did not answer.
        QCOMPARE(host->scripted.messages.first().text,
                 QStringLiteral("<109>\r\n\r\n%1: the device hung up or is gone.").arg(sim->device_path()));
        QCOMPARE(host->status(), QStringLiteral("<109>"));
        QCOMPARE(received_calls, 0);
        verify_way_out();
    }

    void no_connection() {
        sim->identify_reply = QByteArrayLiteral("garbage");
        int calls = 0;
        const auto outcome = read([&](const QByteArray&) { ++calls; });
        QCOMPARE(outcome, ConfigTransfer::Outcome::NotConnected);
        QCOMPARE(calls, 0);
        QCOMPARE(request_codes(), QList<int>{0x01});
        QVERIFY(host->scripted.messages.isEmpty());
        QCOMPARE(host->lock_count, 0);
        verify_way_out();
    }
};

QTEST_GUILESS_MAIN(TestConfigTransfer)
#include "test_config_transfer.moc"
