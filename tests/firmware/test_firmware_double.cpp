// The firmware transfer's banner, failure and timing tables on the in-memory port, in virtual time:
// the 5 s banner limit and the 1 s acknowledgement limit cost no wall time. The exact bytes against
// the simulated module are in test_firmware_transfer.
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include "common/scripted_host.h"
#include "firmware/firmware_transfer.h"
#include "link/module_connection.h"
#include "link/module_link.h"
#include "link/port_double.h"
#include "tests/link/double_module.h"

using Outcome = FirmwareTransfer::Outcome;
using Step = DoubleModule::Step;
using Fault = DoubleModule::Fault;
Q_DECLARE_METATYPE(FirmwareTransfer::Outcome)
Q_DECLARE_METATYPE(DoubleModule::Step)
Q_DECLARE_METATYPE(DoubleModule::Fault)

namespace {
constexpr qint64 kMs = SerialPort::kNsPerMs;
constexpr qint64 kUs = 1000;
constexpr int kBlocks = 416;
const QByteArray kBootloaderFrame = QByteArray::fromHex("00aa100000");

struct Rig {
    PortDouble port;
    TestHost host;
    SerialLink link{port, host};
    DoubleModule module{port};
    // The connection step the update begins with (unset: none).
    FirmwareTransfer::ConnectionStep connect;
    FirmwareTransfer transfer{link, [this] { return connect ? connect() : IdentifyReply{}; }};
    QTemporaryDir dir;
    Rig() {
        port.ns_per_byte = PortDouble::kNsPerByteAt115200;
        link.port_number = 1;
        transfer.allow_placeholder = true;  // the built-in images are placeholders
    }
    QString file(const QByteArray& contents) {
        const QString path = dir.filePath(QStringLiteral("chosen.bin"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(contents);
        return path;
    }
    int bootloader_requests() const { return int(module.requests.count(quint8(0x10))); }
    // Every ending: controls unlocked, normal pointer.
    bool released() const { return !host.locked && !host.busy; }
    // The first write after the bootloader request: the header.
    qint64 header_at() const {
        for (qsizetype i = 0; i + 1 < port.writes.size(); ++i)
            if (port.writes[i].bytes == kBootloaderFrame) return port.writes[i + 1].at_ns;
        return -1;
    }
};

// A banner of `length` characters that names the infrared bootloader (its first character is a
// carriage return, as the bootloader sends it).
QByteArray banner_of(int length) {
    QByteArray banner = "\rQo-Ta-Kest Bootloader V1.10 ";
    for (int i = 0; banner.size() < length; ++i) banner.append(char('a' + i % 26));
    return banner.left(length);
}
}  // namespace

class TestFirmwareDouble : public QObject {
    Q_OBJECT
private slots:
    // The banner ends once the line has been quiet for 100 ms after at least 28 characters, or at
    // the 5 s limit: no banner of up to 255 characters, sent at once or byte by byte, with a pause
    // of up to 60 ms anywhere, is ever read as the header's acknowledgement.
    void banner_never_acknowledges_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<qint64>("gap_ns");
        QTest::addColumn<int>("pause_at");
        QTest::addColumn<qint64>("pause_ns");
        QTest::newRow("41 characters byte by byte") << 41 << 2 * kMs << -1 << 0ll;
        QTest::newRow("41 characters, 60 ms pause after character 30") << 41 << 0ll << 30 << 60 * kMs;
        QTest::newRow("41 byte by byte, 60 ms pause after character 30") << 41 << kMs << 30 << 60 * kMs;
        const qint64 wire_byte = PortDouble::kNsPerByteAt115200;
        for (int length : {28, 29, 30, 41, 100, 200, 255}) {
            for (qint64 gap : {qint64(0), 100 * kUs, 2 * kMs, 16 * kMs}) {
                for (int pause_at : {-1, 1, 27, 28, 29, length / 2, length - 1}) {
                    for (qint64 pause : {16 * kMs, 60 * kMs}) {
                        if (pause_at < 0 && pause != 16 * kMs) continue;
                        QTest::addRow("%d chars, gap %lld us, pause %lld ms before char %d", length,
                                      (gap + wire_byte) / kUs, pause_at < 0 ? 0 : pause / kMs, pause_at)
                            << length << gap << pause_at << (pause_at < 0 ? 0 : pause);
                    }
                }
            }
        }
    }
    void banner_never_acknowledges() {
        QFETCH(int, length);
        QFETCH(qint64, gap_ns);
        QFETCH(int, pause_at);
        QFETCH(qint64, pause_ns);
        Rig rig;
        rig.module.banner = banner_of(length);
        rig.module.banner_gap_ns = gap_ns;
        rig.module.banner_pause_at = pause_at;
        rig.module.banner_pause_ns = pause_ns;
        QCOMPARE(rig.transfer.firmware_update(1), Outcome::Succeeded);
        QCOMPARE(rig.module.blocks.size(), kBlocks);
        QCOMPARE(rig.transfer.blocks_sent(), qint64(kBlocks));
        const FirmwareImage image = FirmwareImage::built_in(FirmwareImage::kInfraredResource);
        QCOMPARE(rig.module.header, image.header());
        QCOMPARE(rig.module.blocks.last(), image.block(qint64(kBlocks - 1) * 128));
        // The whole banner was collected (and logged without its first character).
        QVERIFY(rig.transfer.log().startsWith(QStringLiteral("<133>\n") +
                                              QString::fromLatin1(rig.module.banner.mid(1)) +
                                              QStringLiteral("\n<134>")));
        // The header left when the line had been quiet for 100 ms after the banner's last
        // character (arrival times as the double paces them).
        const qint64 request_at = rig.port.writes.first().at_ns;
        qint64 last = 0;
        for (int i = 0; i < length; ++i) {
            const qint64 due =
                request_at + 300 * kMs + i * gap_ns + (pause_at >= 0 && i >= pause_at ? pause_ns : 0);
            last = qMax(due, last) + PortDouble::kNsPerByteAt115200;
        }
        QCOMPARE(rig.header_at(), last + 100 * kMs);
    }

    // Placeholder images never reach a module unless the settings allow them: refused before
    // anything is sent (no bootloader request, not even the identification, the port never
    // opened), and the log and the status line say why; a placeholder file the user chose too.
    void placeholder_refused() {
        Rig rig;
        QVERIFY(FirmwareImage::built_in(101).is_placeholder());
        QVERIFY(FirmwareImage::built_in_are_placeholders());
        rig.transfer.allow_placeholder = false;
        bool connection_tried = false;
        rig.connect = [&] {
            connection_tried = true;
            return IdentifyReply{};
        };
        QCOMPARE(rig.transfer.firmware_update(1), Outcome::PlaceholderRefused);
        QVERIFY(!connection_tried);
        QVERIFY(rig.port.writes.isEmpty());
        QVERIFY(rig.port.opens.isEmpty());
        QCOMPARE(rig.bootloader_requests(), 0);
        QCOMPARE(rig.transfer.log(), ModuleConnection::no_firmware_text());
        QCOMPARE(rig.host.status_text, ModuleConnection::no_firmware_text());
        QVERIFY(rig.released());
        QFile built_in(QStringLiteral(":/firmware/101.bin"));
        QVERIFY(built_in.open(QIODevice::ReadOnly));
        rig.host.scripted.file_answers << rig.file(built_in.readAll());
        QCOMPARE(rig.transfer.firmware_update(2), Outcome::ImageRefused);
        QVERIFY(rig.port.opens.isEmpty());
        QVERIFY(rig.transfer.log().contains(QStringLiteral("placeholder")));
        QVERIFY(rig.released());
        rig.transfer.allow_placeholder = true;
        rig.host.scripted.file_answers << rig.file(FirmwareImage::built_in(101).bytes());
        QCOMPARE(rig.transfer.firmware_update(2), Outcome::Succeeded);
        QCOMPARE(rig.module.blocks.size(), kBlocks);
        QCOMPARE(rig.bootloader_requests(), 1);
    }

    // Every way the bootloader can fail the transfer, each reported once in the log and never
    // retried; a missing answer is judged at its limit (5 s for the banner, 1 s for an
    // acknowledgement).
    void bootloader_faults_data() {
        QTest::addColumn<Step>("step");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("fault_block");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("blocks_sent");
        QTest::addColumn<QString>("log");
        const QString banner = QStringLiteral("<133>\nQo-Ta-Kest Bootloader V1.10\r\n");
        // Every failure after the bootloader request says how to bring the module back.
        const QString recovery = QLatin1Char('\n') + FirmwareTransfer::recovery_text();
        QTest::newRow("0x02 before block 10")
            << Step::Ack << Fault::WrongEcho << 10 << Outcome::NotAcknowledged << 10
            << banner + QStringLiteral("\n<134>\n<135> 2 %\n<136>") + recovery;  // 1,280 / 532 = 2.4
        QTest::newRow("0x02 for the header")
            << Step::Ack << Fault::WrongEcho << 0 << Outcome::NotAcknowledged << 0
            << banner + QStringLiteral("\n<134>\n<135> 0 %\n<136>") + recovery;
        QTest::newRow("no acknowledgement before block 3")
            << Step::Ack << Fault::Silence << 3 << Outcome::NotAcknowledged << 3
            << banner + QStringLiteral("\n<134>\n<135> 1 %\n<136>") + recovery;
        QTest::newRow("unplugged after block 200")
            << Step::Ack << Fault::Vanish << 201 << Outcome::NotAcknowledged << 201
            << banner +
                   QStringLiteral("\n<134>\n<135> 48 %\n<136>\ndouble:1: the device hung up or is gone.") +
                   recovery;
        // 27 characters: the first is dropped, the other 26 are logged, then text 144 on the same line.
        QTest::newRow("27-character banner") << Step::Banner << Fault::Short << -1 << Outcome::NoBanner << 0
                                             << QStringLiteral("<133>\nQo-Ta-Kest Bootloader V1.1<144>");
        QTest::newRow("no banner") << Step::Banner << Fault::Silence << -1 << Outcome::NoBanner << 0
                                   << QStringLiteral("<133>\n<144>");
        QTest::newRow("port fails while the banner is awaited")
            << Step::Banner << Fault::Vanish << -1 << Outcome::PortError << 0
            << QStringLiteral("<138> <139>") + FirmwareTransfer::recovery_text().prepend(QLatin1Char('\n'));
    }
    void bootloader_faults() {
        QFETCH(Step, step);
        QFETCH(Fault, fault);
        QFETCH(int, fault_block);
        QFETCH(Outcome, outcome);
        QFETCH(int, blocks_sent);
        QFETCH(QString, log);
        Rig rig;
        rig.module.fault_step = step;
        rig.module.fault = fault;
        rig.module.fault_block = fault_block;
        QCOMPARE(rig.transfer.firmware_update(1), outcome);
        QCOMPARE(rig.transfer.log(), log);
        QCOMPARE(rig.transfer.blocks_sent(), qint64(blocks_sent));
        QCOMPARE(rig.module.blocks.size(), blocks_sent);
        QCOMPARE(rig.bootloader_requests(), 1);
        QVERIFY(rig.released());
        QVERIFY(rig.host.scripted.messages.isEmpty());
        if (outcome != Outcome::PortError) QVERIFY(!rig.port.PortOpen());
        const qint64 request_at = rig.port.writes.first().at_ns;
        if (step == Step::Banner && fault == Fault::Silence) {
            // The whole 5 s limit, then the port closes after its 0.1 s.
            QCOMPARE(rig.port.now_ns() - request_at, 5000 * kMs + 1 + 100 * kMs);
        }
        if (step == Step::Ack && fault == Fault::Silence)
            QCOMPARE(rig.port.now_ns() - rig.port.writes.last().at_ns, 1000 * kMs + 1 + 100 * kMs);
    }

    // Writes that stall (a slow adapter) slow the transfer down but do not break it.
    void stalled_writes() {
        Rig rig;
        rig.port.write_stall_ns = 300 * kMs;
        QCOMPARE(rig.transfer.firmware_update(1), Outcome::Succeeded);
        QCOMPARE(rig.module.blocks.size(), kBlocks);
        QVERIFY(rig.port.now_ns() >= (kBlocks + 2) * 300 * kMs);
    }

    // At 115200 baud the transfer costs the wire time of its bytes plus one acknowledgement and
    // the module's turnaround per block: nothing of the link adds to it.
    void paced_transfer_time() {
        Rig rig;
        QCOMPARE(rig.transfer.firmware_update(1), Outcome::Succeeded);
        const qint64 byte = PortDouble::kNsPerByteAt115200;
        // The module sees a write when it leaves the port (the double does not pace writes), so the
        // wire time of what the program sends is not in here: acknowledgements and turnaround only.
        const qint64 expected = (kBlocks) * (rig.module.reply_delay_ns + byte);
        QCOMPARE(rig.module.last_block_at_ns - rig.header_at(), expected);
    }

    // Cancelling the file dialog sends nothing, not even the request.
    void file_dialog_cancelled() {
        Rig rig;
        rig.host.scripted.file_answers << std::nullopt;
        QCOMPARE(rig.transfer.firmware_update(2), Outcome::NoFile);
        QCOMPARE(rig.host.scripted.file_requests.size(), 1);
        QCOMPARE(rig.host.scripted.file_requests[0].filter,
                 QStringLiteral("Firmware (*.bin)|*.bin|Alle Dateien (*.*)|*.*|"));
        QVERIFY(rig.port.writes.isEmpty());
        QVERIFY(rig.port.opens.isEmpty());
        QVERIFY(rig.transfer.log().isEmpty());
        QCOMPARE(rig.host.lock_count, 1);
        QVERIFY(rig.released());
    }

    void other_buttons_start_nothing_data() {
        QTest::addColumn<int>("button");
        QTest::newRow("none") << 0;
        QTest::newRow("middle") << 4;
        QTest::newRow("three") << 3;
    }
    void other_buttons_start_nothing() {
        QFETCH(int, button);
        Rig rig;
        QCOMPARE(rig.transfer.firmware_update(button), Outcome::Ignored);
        QVERIFY(rig.port.writes.isEmpty());
        QCOMPARE(rig.host.lock_count, 0);
    }

    // A close of the window while the banner is awaited ends the update there: nothing more sent.
    void cancelled_while_the_banner_is_awaited() {
        Rig rig;
        std::atomic_bool cancel{false};
        rig.port.set_cancel_flag(&cancel);
        rig.module.fault_step = Step::Banner;
        rig.module.fault = Fault::Silence;
        rig.port.at(1000 * kMs, [&] { cancel = true; });
        QCOMPARE(rig.transfer.firmware_update(1), Outcome::Cancelled);
        QCOMPARE(rig.port.writes.size(), 1);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(rig.released());
    }

    // A second exchange asked for while an update owns the link is refused; the update goes on
    // undisturbed to its last block.
    void no_second_exchange_while_updating() {
        PortDouble* port = nullptr;
        ModuleLink link(
            [&] {
                auto made = std::make_unique<PortDouble>();
                port = made.get();
                return made;
            },
            QStringLiteral("V1.01a"));
        QVERIFY(port);
        DoubleModule module(*port);
        QSemaphore at_block_100;
        QSemaphore go_on;
        int blocks = 0;
        const auto script = port->on_write;
        port->on_write = [&, script](PortDouble& p, const QByteArray& bytes) {
            if (bytes.size() == 128 && ++blocks == 100) {
                at_block_100.release();
                go_on.acquire();
            }
            script(p, bytes);
        };
        link.set_port_number(1);
        Outcome outcome = Outcome::Ignored;
        const auto update = [&](ModuleLink::Context& context) {
            FirmwareTransfer transfer(context.link);
            transfer.allow_placeholder = true;
            outcome = transfer.firmware_update(1);
        };
        QVERIFY(link.start(Exchange::Firmware, update));
        QVERIFY(at_block_100.tryAcquire(1, 60000));
        QVERIFY(!link.start(Exchange::Firmware, update));
        QVERIFY(!link.start(Exchange::ReadConfig, [](ModuleLink::Context&) {}));
        QCOMPARE(link.exchange(), Exchange::Firmware);
        go_on.release();
        QTRY_VERIFY_WITH_TIMEOUT(!link.busy(), 60000);
        QCOMPARE(outcome, Outcome::Succeeded);
        QCOMPARE(module.blocks.size(), kBlocks);
        QCOMPARE(module.requests, (QList<quint8>{0x10, 0x01}));  // the update, then its check
    }
};

QTEST_GUILESS_MAIN(TestFirmwareDouble)
#include "test_firmware_double.moc"
