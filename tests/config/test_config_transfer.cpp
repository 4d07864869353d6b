#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "common/program_version.h"
#include "common/scripted_host.h"
#include "config/config_transfer.h"
#include "link/module_connection.h"
#include "platform/ini_file.h"
#include "sim/sim_module.h"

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
// link and connection (identification included).
class TestConfigTransfer : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SimModule> sim;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<ModuleConnection> connection;
    std::unique_ptr<ConfigTransfer> transfer;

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
        QVERIFY(!port->PortOpen());
        QVERIFY(!host->locked);
        QVERIFY(!host->busy);
        QVERIFY(!transfer->running());
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        sim = std::make_unique<SimModule>();
        QVERIFY(sim->start());
        const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
        QVERIFY(ini_write(ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_1"), sim->device_path()));
        port = std::make_unique<SerialPort>();
        port->set_settings_file(ini);
        host = std::make_unique<TestHost>();
        link = std::make_unique<SerialLink>(*port, *host);
        link->port_number = 1;
        connection = std::make_unique<ModuleConnection>(*link, ProgramVersion{}.text());
        connection->firmware_page_active = [] { return false; };
        connection->run_firmware_update = [] {};
        transfer = std::make_unique<ConfigTransfer>(*link, [this] { return connection->rs232_port_open(); });
    }
    void cleanup() {
        transfer.reset();
        connection.reset();
        link.reset();
        port.reset();
        host.reset();
        sim.reset();
    }

    void read() {
        set_sim_bytes(pattern());
        QByteArray got;
        int calls = 0;
        const auto outcome = transfer->read([&](const QByteArray& bytes) {
            got = bytes;
            ++calls;
            QVERIFY(port->PortOpen());  // the page is filled before the port closes
        });
        QCOMPARE(outcome, ConfigTransfer::Outcome::Done);
        QCOMPARE(calls, 1);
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
        CvImage image;
        image.set_travelling(pattern());
        image[50] = 0x77;  // beyond byte 20: never sent
        const auto outcome = transfer->write(image);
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

    void failures_data() {
        QTest::addColumn<bool>("is_write");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("hang_up_after");  // reply bytes sent before the module vanishes
        QTest::addColumn<int>("reason");         // second paragraph of the message
        QTest::newRow("read: no answer") << false << Fault::SilentAfterCommand << -1 << 110;
        QTest::newRow("read: only 22 characters") << false << Fault::ShortFinal << -1 << 110;
        QTest::newRow("read: wrong echo") << false << Fault::WrongEcho << -1 << 111;
        QTest::newRow("read: hang-up mid-reply") << false << Fault::None << kIdentifyReplyBytes + 100 << 110;
        QTest::newRow("write: no echo") << true << Fault::SilentAfterCommand << -1 << 110;
        QTest::newRow("write: wrong echo") << true << Fault::WrongEcho << -1 << 111;
        QTest::newRow("write: short final answer") << true << Fault::ShortFinal << -1 << 110;
        QTest::newRow("write: final answer without U") << true << Fault::FinalWithoutU << -1 << 111;
        QTest::newRow("write: hang-up mid-answer")
            << true << Fault::None << kIdentifyReplyBytes + 1 + 100 << 110;
    }
    void failures() {
        QFETCH(bool, is_write);
        QFETCH(Fault, fault);
        QFETCH(int, hang_up_after);
        QFETCH(int, reason);
        set_sim_bytes(pattern());
        sim->config.fault = fault;
        sim->hang_up_after_bytes = hang_up_after;
        bool port_open_during_box = true;
        host->scripted.on_message = [&](const ScriptedDialogs::Message&) {
            port_open_during_box = port->PortOpen();
        };

        int received_calls = 0;
        const auto outcome = is_write ? transfer->write(CvImage{})
                                      : transfer->read([&](const QByteArray&) { ++received_calls; });
        QCOMPARE(outcome,
                 reason == 110 ? ConfigTransfer::Outcome::NoAnswer : ConfigTransfer::Outcome::WrongAnswer);
        QCOMPARE(host->scripted.messages.size(), 1);
        const ScriptedDialogs::Message& box = host->scripted.messages.first();
        QCOMPARE(box.text, QStringLiteral("<109>\r\n\r\n<%1>").arg(reason));
        QCOMPARE(box.title, QStringLiteral("<108>"));
        QCOMPARE(box.icon, MsgIcon::Error);
        QCOMPARE(box.buttons, MsgButtons::Ok);
        if (hang_up_after < 0) QVERIFY(port_open_during_box);  // the box comes before the close
        // The status line tells the failure, of a read as of a write.
        QCOMPARE(host->status(), QStringLiteral("<109>"));
        if (!is_write) {
            QCOMPARE(received_calls, 0);  // image and page untouched
            QVERIFY(!host->status_history.contains(QStringLiteral("<46>")));
        }
        verify_way_out();
    }

    void no_connection() {
        sim->identify_reply = QByteArrayLiteral("garbage");
        const auto outcome = transfer->read([](const QByteArray&) { QFAIL("nothing to receive"); });
        QCOMPARE(outcome, ConfigTransfer::Outcome::NotConnected);
        QCOMPARE(request_codes(), QList<int>{0x01});
        QVERIFY(host->scripted.messages.isEmpty());
        QCOMPARE(host->lock_count, 0);
        verify_way_out();
    }

    // A second transfer started while the first one waits (a shortcut) does nothing.
    void second_transfer_while_one_runs() {
        set_sim_bytes(pattern());
        std::optional<ConfigTransfer::Outcome> nested;
        QObject::connect(sim.get(), &SimModule::requestReceived, this, [&](const SimRequest& r) {
            if (r.code == 0x04) QTimer::singleShot(0, this, [&] { nested = transfer->write(CvImage{}); });
        });
        const auto outcome = transfer->read([](const QByteArray&) {});
        QCOMPARE(outcome, ConfigTransfer::Outcome::Done);
        QVERIFY(nested.has_value());
        QCOMPARE(*nested, ConfigTransfer::Outcome::Busy);
        QCOMPARE(request_codes(), (QList<int>{0x01, 0x04}));
        QCOMPARE(sim->config.writes, 0);
        verify_way_out();
    }
};

QTEST_MAIN(TestConfigTransfer)
#include "test_config_transfer.moc"
