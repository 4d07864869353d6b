// The bootloader transfer against the simulated module: every block compared byte for byte. The
// module serves the in-memory port double in its virtual time; one whole update, a device that
// vanishes during one and a device that cannot be opened run against it on a pseudo-terminal,
// through the real serial stack on a link thread. The banner, failure and timing tables run on a
// scripted module on the double (test_firmware_double).
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "firmware/firmware_transfer.h"
#include "link/module_connection.h"
#include "link/port_double.h"
#include "tests/link/sim_rig.h"

using Outcome = FirmwareTransfer::Outcome;
using Fault = SimModule::Bootloader::Fault;
Q_DECLARE_METATYPE(FirmwareTransfer::Outcome)
Q_DECLARE_METATYPE(SimModule::Bootloader::Fault)

namespace {
QByteArray banner_text(const QByteArray& module_name) {
    return module_name + " Bootloader V1.10\r\n";
}

QByteArray image_with_length(const char* length_hex, int payload_bytes) {
    QByteArray bytes = FirmwareImage::built_in(101).bytes().left(32);
    bytes.replace(12, 4, QByteArray::fromHex(length_hex));
    for (int i = 0; i < payload_bytes; ++i) bytes.append(char(i * 7 + 3));
    return bytes;
}

enum class Wire { Pty, Double };

// The rows that run on a pseudo-terminal: the real serial stack's bytes, hang-up and refused open.
Wire wire_of_row() {
    const QByteArray function = QTest::currentTestFunction();
    const QByteArray tag = QTest::currentDataTag();
    const bool pty = (function == "built_in_image" && tag == "infrared") ||
                     (function == "device_vanishes" && tag == "unplugged after block 200") ||
                     function == "port_cannot_be_opened";
    return pty ? Wire::Pty : Wire::Double;
}

// A rig with the transfer on it; the module answers at once (no 115200-baud pacing). On a
// pseudo-terminal a settings file in a temporary folder points port 1 at the module and the port
// lives on a link thread of its own; on the double the module serves port 1 and the transfer runs
// on this thread, the module inside its waits.
struct Rig {
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    SimModule sim;
    std::unique_ptr<QtSerialPort> serial;   // on a pseudo-terminal
    std::unique_ptr<PortDouble> in_memory;  // on the double
    SerialPort& port;
    TestHost host;
    SerialLink link{port, host};
    std::unique_ptr<LinkRunner> runner;  // on a pseudo-terminal
    // The connection step the update begins with (unset: none).
    FirmwareTransfer::ConnectionStep connect;
    FirmwareTransfer transfer{link, [this] { return connect ? connect() : IdentifyReply{}; }};
    QList<bool> locked_at_progress;
    QStringList percentages;
    qint64 last_sent = -1;
    qint64 last_total = -1;

    explicit Rig(Wire wire = wire_of_row())
        : serial(wire == Wire::Pty ? std::make_unique<QtSerialPort>() : nullptr),
          in_memory(wire == Wire::Double ? std::make_unique<PortDouble>() : nullptr),
          port(serial ? static_cast<SerialPort&>(*serial) : *in_memory) {
        if (serial) {
            runner = std::make_unique<LinkRunner>();
            serial->moveToThread(runner->thread());
        }
        sim.paced = false;
        sim.bootloader.banner_delay_ms = 150;
        sim.bootloader.restart_ms = 0;      // the new firmware answers the first check at once
        transfer.allow_placeholder = true;  // the built-in images are placeholders
        QObject::connect(&transfer, &FirmwareTransfer::progressChanged, [this](qint64 sent, qint64 total) {
            last_sent = sent;
            last_total = total;
            if (total > 0) locked_at_progress << host.locked;
        });
        QObject::connect(&transfer, &FirmwareTransfer::logChanged, [this](const QString& log) {
            if (log.endsWith(QStringLiteral(" %"))) percentages << log.section(QLatin1Char(' '), -2, -2);
        });
    }

    ~Rig() {
        if (runner) runner->run([this] { port.setPortOpen(false); });
    }

    bool start() {
        link.port_number = 1;
        if (in_memory) {
            sim.serve(*in_memory, 1);
            return true;
        }
        if (!dir.isValid() || !sim.start()) return false;
        if (!ini_write(ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_1"), sim.device_path()))
            return false;
        serial->set_settings_file(ini);
        port.setCommPort(1);
        return true;
    }

    template <typename F>
    auto on_link(F&& work) {
        if (runner) return runner->run(std::forward<F>(work));
        return work();
    }

    QString file(const QByteArray& contents) {
        const QString path = dir.filePath(QStringLiteral("chosen.bin"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(contents);
        return path;
    }

    int bootloader_requests() const {
        int n = 0;
        for (const SimRequest& r : sim.requests) n += r.code == 0x10;
        return n;
    }

    Outcome update(int button) {
        return on_link([&] { return transfer.firmware_update(button); });
    }

    // Every ending: controls unlocked, normal pointer.
    bool released() const { return !host.locked && !host.busy; }
};
}  // namespace

class TestFirmwareTransfer : public QObject {
    Q_OBJECT
private slots:
    // The left press: the bootloader's banner picks the built-in image; header and all 416 blocks
    // arrive unchanged, each sent only after an acknowledgement.
    void built_in_image_data() {
        QTest::addColumn<QByteArray>("module_name");
        QTest::addColumn<QByteArray>("banner");
        QTest::addColumn<int>("resource");
        QTest::newRow("infrared") << QByteArray("Qo-Ta-Kest") << QByteArray() << 101;
        QTest::newRow("Bluetooth") << QByteArray("Qo-Ri-Kest") << QByteArray() << 102;
        QTest::newRow("both names: Bluetooth")
            << QByteArray("Qo-Ta-Kest") << QByteArray("\x01o-Ta-Kest Bootloader/o-Ri-Kest Bootloader") << 102;
    }
    void built_in_image() {
        QFETCH(QByteArray, module_name);
        QFETCH(QByteArray, banner);
        QFETCH(int, resource);
        Rig rig;
        QVERIFY(rig.start());
        rig.sim.module_name = module_name;
        rig.sim.firmware_version = "V0.99a";
        rig.sim.bootloader.banner = banner;
        const FirmwareImage image = FirmwareImage::built_in(resource);

        QCOMPARE(rig.update(1), Outcome::Succeeded);

        QCOMPARE(rig.sim.bootloader.header, image.header());
        QCOMPARE(rig.sim.bootloader.blocks.size(), 416);
        for (int k = 0; k < 416; ++k) QCOMPARE(rig.sim.bootloader.blocks[k], image.block(qint64(k) * 128));
        // Then the check: one bare identification, answered by the new firmware.
        QCOMPARE(rig.sim.received, QByteArray::fromHex("00aa100000") + image.bytes().left(17) +
                                       image.bytes().mid(32) + QByteArray::fromHex("00aa010000"));
        QCOMPARE(rig.sim.bootloader.updates, 1);
        QCOMPARE(rig.sim.firmware_version, QByteArray("V1.01a"));

        const QString shown_banner =
            QString::fromLatin1(banner.isEmpty() ? banner_text(module_name) : banner.mid(1));
        QCOMPARE(rig.transfer.log(), QStringLiteral("<133>\n") + shown_banner +
                                         QStringLiteral("\n<134>\n<135> 100 %\nThe module reports V1.01a, "
                                                        "the image's version\n<137>"));
        QCOMPARE(rig.transfer.reported().name, QString::fromLatin1(module_name));
        QCOMPARE(rig.link.last_command, QByteArray::fromHex("aa010000"));
        QCOMPARE(rig.transfer.blocks_sent(), qint64(416));
        // The percentage divides the offset by 532: 0 % before block 0, 64 % before block 266
        // (34,048 / 532), 100 % before the last block (53,120 / 532 = 99.8).
        QCOMPARE(rig.percentages.size(), 416);
        QCOMPARE(rig.percentages.first(), QStringLiteral("0"));
        QCOMPARE(rig.percentages[5], QStringLiteral("1"));  // 640 / 532 = 1.2
        QCOMPARE(rig.percentages[266], QStringLiteral("64"));
        QCOMPARE(rig.percentages.last(), QStringLiteral("100"));
        QCOMPARE(rig.last_sent, qint64(416));
        QCOMPARE(rig.last_total, qint64(416));
        QVERIFY(!rig.locked_at_progress.contains(false));
        QVERIFY(rig.released());
        QVERIFY(!rig.port.open_for_others());
    }

    // The real device vanishes during the update: reported once, never retried.
    void device_vanishes_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("fault_block");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("blocks_sent");
        QTest::addColumn<QString>("log");
        // Both leave the module in its bootloader: the log says how to bring it back.
        const QString recovery = QLatin1Char('\n') + FirmwareTransfer::recovery_text();
        QTest::newRow("unplugged after block 200")
            << Fault::HangUpAtBlock << 200 << Outcome::NotAcknowledged << 201
            << QStringLiteral(
                   "<133>\nQo-Ta-Kest Bootloader V1.10\r\n\n<134>\n<135> 48 %\n<136>\n%1: the device hung up "
                   "or is gone.") +
                   recovery;
        QTest::newRow("port fails while the banner is awaited")
            << Fault::HangUpBeforeBanner << -1 << Outcome::PortError << 0
            << QStringLiteral("<138> <139>") + recovery;
    }
    void device_vanishes() {
        QFETCH(Fault, fault);
        QFETCH(int, fault_block);
        QFETCH(Outcome, outcome);
        QFETCH(int, blocks_sent);
        QFETCH(QString, log);
        Rig rig;
        QVERIFY(rig.start());
        rig.sim.bootloader.fault = fault;
        rig.sim.bootloader.fault_block = fault_block;

        QCOMPARE(rig.update(1), outcome);

        QCOMPARE(rig.transfer.log(),
                 log.contains(QLatin1String("%1")) ? log.arg(rig.sim.device_path()) : log);
        QCOMPARE(rig.transfer.blocks_sent(), qint64(blocks_sent));
        QCOMPARE(rig.bootloader_requests(), 1);
        QVERIFY(rig.released());
        QVERIFY(rig.host.scripted.messages.isEmpty());
        QVERIFY(!rig.port.open_for_others());
    }

    // The right press: the chosen file is checked before anything is sent; one that is whole goes
    // as it is. A refused one sends no byte at all, not even the identification.
    void file_image_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("blocks_sent");
        QTest::addColumn<int>("blocks_taken");  // by the bootloader (full blocks only)
        const QByteArray built_in = FirmwareImage::built_in(102).bytes();
        QTest::newRow("53,280 bytes, length 00 00 D0 00") << built_in << Outcome::Succeeded << 416 << 416;
        QTest::newRow("length 200: two full blocks")
            << image_with_length("000000c8", 256) << Outcome::Succeeded << 2 << 2;
        QTest::newRow("last block short")
            << image_with_length("000000c8", 200) << Outcome::NotAcknowledged << 2 << 1;
        QTest::newRow("length 0") << image_with_length("00000000", 256) << Outcome::ImageRefused << 0 << 0;
        QTest::newRow("shorter than 32 + length")
            << image_with_length("0000d000", 300) << Outcome::ImageRefused << 0 << 0;
        QTest::newRow("huge length field")
            << image_with_length("ffffffff", 256) << Outcome::ImageRefused << 0 << 0;
        QTest::newRow("shorter than the header") << built_in.left(10) << Outcome::ImageRefused << 0 << 0;
        QTest::newRow("empty file") << QByteArray() << Outcome::ImageRefused << 0 << 0;
    }
    void file_image() {
        QFETCH(QByteArray, contents);
        QFETCH(Outcome, outcome);
        QFETCH(int, blocks_sent);
        QFETCH(int, blocks_taken);
        Rig rig;
        QVERIFY(rig.start());
        rig.host.scripted.file_answers << rig.file(contents);

        QCOMPARE(rig.update(2), outcome);

        QCOMPARE(rig.transfer.blocks_sent(), qint64(blocks_sent));
        QCOMPARE(rig.sim.bootloader.blocks.size(), blocks_taken);
        if (outcome == Outcome::ImageRefused) {
            QCOMPARE(rig.sim.received, QByteArray());
            QVERIFY(rig.transfer.log().contains(rig.transfer.refusal()));
            QVERIFY(!rig.transfer.bootloader_requested());
        } else {
            // What went out after the request: the header and blocks as far as the file holds them.
            QByteArray sent = contents.left(17);
            for (int k = 0; k < blocks_sent; ++k) sent += contents.mid(32 + 128 * k, 128);
            const QByteArray check =
                outcome == Outcome::Succeeded ? QByteArray::fromHex("00aa010000") : QByteArray();
            QCOMPARE(rig.sim.received, QByteArray::fromHex("00aa100000") + sent + check);
            QVERIFY(rig.transfer.log().endsWith(outcome == Outcome::Succeeded
                                                    ? QStringLiteral("\n<137>")
                                                    : QStringLiteral("\n<136>\n") +
                                                          FirmwareTransfer::recovery_text()));
        }
        QVERIFY(rig.released());
    }

    void file_that_cannot_be_read() {
        Rig rig;
        QVERIFY(rig.start());
        rig.host.scripted.file_answers << rig.dir.filePath(QStringLiteral("gone.bin"));
        QCOMPARE(rig.update(2), Outcome::ImageRefused);
        QCOMPARE(rig.sim.received, QByteArray());
        QVERIFY(rig.transfer.refusal().contains(QStringLiteral("cannot be read")));
        QVERIFY(rig.released());
    }

    // A module that fails its identification but whose bootloader answers is still updated, and the
    // transfer runs locked although the failed connection unlocked the controls.
    void identification_fails_bootloader_answers() {
        Rig rig;
        QVERIFY(rig.start());
        rig.sim.identify_reply = QByteArray("\x01?? no module here");
        // The new firmware identifies itself as it should.
        QObject::connect(&rig.sim, &SimModule::requestReceived, [&rig](const SimRequest& request) {
            if (request.code == 0x10) rig.sim.identify_reply.reset();
        });
        ModuleConnection connection(rig.link, QStringLiteral("V1.01a"));
        rig.connect = [&] {
            connection.rs232_port_open();
            return connection.identified;
        };

        QCOMPARE(rig.update(1), Outcome::Succeeded);

        QCOMPARE(rig.sim.requests.size(), 3);
        QCOMPARE(int(rig.sim.requests[0].code), 0x01);
        QCOMPARE(int(rig.sim.requests[1].code), 0x10);
        QCOMPARE(int(rig.sim.requests[2].code), 0x01);  // the check after the last block
        QCOMPARE(rig.sim.bootloader.blocks.size(), 416);
        QVERIFY(!rig.locked_at_progress.isEmpty());
        QVERIFY(!rig.locked_at_progress.contains(false));
        QVERIFY(rig.host.status().isEmpty());
        QVERIFY(rig.released());
    }

    // What the window hears: the version the connection step identified, then one end with the
    // outcome and what the module reported after the last block (the module's version before and
    // after the update). A step that identified nothing is not reported.
    void reports_the_module_before_and_after_data() {
        QTest::addColumn<QByteArray>("identify_reply");  // empty: the simulated module's own
        QTest::addColumn<QStringList>("identified");
        QTest::newRow("the module identifies itself")
            << QByteArray() << QStringList{QStringLiteral("V0.99a")};
        QTest::newRow("no module answers the identification")
            << QByteArray("\x01?? no module here") << QStringList();
    }
    void reports_the_module_before_and_after() {
        QFETCH(QByteArray, identify_reply);
        QFETCH(QStringList, identified);
        Rig rig;
        QVERIFY(rig.start());
        rig.sim.firmware_version = "V0.99a";
        if (!identify_reply.isEmpty()) rig.sim.identify_reply = identify_reply;
        // The new firmware identifies itself as it should.
        QObject::connect(&rig.sim, &SimModule::requestReceived, [&rig](const SimRequest& request) {
            if (request.code == 0x10) rig.sim.identify_reply.reset();
        });
        ModuleConnection connection(rig.link, QStringLiteral("V1.01a"));
        connection.firmware_page_active = [] { return true; };  // the update's own page: no question
        rig.connect = [&] {
            connection.rs232_port_open();
            return connection.identified;
        };
        QSignalSpy versions(&rig.transfer, &FirmwareTransfer::moduleIdentified);
        QSignalSpy ends(&rig.transfer, &FirmwareTransfer::finished);

        QCOMPARE(rig.update(1), Outcome::Succeeded);

        QStringList heard;
        for (const QList<QVariant>& args : versions) heard << args[0].toString();
        QCOMPARE(heard, identified);
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends[0][0].value<Outcome>(), Outcome::Succeeded);
        const IdentifyReply after = ends[0][1].value<IdentifyReply>();
        QVERIFY(after.found);
        QCOMPARE(after.version, QStringLiteral("V1.01a"));
        QCOMPARE(after.name, QStringLiteral("Qo-Ta-Kest"));
        QVERIFY(rig.host.scripted.messages.isEmpty());
        QVERIFY(rig.released());
    }

    void port_cannot_be_opened() {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(ini_write(rig.ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_1"),
                          rig.dir.filePath(QStringLiteral("no-such-device"))));
        QCOMPARE(rig.update(1), Outcome::PortNotOpen);
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        QCOMPARE(rig.host.scripted.messages[0].text, QStringLiteral("<107>"));
        QCOMPARE(rig.host.scripted.messages[0].title, QStringLiteral("<108>"));
        QCOMPARE(rig.host.scripted.messages[0].icon, MsgIcon::Error);
        QCOMPARE(int(rig.link.port_number), 0);
        QVERIFY(rig.link.link_failed);
        QVERIFY(rig.released());
    }

    void no_port() {
        Rig rig;
        QVERIFY(rig.start());
        rig.link.port_number = 0;
        bool connection_tried = false;
        rig.connect = [&] {
            connection_tried = true;
            return IdentifyReply{};
        };
        QCOMPARE(rig.update(1), Outcome::NoPort);
        QVERIFY(connection_tried);
        QVERIFY(rig.sim.received.isEmpty());
        QVERIFY(rig.released());
    }
};

QTEST_GUILESS_MAIN(TestFirmwareTransfer)
#include "test_firmware_transfer.moc"
