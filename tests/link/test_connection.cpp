// Opening a connection: identification, version check and port search, against simulated modules
// on pseudo-terminals through the real QSerialPort on a link thread where the real device matters
// (a successful open and search, stale input, ports that cannot be opened, one device under several
// names); what the connection makes of the module's answers (version checks, no identification, a
// search that finds nothing) with the same module on the in-memory port in virtual time. The
// timing and failure tables of identification and search run on the in-memory port too
// (test_link_double).
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "link/module_connection.h"
#include "link/port_double.h"
#include "tests/link/sim_rig.h"

namespace {
const QByteArray kIdent = QByteArray(1, '\x01') + "Qo-Ta-Kest V1.01a";
const QString kNotFound = QStringLiteral("<98>\n<99>\n<100>");

// How the system names this process as the holder of a device.
QString this_process() {
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (!comm.open(QIODevice::ReadOnly)) return QString();
    return QStringLiteral("%1, process %2")
        .arg(QString::fromLocal8Bit(comm.readAll().trimmed()))
        .arg(QCoreApplication::applicationPid());
}

QString identified(const QString& name, const QString& version, int port) {
    return QStringLiteral("<95> %1 (%2)<96>%3<97>").arg(name, version).arg(port);
}

// The rig on the in-memory port in the port's virtual time: the module served on the double, the
// link's waits on this thread (the module answers inside them). For the cases that need no real
// device: what the connection makes of the module's answers, and its time limits.
struct DoubleSimRig {
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    PortDouble port;
    SimModule sim;
    TestHost host;
    SerialLink link{port, host};

    template <typename F>
    auto on_link(F&& work) {
        return work();
    }
    bool start(int port_number = 1) {
        if (!dir.isValid()) return false;
        port.devices.clear();  // the module's port is the only one with a device
        sim.serve(port, port_number);
        port.setCommPort(port_number);
        link.port_number = quint8(port_number);
        return true;
    }
};

// The rig plus a ModuleConnection expecting V1.01a, with the update hooks recorded.
template <typename Rig>
struct ConnectionRigOn : Rig {
    ModuleConnection connection{this->link, QStringLiteral("V1.01a")};
    bool firmware_page = false;
    int updates = 0;
    bool port_open_during_update = true;
    ConnectionRigOn() {
        connection.firmware_page_active = [this] { return firmware_page; };
        connection.run_firmware_update = [this] {
            ++updates;
            port_open_during_update = this->port.PortOpen();
        };
    }
    // Ports 1..32 all point at paths that do not exist, so no real device is ever touched.
    void no_real_ports() {
        for (int n = 1; n <= 32; ++n)
            ini_write(this->ini, "RS232", QStringLiteral("DEVICE_%1").arg(n),
                      this->dir.filePath(QStringLiteral("none%1").arg(n)));
    }
};
// On a pseudo-terminal through the real serial port.
using ConnectionRig = ConnectionRigOn<SimRig>;
// On the port double.
using DoubleConnectionRig = ConnectionRigOn<DoubleSimRig>;
}  // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void parse_identify_reply_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::newRow("echo, name, blank, version (18)") << kIdent << true << "Qo-Ta-Kest"
                                                         << "V1.01a";
        QTest::newRow("Ri variant") << QByteArray("\x01Qo-Ri-Kest V1.02b") << true << "Qo-Ri-Kest"
                                    << "V1.02b";
        QTest::newRow("without echo") << QByteArray("Qo-Ta-Kest V1.01a") << true << "Qo-Ta-Kest"
                                      << "V1.01a";
        QTest::newRow("discarded bytes before")
            << QByteArray("\x00\xFFxx\x01Qo-Ri-Kest V2.00c", 22) << true << "Qo-Ri-Kest"
            << "V2.00c";
        QTest::newRow("trailing bytes") << kIdent + "\r\n\xFF" << true << "Qo-Ta-Kest"
                                        << "V1.01a";
        QTest::newRow("4 characters before marker") << QByteArray("a-Ta-Kest V1.01a") << true << ""
                                                    << "V1.01a";
        QTest::newRow("marker at the start") << QByteArray("-Kest V1.01a") << true << ""
                                             << "V1.01a";
        QTest::newRow("no V") << QByteArray("\x01Qo-Ta-Kest 1.01a") << true << "Qo-Ta-Kest"
                              << "";
        QTest::newRow("lowercase v only") << QByteArray("\x01Qo-Ta-Kest v1.01a") << true << "Qo-Ta-Kest"
                                          << "";
        QTest::newRow("first V wins, even before the name")
            << QByteArray("V\x01Qo-Ta-Kest V1.01a") << true << "Qo-Ta-Kest"
            << "V\x01Qo-T";
        QTest::newRow("short version") << QByteArray("\x01Qo-Ta-Kest V1.0") << true << "Qo-Ta-Kest"
                                       << "V1.0";
        QTest::newRow("first marker names the module")
            << QByteArray("\x01Qo-Ri-Kest Qo-Ta-Kest V1.01a") << true << "Qo-Ri-Kest"
            << "V1.01a";
        QTest::newRow("marker without blank") << QByteArray("\x01Qo-Ta-KestV1.01a") << false << ""
                                              << "";
        QTest::newRow("marker case differs") << QByteArray("\x01Qo-Ta-KEST V1.01a") << false << ""
                                             << "";
        QTest::newRow("empty") << QByteArray() << false << ""
                               << "";
        QTest::newRow("timeout") << kTimeoutReply << false << ""
                                 << "";
    }
    void parse_identify_reply() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, found);
        QFETCH(QString, name);
        QFETCH(QString, version);
        const IdentifyReply parsed = ::parse_identify_reply(reply);
        QCOMPARE(parsed.found, found);
        QCOMPARE(parsed.name, name);
        QCOMPARE(parsed.version, version);
    }

    // A module with the program's version: the status line names it for 1 s, then is cleared;
    // the port stays open for the caller.
    void open_success() {
        ConnectionRig rig;
        QVERIFY(rig.start(4));
        rig.host.locked = true;  // rs232_port_open neither locks nor unlocks on success
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QVERIFY(clock.elapsed() >= 1000);
        QVERIFY(rig.port.PortOpen());
        QCOMPARE(rig.port.CommPort(), 4);
        QVERIFY(!rig.link.link_failed);
        QCOMPARE(rig.link.port_number, quint8(4));
        QCOMPARE(rig.link.last_command, QByteArray("\xAA\x01\x00\x00", 4));
        QCOMPARE(rig.link.last_reply, kIdent);
        QCOMPARE(rig.host.status_history, QStringList({identified("Qo-Ta-Kest", "V1.01a", 4), QString()}));
        QVERIFY(rig.host.scripted.messages.isEmpty());
        QVERIFY(rig.host.locked);
        QCOMPARE(rig.host.lock_count, 0);
        QCOMPARE(rig.sim.requests.size(), 1);
        // The open port is usable right away.
        rig.on_link([&] { return rig.link.command_send(0x01, 0, 0); });
        QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(18, 1.0); }), kIdent);
    }

    // Bytes that arrive between the open and the request are discarded, not taken for the reply.
    void open_discards_stale_input() {
        ConnectionRig rig;
        QVERIFY(rig.start());
        const QByteArray stale = "\x01Qo-Ri-Kest V9.99z stale";
        QTimer::singleShot(40, &rig.sim, [&] { rig.sim.send(stale); });  // inside the 0.1 s wait
        QVERIFY(rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QCOMPARE(rig.link.last_reply, kIdent);
        QCOMPARE(rig.host.status_history.value(0), identified("Qo-Ta-Kest", "V1.01a", 1));
    }

    void version_mismatch_data() {
        QTest::addColumn<bool>("firmware_page");
        QTest::addColumn<int>("answer");  // MsgResult
        QTest::addColumn<QByteArray>("module_version");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("open_after");
        QTest::addColumn<int>("updates");
        QTest::newRow("No") << false << int(MsgResult::No) << QByteArray("V1.00a") << false << true << false
                            << 0;
        QTest::newRow("Yes") << false << int(MsgResult::Yes) << QByteArray("V1.00a") << true << true << false
                             << 1;
        QTest::newRow("letter case differs")
            << false << int(MsgResult::No) << QByteArray("V1.01A") << false << true << false << 0;
        QTest::newRow("firmware page showing")
            << true << int(MsgResult::No) << QByteArray("V1.00a") << true << false << true << 0;
    }
    void version_mismatch() {
        QFETCH(bool, firmware_page);
        QFETCH(int, answer);
        QFETCH(QByteArray, module_version);
        QFETCH(bool, result);
        QFETCH(bool, asked);
        QFETCH(bool, open_after);
        QFETCH(int, updates);
        DoubleConnectionRig rig;
        rig.sim.firmware_version = module_version;
        QVERIFY(rig.start(2));
        rig.firmware_page = firmware_page;
        rig.host.scripted.answers << MsgResult(answer);
        rig.host.locked = true;
        QCOMPARE(rig.on_link([&] { return rig.connection.rs232_port_open(); }), result);
        QCOMPARE(rig.port.PortOpen(), open_after);
        QCOMPARE(rig.updates, updates);
        if (updates) QVERIFY(!rig.port_open_during_update);
        QCOMPARE(rig.link.link_failed, !result);
        QCOMPARE(rig.link.port_number, quint8(2));
        const QString shown = identified("Qo-Ta-Kest", QString::fromLatin1(module_version), 2);
        QCOMPARE(rig.host.status_history.value(0), shown);
        if (!asked) {
            QVERIFY(rig.host.scripted.messages.isEmpty());
        } else {
            QCOMPARE(rig.host.scripted.messages.size(), 1);
            const ScriptedDialogs::Message& m = rig.host.scripted.messages[0];
            // Both versions named; Enter and Escape answer No.
            QCOMPARE(m.text, QStringLiteral("<146>\r\n\r\nModule: %1 – program: %2\r\n\r\n<147>")
                                 .arg(QString::fromLatin1(module_version), QStringLiteral("V1.01a")));
            QCOMPARE(m.title, QString());
            QCOMPARE(m.icon, MsgIcon::Question);
            QCOMPARE(m.buttons, MsgButtons::YesNoDefaultNo);
        }
        // No ends with text 146 and the controls unlocked; success clears the status line.
        QCOMPARE(rig.host.status_text, result ? QString() : QStringLiteral("<146>"));
        if (!result) QVERIFY(!rig.host.locked);
    }

    // With placeholder images nothing can be offered: an information box names both versions and
    // the right press; no update runs, the connection fails as after "No".
    void version_mismatch_without_firmware() {
        DoubleConnectionRig rig;
        rig.sim.firmware_version = "V1.00a";
        QVERIFY(rig.start(2));
        rig.connection.built_in_update_possible = false;
        QVERIFY(!rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QVERIFY(!rig.port.PortOpen());
        QCOMPARE(rig.updates, 0);
        QVERIFY(rig.link.link_failed);
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        const ScriptedDialogs::Message& m = rig.host.scripted.messages[0];
        QVERIFY(m.text.contains(QStringLiteral("V1.00a")));
        QVERIFY(m.text.contains(QStringLiteral("V1.01a")));
        QVERIFY(m.text.endsWith(ModuleConnection::no_firmware_text()));
        QCOMPARE(m.icon, MsgIcon::Information);
        QCOMPARE(m.buttons, MsgButtons::Ok);
        QCOMPARE(rig.host.status_text, QStringLiteral("<146>"));
        QVERIFY(!rig.host.locked);
    }

    // The selected port cannot be opened: message 107 titled 108, port number back to 0.
    void port_cannot_be_opened_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("hint");  // what follows text 107; %1 the device, %2 the holder
        QTest::newRow("no such device") << 0 << "\r\n\r\n%1: no such device.";
        QTest::newRow("device in use") << 1 << "\r\n\r\n%1 is in use by another program (%2).";
        // A device nobody but its owner may use: joining its group would not help, no advice.
        QTest::newRow("access denied, owner only") << 2 << "\r\n\r\n%1: permission denied.";
    }
    void port_cannot_be_opened() {
        QFETCH(int, how);
        QFETCH(QString, hint);
        ConnectionRig rig;
        QVERIFY(rig.start(7));
        QtSerialPort other;
        if (how == 0) {
            ini_write(rig.ini, "RS232", "DEVICE_7", rig.dir.filePath("gone"));
        } else if (how == 2) {
            if (geteuid() == 0) QSKIP("root opens any device");
            const QString locked = rig.dir.filePath("ttyLOCKED");
            QFile file(locked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
            ini_write(rig.ini, "RS232", "DEVICE_7", locked);
        } else {
            other.set_settings_file(rig.ini);
            other.setCommPort(7);
            other.setPortOpen(true);
            QVERIFY(other.PortOpen());
        }
        rig.host.locked = true;
        QVERIFY(!rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        const ScriptedDialogs::Message& m = rig.host.scripted.messages[0];
        QCOMPARE(m.text, QStringLiteral("<107>") + hint.arg(rig.port.device_for_port(7), this_process()));
        QCOMPARE(m.title, QStringLiteral("<108>"));
        QCOMPARE(m.icon, MsgIcon::Error);
        QCOMPARE(m.buttons, MsgButtons::Ok);
        QCOMPARE(rig.link.port_number, quint8(0));
        QVERIFY(rig.link.link_failed);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.host.locked);
        QVERIFY(rig.sim.requests.isEmpty());
    }

    // One device, one owner, whatever its name: a device held through one name is refused through
    // every other (a symbolic link, a /dev/serial/by-id-style name, the device's own path), also
    // for root, and the refusal names the holder. Once the holder lets go, the alias opens.
    void aliases_are_one_device_data() {
        QTest::addColumn<QString>("held_as");  // "target", "link", "by-id"
        QTest::addColumn<QString>("opened_as");
        QTest::newRow("target held, link refused") << "target"
                                                   << "link";
        QTest::newRow("link held, target refused") << "link"
                                                   << "target";
        QTest::newRow("by-id name held, target refused") << "by-id"
                                                         << "target";
        QTest::newRow("target held, by-id name refused") << "target"
                                                         << "by-id";
        QTest::newRow("link held, by-id name refused") << "link"
                                                       << "by-id";
        QTest::newRow("same name twice") << "link"
                                         << "link";
    }
    void aliases_are_one_device() {
        QFETCH(QString, held_as);
        QFETCH(QString, opened_as);
        ConnectionRig rig;
        QVERIFY(rig.start(2));
        const QString target = rig.sim.device_path();
        const QString link = rig.dir.filePath(QStringLiteral("ttyQOKEST"));
        QVERIFY(QDir().mkpath(rig.dir.filePath(QStringLiteral("serial/by-id"))));
        const QString by_id =
            rig.dir.filePath(QStringLiteral("serial/by-id/usb-Qo-Kest_Module_A12345-if00-port0"));
        QVERIFY(QFile::link(target, link));
        QVERIFY(QFile::link(QStringLiteral("../../ttyQOKEST"), by_id));  // relative, as udev makes them
        const auto name = [&](const QString& as) {
            return as == QLatin1String("target") ? target : as == QLatin1String("link") ? link : by_id;
        };
        ini_write(rig.ini, "RS232", "DEVICE_2", name(opened_as));
        ini_write(rig.ini, "RS232", "DEVICE_9", name(held_as));
        QtSerialPort holder;
        holder.set_settings_file(rig.ini);
        holder.setCommPort(9);
        holder.setPortOpen(true);
        QVERIFY(holder.PortOpen());

        QVERIFY(!rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QCOMPARE(rig.port.open_failure(), SerialPort::OpenFailure::InUse);
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        QCOMPARE(rig.host.scripted.messages[0].text,
                 QStringLiteral("<107>\r\n\r\n%1 is in use by another program (%2).")
                     .arg(name(opened_as), this_process()));
        QVERIFY(rig.sim.requests.isEmpty());

        // The holder lets go: the same name opens and the module answers there.
        holder.setPortOpen(false);
        rig.link.port_number = 2;
        QVERIFY(rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QVERIFY(rig.port.PortOpen());
        QCOMPARE(rig.sim.requests.size(), 1);
    }

    // The port opens but no module of the family answers within 0.1 s: three status lines, the
    // port number is kept, so the next attempt tries the same port without searching.
    void no_identification_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("line");  // the fourth line; %1 the settings file, %2 the device
        const QString slow = QStringLiteral(
            "%1 bytes but no complete reply: the link may be slow — raise [RS232] REPLY_LIMIT_MS in %2 (or "
            "--reply-limit)");
        QTest::newRow("silent") << 0 << "nothing arrived";
        QTest::newRow("garbage") << 1 << slow.arg(12).arg(QStringLiteral("%1"));
        QTest::newRow("marker without blank") << 2 << slow.arg(17).arg(QStringLiteral("%1"));
        QTest::newRow("hangs up before replying") << 3 << "%2: the device hung up or is gone.";
    }
    void no_identification() {
        QFETCH(int, fault);
        QFETCH(QString, line);
        DoubleConnectionRig rig;
        QVERIFY(rig.start(3));
        rig.connection.reply_limit_advice_file = rig.ini;
        switch (fault) {
            case 0:
                rig.sim.silent = true;
                break;
            case 1:
                rig.sim.identify_reply = QByteArray("\xFF\x00\x13garbage\r\n", 12);
                break;
            case 2:
                rig.sim.identify_reply = QByteArray("\x01Qo-Ta-KestV1.01a");
                break;
            case 3:
                rig.sim.hang_up_after_bytes = 0;
                break;
        }
        rig.host.locked = true;
        const qint64 began_ns = rig.port.now_ns();
        QVERIFY(!rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        const qint64 taken_ms = (rig.port.now_ns() - began_ns) / SerialPort::kNsPerMs;
        if (line.contains(QLatin1String("%1"))) line = line.arg(rig.ini);
        if (line.contains(QLatin1String("%2"))) line = line.arg(rig.port.device_for_port(3));
        QCOMPARE(rig.host.status_text, kNotFound + QLatin1Char('\n') + line);
        // A hang-up is seen at once; the others wait out the reply limit.
        if (fault == 3) QVERIFY2(taken_ms < 450, qPrintable(QString::number(taken_ms)));
        QVERIFY(rig.host.scripted.messages.isEmpty());
        QCOMPARE(rig.link.port_number, quint8(3));
        QVERIFY(rig.link.link_failed);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.host.locked);
        if (fault == 3) return;
        // The next attempt goes to port 3 again, without a search.
        rig.sim.silent = false;
        rig.sim.identify_reply.reset();
        rig.host.status_history.clear();
        QVERIFY(rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QVERIFY(!rig.link.link_failed);
        for (const QString& s : rig.host.status_history) QVERIFY(!s.startsWith(QStringLiteral("<94>")));
        QCOMPARE(rig.host.lock_count, 0);
    }

    // No port chosen: the search tries 32 down to 1 and stops at the module on port 5. Ports 6 and
    // 7 open but hold no module; the others do not exist. rs232_port_open then opens port 5 again.
    void search_finds_module_on_port_5() {
        ConnectionRig rig;
        QVERIFY(rig.start(5));
        rig.no_real_ports();
        ini_write(rig.ini, "RS232", "DEVICE_5", rig.sim.device_path());
        std::unique_ptr<SimModule> empty[2];
        for (int i = 0; i < 2; ++i) {
            empty[i] = std::make_unique<SimModule>();
            empty[i]->silent = true;
            QVERIFY(empty[i]->start());
            ini_write(rig.ini, "RS232", QStringLiteral("DEVICE_%1").arg(6 + i), empty[i]->device_path());
        }
        rig.link.port_number = 0;
        QVERIFY(rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QCOMPARE(rig.link.port_number, quint8(5));
        QVERIFY(rig.port.PortOpen());
        QCOMPARE(rig.port.CommPort(), 5);
        QVERIFY(!rig.link.link_failed);
        // Each empty port was asked once; the module twice (search, then the open).
        QCOMPARE(empty[0]->requests.size(), 1);
        QCOMPARE(empty[1]->requests.size(), 1);
        QCOMPARE(rig.sim.requests.size(), 2);
        const QStringList& h = rig.host.status_history;
        QCOMPARE(h.value(0), QStringLiteral("<94>"));
        QCOMPARE(h.value(1), QStringLiteral("<94> (Port 32)"));
        QVERIFY(h.contains(QStringLiteral("<94> (Port 6)")));
        const qsizetype at5 = h.indexOf(QStringLiteral("<94> (Port 5)"));
        QVERIFY(at5 > 0);
        QVERIFY(!h.contains(QStringLiteral("<94> (Port 4)")));
        QCOMPARE(h.value(at5 + 1), identified("Qo-Ta-Kest", "V1.01a", 5));
        QCOMPARE(h.last(), QString());
        QCOMPARE(rig.host.lock_count, 1);
        QVERIFY(!rig.host.locked);
        QVERIFY(!rig.host.busy);
    }

    // The search finds nothing: three status lines, port number 0, the controls unlocked.
    void search_finds_nothing() {
        DoubleConnectionRig rig;
        QVERIFY(rig.start(2));
        rig.no_real_ports();
        rig.sim.silent = true;
        ini_write(rig.ini, "RS232", "DEVICE_2", rig.sim.device_path());
        rig.link.port_number = 0;
        QVERIFY(!rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QCOMPARE(rig.host.status_text, kNotFound);
        QCOMPARE(rig.link.port_number, quint8(0));
        QVERIFY(rig.link.link_failed);
        QVERIFY(!rig.port.PortOpen());
        QCOMPARE(rig.host.lock_count, 1);
        QVERIFY(!rig.host.locked);
        QVERIFY(!rig.host.busy);
        QCOMPARE(rig.sim.requests.size(), 1);
        QVERIFY(rig.host.scripted.messages.isEmpty());
    }

    // The search does not check versions; the open that follows does.
    void search_then_version_mismatch() {
        DoubleConnectionRig rig;
        rig.sim.firmware_version = "V0.99a";
        QVERIFY(rig.start(1));
        rig.no_real_ports();
        ini_write(rig.ini, "RS232", "DEVICE_1", rig.sim.device_path());
        rig.link.port_number = 0;
        rig.host.scripted.answers << MsgResult::No;
        QVERIFY(!rig.on_link([&] { return rig.connection.rs232_port_open(); }));
        QCOMPARE(rig.link.port_number, quint8(1));
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        QCOMPARE(rig.host.status_text, QStringLiteral("<146>"));
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.host.locked);
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
