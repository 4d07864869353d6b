// The in-memory port and the link's timing and failure tables on it, in virtual time: a time limit
// of seconds costs no wall time, and every case ends at the same virtual instant on any machine.
#include <QtTest>
#include <atomic>

#include "common/scripted_host.h"
#include "link/module_connection.h"
#include "link/port_double.h"
#include "link/serial_link.h"
#include "tests/link/double_module.h"

using Step = DoubleModule::Step;
using Fault = DoubleModule::Fault;
Q_DECLARE_METATYPE(DoubleModule::Step)
Q_DECLARE_METATYPE(DoubleModule::Fault)
Q_DECLARE_METATYPE(SerialPort::OpenFailure)
Q_DECLARE_METATYPE(ReceiveEnd)

namespace {
constexpr qint64 kMs = SerialPort::kNsPerMs;
const QByteArray kIdent = QByteArray(1, '\x01') + "Qo-Ta-Kest V1.01a";
const QString kNotFound = QStringLiteral("<98>\n<99>\n<100>");

QString identified(int port) {
    return QStringLiteral("<95> Qo-Ta-Kest (V1.01a)<96>%1<97>").arg(port);
}

QByteArray every_byte_value() {
    QByteArray bytes(256, '\0');
    for (int i = 0; i < 256; ++i) bytes[i] = char(i);
    return bytes;
}

struct Rig {
    PortDouble port;
    TestHost host;
    SerialLink link{port, host};
    std::atomic_bool cancel{false};
    Rig() { port.set_cancel_flag(&cancel); }
    void open(int n = 1) {
        port.devices.insert(n);
        port.setCommPort(n);
        port.setPortOpen(true);
    }
};

struct ConnectionRig : Rig {
    DoubleModule module{port};
    ModuleConnection connection{link, QStringLiteral("V1.01a")};
    ConnectionRig() {
        link.port_number = 1;
        connection.firmware_page_active = [] { return false; };
    }
};
}  // namespace

class TestLinkDouble : public QObject {
    Q_OBJECT
private slots:
    // ---- the double itself ----------------------------------------------------------------------

    // A wait jumps to its deadline or to the next byte at once; bytes paced at 115200 baud arrive
    // one every 86.8 µs.
    void virtual_clock_and_pacing() {
        Rig rig;
        rig.open();
        QCOMPARE(rig.port.wait_for_input(5000 * kMs), SerialPort::Wait::Deadline);
        QCOMPARE(rig.port.now_ns(), 5000 * kMs);
        rig.port.ns_per_byte = PortDouble::kNsPerByteAt115200;
        rig.port.deliver(every_byte_value(), 10 * kMs);
        QCOMPARE(rig.port.wait_for_input(6000 * kMs), SerialPort::Wait::Data);
        QCOMPARE(rig.port.now_ns(), 5010 * kMs + PortDouble::kNsPerByteAt115200);
        QCOMPARE(rig.port.InBufferCount(), 1);
        QCOMPARE(rig.port.pause_until(5010 * kMs + 256 * PortDouble::kNsPerByteAt115200),
                 SerialPort::Wait::Deadline);
        QCOMPARE(rig.port.Input(), every_byte_value());
        // 256 bytes take 22.2 ms on the wire.
        QCOMPARE(rig.port.now_ns() - 5010 * kMs, 22222336);
    }

    void refused_open_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<SerialPort::OpenFailure>("refusal");
        QTest::addColumn<SerialPort::OpenFailure>("failure");
        QTest::newRow("no device") << false << SerialPort::OpenFailure::None
                                   << SerialPort::OpenFailure::NoDevice;
        QTest::newRow("in use") << true << SerialPort::OpenFailure::InUse << SerialPort::OpenFailure::InUse;
        QTest::newRow("access denied")
            << true << SerialPort::OpenFailure::AccessDenied << SerialPort::OpenFailure::AccessDenied;
    }
    void refused_open() {
        QFETCH(bool, exists);
        QFETCH(SerialPort::OpenFailure, refusal);
        QFETCH(SerialPort::OpenFailure, failure);
        Rig rig;
        if (!exists) rig.port.devices.clear();
        rig.port.refuse_open = refusal;
        rig.port.setPortOpen(true);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.port.open_for_others());
        QCOMPARE(rig.port.open_failure(), failure);
        rig.link.command_send(0x01, 0, 0);  // goes nowhere
        QVERIFY(rig.port.writes.isEmpty());
        QCOMPARE(rig.link.rs232_in(1, 0.3), kTimeoutReply);
        QCOMPARE(rig.port.now_ns(), 300 * kMs + 1);
    }

    // A stalled write blocks the link for its time; a device that vanishes meanwhile takes nothing.
    void stalled_write_data() {
        QTest::addColumn<qint64>("vanish_at_ms");
        QTest::addColumn<bool>("written");
        QTest::newRow("stalls, then goes out") << qint64(-1) << true;
        QTest::newRow("vanishes while stalled") << qint64(1000) << false;
    }
    void stalled_write() {
        QFETCH(qint64, vanish_at_ms);
        QFETCH(bool, written);
        Rig rig;
        rig.open();
        rig.port.write_stall_ns = 3000 * kMs;
        if (vanish_at_ms >= 0) rig.port.vanish_at(vanish_at_ms * kMs);
        rig.link.command_send(0x01, 0, 0);
        QCOMPARE(rig.port.now_ns(), 3000 * kMs);
        QCOMPARE(rig.port.writes.size(), written ? 1 : 0);
        QCOMPARE(rig.port.PortOpen(), written);
        QCOMPARE(rig.port.device_failed(), !written);
    }

    // ---- rs232_in -------------------------------------------------------------------------------

    // The module sends `reply` `delay_ms` after the request (paced at 115200 baud or all at once);
    // rs232_in(menge, max_time) returns `expected` at virtual `end_ns` after it began.
    void rs232_in_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("delay_ns");
        QTest::addColumn<bool>("paced");
        QTest::addColumn<int>("menge");
        QTest::addColumn<double>("max_time");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<qint64>("end_ns");
        QTest::addColumn<ReceiveEnd>("end");
        QTest::addColumn<int>("arrived");
        const QByteArray all = every_byte_value();
        const qint64 byte = PortDouble::kNsPerByteAt115200;
        QTest::newRow("one wanted, all waiting returned")
            << kIdent << 0ll << false << 1 << 1.0 << kIdent << 0ll << ReceiveEnd::Complete << 18;
        QTest::newRow("exact count while arriving") << kIdent << qint64(kMs) << true << 18 << 0.5 << kIdent
                                                    << kMs + 18 * byte << ReceiveEnd::Complete << 18;
        QTest::newRow("256 paced") << all << qint64(kMs) << true << 256 << 2.0 << all << kMs + 256 * byte
                                   << ReceiveEnd::Complete << 256;
        QTest::newRow("more than wanted, count reached at the first byte")
            << kIdent << qint64(kMs) << true << 1 << 1.0 << kIdent.left(1) << kMs + byte
            << ReceiveEnd::Complete << 1;
        QTest::newRow("only 22 of 256") << all.left(22) << qint64(kMs) << true << 256 << 2.0 << kTimeoutReply
                                        << 2000 * kMs + 1 << ReceiveEnd::TimedOut << 22;
        QTest::newRow("silence") << QByteArray() << 0ll << false << 18 << 0.5 << kTimeoutReply
                                 << 500 * kMs + 1 << ReceiveEnd::TimedOut << 0;
        QTest::newRow("5 s silence costs no wall time")
            << QByteArray() << 0ll << false << 1 << 5.0 << kTimeoutReply << 5000 * kMs + 1
            << ReceiveEnd::TimedOut << 0;
        QTest::newRow("zero wanted") << QByteArray() << 0ll << false << 0 << 0.5 << QByteArray() << 0ll
                                     << ReceiveEnd::Complete << 0;
        // The count is checked before the time in every pass: bytes that complete the count in
        // the pass where the limit has passed are dropped.
        QTest::newRow("complete exactly at the limit")
            << QByteArray("12345") << 300 * kMs << false << 5 << 0.3 << QByteArray("12345") << 300 * kMs
            << ReceiveEnd::Complete << 5;
        QTest::newRow("complete just past the limit")
            << QByteArray("12345") << 300 * kMs + 1 << false << 5 << 0.3 << kTimeoutReply << 300 * kMs + 1
            << ReceiveEnd::TimedOut << 5;
    }
    void rs232_in() {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, delay_ns);
        QFETCH(bool, paced);
        QFETCH(int, menge);
        QFETCH(double, max_time);
        QFETCH(QByteArray, expected);
        QFETCH(qint64, end_ns);
        QFETCH(ReceiveEnd, end);
        QFETCH(int, arrived);
        {
            Rig rig;
            rig.open();
            if (paced) rig.port.ns_per_byte = PortDouble::kNsPerByteAt115200;
            rig.port.deliver(reply, delay_ns);
            QCOMPARE(rig.link.rs232_in(qint16(menge), max_time), expected);
            QCOMPARE(rig.port.now_ns(), end_ns);
            QVERIFY(rig.port.PortOpen());
            QCOMPARE(rig.link.last_reply, expected);
        }
        // The typed receive: the same wait, with every byte that arrived and how it ended.
        Rig rig;
        rig.open();
        if (paced) rig.port.ns_per_byte = PortDouble::kNsPerByteAt115200;
        rig.port.deliver(reply, delay_ns);
        const Received got = rig.link.receive(qint16(menge), max_time);
        QCOMPARE(got.end, end);
        QCOMPARE(got.bytes.size(), arrived);
        QCOMPARE(got.bytes, reply.left(arrived));
        QCOMPARE(got.reply(), expected);
        QCOMPARE(rig.port.now_ns(), end_ns);
    }

    // The device vanishes while a reply is on its way: the wait ends the moment it goes (a pulled
    // cable is told at once, not after the limit), the port is closed and the link goes on
    // working on it.
    void device_vanishes_data() {
        QTest::addColumn<int>("before_byte");
        QTest::newRow("after 100 of 256 reply bytes") << 100;
        QTest::newRow("before any reply byte") << 0;
    }
    void device_vanishes() {
        QFETCH(int, before_byte);
        Rig rig;
        rig.open();
        rig.port.ns_per_byte = PortDouble::kNsPerByteAt115200;
        rig.port.deliver(every_byte_value(), kMs);
        rig.port.vanish_at(kMs + before_byte * PortDouble::kNsPerByteAt115200 + 1);
        const Received got = rig.link.receive(256, 1.0);
        QCOMPARE(got.end, ReceiveEnd::PortFailed);
        QCOMPARE(got.bytes.size(), before_byte);
        QCOMPARE(got.reply(), kTimeoutReply);
        QCOMPARE(rig.link.last_reply, kTimeoutReply);
        // Seen the moment it happens, not at the limit.
        QCOMPARE(rig.port.now_ns(), kMs + before_byte * PortDouble::kNsPerByteAt115200 + 1);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(rig.port.device_failed());
        QVERIFY(rig.link.device_gone());
        rig.link.command_send(0x01, 0, 0);
        QCOMPARE(rig.link.rs232_in(1, 0.2), kTimeoutReply);
        rig.link.rs232_port_close();
        QVERIFY(!rig.port.PortOpen());
    }

    // A cancel (the window closing) ends a wait at once, with the timeout text; cancelled() tells
    // it apart. A step that must run to its end does not see the cancel.
    void cancel_ends_the_wait() {
        Rig rig;
        rig.open();
        rig.port.at(50 * kMs, [&] { rig.cancel = true; });
        const Received got = rig.link.receive(18, 30.0);
        QCOMPARE(got.end, ReceiveEnd::Cancelled);
        QCOMPARE(got.reply(), kTimeoutReply);
        QCOMPARE(rig.port.now_ns(), 50 * kMs);
        QVERIFY(rig.link.cancelled());
        QVERIFY(!rig.link.pause(1.0));
        QCOMPARE(rig.port.now_ns(), 50 * kMs);
        {
            const NotCancellable to_the_end(rig.port);
            QVERIFY(!rig.link.cancelled());
            QVERIFY(rig.link.pause(1.0));
            QCOMPARE(rig.port.now_ns(), 1050 * kMs);
        }
        QVERIFY(rig.link.cancelled());
    }

    void discard_input() {
        Rig rig;
        rig.open();
        rig.port.deliver(kIdent, kMs);
        QVERIFY(rig.link.pause(0.2));
        rig.link.discard_input();
        QCOMPARE(rig.link.last_reply, kIdent);
        rig.link.discard_input();
        QCOMPARE(rig.link.last_reply, QByteArray());
    }

    // Closing waits 0.1 s with the port still open, then closes it and drops what was received.
    void rs232_port_close_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("open port") << true;
        QTest::newRow("closed port") << false;
    }
    void rs232_port_close() {
        QFETCH(bool, open);
        Rig rig;
        if (open) rig.open();
        rig.port.deliver("late", 20 * kMs);
        bool open_during_wait = !open;
        rig.port.at(50 * kMs, [&] { open_during_wait = rig.port.PortOpen(); });
        rig.link.rs232_port_close();
        QCOMPARE(rig.port.now_ns(), 100 * kMs);
        QCOMPARE(open_during_wait, open);
        QVERIFY(!rig.port.PortOpen());
        rig.port.setPortOpen(true);
        QCOMPARE(rig.port.InBufferCount(), 0);
    }

    void controls_lock_and_unlock() {
        Rig rig;
        rig.link.controls_lock();
        QVERIFY(rig.host.locked);
        QCOMPARE(rig.host.lock_count, 1);
        rig.link.controls_unlock();
        QVERIFY(!rig.host.locked);
        // The scoped lock: unlocked on every way out, and only once after an early release.
        const auto locked_inside = [&](bool leave_early) {
            const ControlsLock lock(rig.host);
            if (leave_early) return rig.host.locked;
            return rig.host.locked && rig.host.lock_count > 0;
        };
        QVERIFY(locked_inside(true));
        QVERIFY(!rig.host.locked);
        QVERIFY(locked_inside(false));
        QVERIFY(!rig.host.locked);
        QCOMPARE(rig.host.lock_count, 3);
        {
            ControlsLock lock(rig.host);
            QVERIFY(rig.host.locked);
            lock.release();
            QVERIFY(!rig.host.locked);
            rig.host.set_controls_locked(true);
        }
        QVERIFY(rig.host.locked);  // released once: the end of the scope does not unlock again
    }

    // ---- identification -------------------------------------------------------------------------

    // The module on the chosen port fails its identification in each way: three status lines and
    // a fourth that says what came, no box, the port closed, the controls unlocked, the port
    // number kept, and the next attempt goes to the same port again without a search. A reply
    // that does not come is awaited up to the reply limit; a device that hangs up ends the wait
    // at once.
    void identification_failures_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<qint64>("reply_delay_ms");
        QTest::addColumn<int>("limit_ms");
        QTest::addColumn<qint64>("judged_ns");  // from the open
        QTest::addColumn<QString>("line");
        const QString slow = QStringLiteral(
            "%1 bytes but no complete reply: the link may be slow — raise [RS232] REPLY_LIMIT_MS in "
            "/opt/q/quillon.ini (or --reply-limit)");
        const QString gone = QStringLiteral("double:1: the device hung up or is gone.");
        const qint64 byte = PortDouble::kNsPerByteAt115200;
        QTest::newRow("silence") << Fault::Silence << qint64(1) << 500 << 600 * kMs << "nothing arrived";
        QTest::newRow("short reply") << Fault::Short << qint64(1) << 500 << 600 * kMs << slow.arg(2);
        QTest::newRow("hang-up mid-reply")
            << Fault::HangUp << qint64(1) << 500 << 101 * kMs + 9 * byte + 1 << gone;
        QTest::newRow("vanishes at the request") << Fault::Vanish << qint64(1) << 500 << 100 * kMs << gone;
        QTest::newRow("answers after 0.6 s")
            << Fault::None << qint64(600) << 500 << 600 * kMs << "nothing arrived";
        QTest::newRow("answers after 150 ms, limit 100 ms")
            << Fault::None << qint64(150) << 100 << 200 * kMs << "nothing arrived";
        QTest::newRow("answers after 1.1 s, limit 1000 ms")
            << Fault::None << qint64(1100) << 1000 << 1100 * kMs << "nothing arrived";
    }
    void identification_failures() {
        QFETCH(Fault, fault);
        QFETCH(qint64, reply_delay_ms);
        QFETCH(int, limit_ms);
        QFETCH(qint64, judged_ns);
        QFETCH(QString, line);
        ConnectionRig rig;
        rig.connection.reply_limit_ms = limit_ms;
        rig.connection.reply_limit_advice_file = QStringLiteral("/opt/q/quillon.ini");
        rig.module.fault_step = Step::Identify;
        rig.module.fault = fault;
        rig.module.reply_delay_ns = reply_delay_ms * kMs;
        rig.port.ns_per_byte = PortDouble::kNsPerByteAt115200;
        rig.host.locked = true;
        QVERIFY(!rig.connection.rs232_port_open());
        QCOMPARE(rig.host.status_text, kNotFound + QLatin1Char('\n') + line);
        QVERIFY(rig.host.scripted.messages.isEmpty());
        QCOMPARE(rig.link.port_number, quint8(1));
        QVERIFY(rig.link.link_failed);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.host.locked);
        // Open, 0.1 s, the request, then the wait for the reply.
        QCOMPARE(rig.port.now_ns(), judged_ns);
        QCOMPARE(rig.port.written(), QByteArray::fromHex("00aa010000"));
        if (fault == Fault::HangUp || fault == Fault::Vanish) return;
        rig.module.fault = Fault::None;
        rig.module.reply_delay_ns = kMs;
        rig.host.status_history.clear();
        QVERIFY(rig.connection.rs232_port_open());
        QCOMPARE(rig.host.status_history, QStringList({identified(1), QString()}));
        QCOMPARE(rig.host.lock_count, 0);
    }

    // What still identifies: the family marker counts, not the echo; a stalled write only delays;
    // a slow reply is awaited up to the limit, and a complete one ends the wait at once (its last
    // byte is the moment the name shows, for 1 s).
    void identification_succeeds_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<qint64>("stall_ms");
        QTest::addColumn<qint64>("reply_delay_ms");
        QTest::addColumn<int>("limit_ms");
        QTest::newRow("plain") << Fault::None << qint64(0) << qint64(1) << 500;
        QTest::newRow("wrong echo byte") << Fault::WrongEcho << qint64(0) << qint64(1) << 500;
        QTest::newRow("write stalls 2 s") << Fault::None << qint64(2000) << qint64(1) << 500;
        QTest::newRow("answers after 150 ms") << Fault::None << qint64(0) << qint64(150) << 500;
        QTest::newRow("answers after 240 ms (120 ms each way)")
            << Fault::None << qint64(0) << qint64(240) << 500;
        QTest::newRow("answers after 480 ms") << Fault::None << qint64(0) << qint64(480) << 500;
        QTest::newRow("600 ms each way, limit 3000 ms") << Fault::None << qint64(0) << qint64(1200) << 3000;
        QTest::newRow("answers after 20 ms, limit 100 ms") << Fault::None << qint64(0) << qint64(20) << 100;
    }
    void identification_succeeds() {
        QFETCH(Fault, fault);
        QFETCH(qint64, stall_ms);
        QFETCH(qint64, reply_delay_ms);
        QFETCH(int, limit_ms);
        ConnectionRig rig;
        rig.connection.reply_limit_ms = limit_ms;
        rig.module.fault_step = Step::Identify;
        rig.module.fault = fault;
        rig.module.reply_delay_ns = reply_delay_ms * kMs;
        rig.port.write_stall_ns = stall_ms * kMs;
        rig.port.ns_per_byte = PortDouble::kNsPerByteAt115200;
        QVERIFY(rig.connection.rs232_port_open());
        QVERIFY(rig.port.PortOpen());
        QVERIFY(!rig.link.link_failed);
        QCOMPARE(rig.connection.identified.name, QStringLiteral("Qo-Ta-Kest"));
        QCOMPARE(rig.host.status_history, QStringList({identified(1), QString()}));
        // Identified the moment the 18th byte arrived, then the name stays on the status line for 1 s.
        const qint64 reply_taken =
            (100 + stall_ms + reply_delay_ms) * kMs + 18 * PortDouble::kNsPerByteAt115200;
        QCOMPARE(rig.port.now_ns(), reply_taken + 1000 * kMs);
    }

    void reply_limit_from_setting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ms");
        QTest::newRow("missing") << "" << 500;
        QTest::newRow("default") << "500" << 500;
        QTest::newRow("slow link") << "1000" << 1000;
        QTest::newRow("blanks around") << " 750 " << 750;
        QTest::newRow("lowest") << "100" << 100;
        QTest::newRow("below the lowest") << "50" << 100;
        QTest::newRow("negative") << "-5" << 100;
        QTest::newRow("highest") << "3000" << 3000;
        QTest::newRow("above the highest") << "60000" << 3000;
        QTest::newRow("with a unit") << "700ms" << 500;
        QTest::newRow("decimal") << "1.5" << 500;
        QTest::newRow("word") << "slow" << 500;
    }
    void reply_limit_from_setting() {
        QFETCH(QString, text);
        QFETCH(int, ms);
        QCOMPARE(reply_limit_ms_from_setting(text), ms);
    }

    void identify_reply_complete_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("complete");
        QTest::newRow("whole") << kIdent << true;
        QTest::newRow("version one short") << kIdent.chopped(1) << false;
        QTest::newRow("marker only") << kIdent.left(12) << false;
        QTest::newRow("nothing") << QByteArray() << false;
        QTest::newRow("version before the marker") << QByteArray("V1.01a Qo-Ta-Ke") << false;
        QTest::newRow("version, then the marker") << QByteArray("V1.01a Qo-Ta-Kest ") << true;
        QTest::newRow("trailing bytes") << kIdent + "\r\n" << true;
    }
    void identify_reply_complete() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, complete);
        QCOMPARE(::identify_reply_complete(reply), complete);
    }

    // The chosen port cannot be opened: text 107 titled 108 with the hint for the reason, the
    // port number back to 0, nothing sent.
    void open_refused_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<SerialPort::OpenFailure>("refusal");
        QTest::addColumn<QString>("hint");
        // The box names the device and why it could not be opened.
        QTest::newRow("no device") << false << SerialPort::OpenFailure::None
                                   << QStringLiteral("\r\n\r\ndouble:1: no such device.");
        QTest::newRow("in use") << true << SerialPort::OpenFailure::InUse
                                << QStringLiteral("\r\n\r\ndouble:1 is in use by another program.");
        // No group would help with a device that is no file: no advice beyond the refusal.
        QTest::newRow("access denied") << true << SerialPort::OpenFailure::AccessDenied
                                       << QStringLiteral("\r\n\r\ndouble:1: permission denied.");
        QTest::newRow("other failure")
            << true << SerialPort::OpenFailure::Other << QStringLiteral("\r\n\r\ndouble:1 cannot be opened.");
    }
    void open_refused() {
        QFETCH(bool, exists);
        QFETCH(SerialPort::OpenFailure, refusal);
        QFETCH(QString, hint);
        ConnectionRig rig;
        if (!exists) rig.port.devices.clear();
        rig.port.refuse_open = refusal;
        rig.host.locked = true;
        QVERIFY(!rig.connection.rs232_port_open());
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        QCOMPARE(rig.host.scripted.messages[0].text, QStringLiteral("<107>") + hint);
        QCOMPARE(rig.host.scripted.messages[0].title, QStringLiteral("<108>"));
        QCOMPARE(rig.link.port_number, quint8(0));
        QVERIFY(rig.link.link_failed);
        QVERIFY(!rig.host.locked);
        QVERIFY(rig.port.writes.isEmpty());
    }

    // A close of the window during the connection step ends it at its next wait: no box, no
    // status texts of a failure, the port closed.
    void cancelled_connection_data() {
        QTest::addColumn<qint64>("cancel_ms");
        QTest::newRow("after the open") << qint64(50);
        QTest::newRow("while the reply is awaited") << qint64(150);
        QTest::newRow("while the name is shown") << qint64(700);
    }
    void cancelled_connection() {
        QFETCH(qint64, cancel_ms);
        ConnectionRig rig;
        rig.port.at(cancel_ms * kMs, [&] { rig.cancel = true; });
        QVERIFY(!rig.connection.rs232_port_open());
        QCOMPARE(rig.port.now_ns(), cancel_ms * kMs);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(!rig.host.status_history.contains(kNotFound));
        QVERIFY(rig.host.scripted.messages.isEmpty());
    }

    // ---- port search ----------------------------------------------------------------------------

    // No port chosen: the search asks 32 down to 1 and stops at the first that identifies. Ports
    // that do not exist cost 0.05 s; a port that opens and fails costs its 0.25 s, its wait and
    // 0.5 s more. Its faults: each makes the port count as empty.
    void search_data() {
        QTest::addColumn<Fault>("fault");  // of the module on port 9
        QTest::addColumn<int>("found");
        QTest::newRow("module on port 9") << Fault::None << 9;
        QTest::newRow("silence") << Fault::Silence << 0;
        QTest::newRow("short reply") << Fault::Short << 0;
        QTest::newRow("hang-up mid-reply") << Fault::HangUp << 0;
        QTest::newRow("vanishes at the request") << Fault::Vanish << 0;
        QTest::newRow("wrong echo byte still identifies") << Fault::WrongEcho << 9;
    }
    void search() {
        QFETCH(Fault, fault);
        QFETCH(int, found);
        ConnectionRig rig;
        rig.port.devices = {9};
        rig.port.ns_per_byte = PortDouble::kNsPerByteAt115200;
        rig.module.fault_step = Step::Identify;
        rig.module.fault = fault;
        rig.link.port_number = 0;
        rig.connection.schnittstelle_suchen();
        QCOMPARE(int(rig.link.port_number), found);
        QCOMPARE(rig.module.requests, QList<quint8>{0x01});
        QVERIFY(!rig.port.PortOpen());
        QCOMPARE(rig.host.lock_count, 1);
        QVERIFY(!rig.host.locked);
        QVERIFY(!rig.host.busy);
        const QStringList& h = rig.host.status_history;
        QCOMPARE(h.value(0), QStringLiteral("<94>"));
        QCOMPARE(h.value(1), QStringLiteral("<94> (Port 32)"));
        // 23 absent ports above 9 (0.05 s each), then port 9 opens (0.05 + 0.2 s) and is asked.
        const qint64 asked_at = 23 * 50 * kMs + 250 * kMs;
        QCOMPARE(rig.port.writes.size(), 1);
        QCOMPARE(rig.port.writes[0].at_ns, asked_at);
        if (found) {
            QCOMPARE(h.last(), identified(9));
            QVERIFY(!h.contains(QStringLiteral("<94> (Port 8)")));
            return;
        }
        QCOMPARE(h.last(), kNotFound);
        QVERIFY(h.contains(QStringLiteral("<94> (Port 1)")));
        // The empty port 9 cost its wait for the reply (0.5 s, or less when the device failed) and
        // 0.5 s more; the 8 ports below it 0.05 s each.
        QVERIFY(rig.port.now_ns() <= asked_at + 1000 * kMs + 8 * 50 * kMs + 1);
        QVERIFY(rig.port.now_ns() >= asked_at + 500 * kMs + 8 * 50 * kMs);
    }

    // A close of the window during the search ends it where it is: nothing found, nothing said.
    void cancelled_search() {
        ConnectionRig rig;
        rig.port.devices = {9};
        rig.link.port_number = 0;
        rig.port.at(300 * kMs, [&] { rig.cancel = true; });
        QVERIFY(!rig.connection.rs232_port_open());
        QCOMPARE(rig.port.now_ns(), 300 * kMs);
        QCOMPARE(int(rig.link.port_number), 0);
        QVERIFY(rig.port.writes.isEmpty());
        QVERIFY(!rig.host.status_history.contains(kNotFound));
        QVERIFY(!rig.host.locked);
        QVERIFY(!rig.host.busy);
    }
};

QTEST_GUILESS_MAIN(TestLinkDouble)
#include "test_link_double.moc"
