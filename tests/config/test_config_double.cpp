// The configuration transfer's failure, timing and cancel tables on the in-memory port, in virtual
// time, with the connection step (identification) in front as the program runs it. The exact bytes
// against the simulated module are in test_config_transfer.
#include <QSemaphore>
#include <QtTest>
#include <atomic>

#include "common/program_version.h"
#include "common/scripted_host.h"
#include "config/config_transfer.h"
#include "link/module_connection.h"
#include "link/module_link.h"
#include "link/port_double.h"
#include "tests/link/double_module.h"

using Step = DoubleModule::Step;
using Fault = DoubleModule::Fault;
using Outcome = ConfigTransfer::Outcome;
Q_DECLARE_METATYPE(DoubleModule::Step)
Q_DECLARE_METATYPE(DoubleModule::Fault)

namespace {
constexpr qint64 kMs = SerialPort::kNsPerMs;
// The connection step: open, 0.1 s, the identification until its 18th byte (the module's 5 ms
// turnaround, then at 115200 baud), the name shown for 1 s.
constexpr qint64 kConnectedAt = 100 * kMs + 5 * kMs + 18 * PortDouble::kNsPerByteAt115200 + 1000 * kMs;

QByteArray pattern() {
    QByteArray b;
    for (int i = 0; i < CvImage::kConfigBytes; ++i) b.append(char(0x30 + 7 * i));
    return b;
}

struct Rig {
    PortDouble port;
    TestHost host;
    SerialLink link{port, host};
    DoubleModule module{port};
    ModuleConnection connection{link, ProgramVersion{}.text()};
    ConfigTransfer transfer{link, [this] { return connection.rs232_port_open(); }};
    std::atomic_bool cancel{false};
    Rig() {
        port.set_cancel_flag(&cancel);
        port.ns_per_byte = PortDouble::kNsPerByteAt115200;
        link.port_number = 1;
        connection.firmware_page_active = [] { return false; };
        module.identify = QByteArray(1, '\x01') + "Qo-Ta-Kest " + ProgramVersion{}.text().toLatin1();
        module.config = pattern();
    }
    Outcome read(QByteArray* got = nullptr, int* calls = nullptr) {
        return transfer.read([=](const QByteArray& bytes) {
            if (got) *got = bytes;
            if (calls) ++*calls;
        });
    }
    Outcome write() {
        CvImage image;
        QByteArray bytes = pattern();
        std::reverse(bytes.begin(), bytes.end());
        image.set_travelling(bytes);
        return transfer.write(image);
    }
    // Every ending: port closed, controls unlocked, normal pointer.
    bool released() const { return !port.PortOpen() && !host.locked && !host.busy; }
};
}  // namespace

class TestConfigDouble : public QObject {
    Q_OBJECT
private slots:
    // Each way the module can fail a read or a write: one box (text 109 and the reason, titled
    // 108) while the port is still open, text 109 on the status line, the page untouched, the
    // port closed and the controls unlocked afterwards. A missing answer is judged when its limit
    // (2 s for the read, 1 s for the echo and the final answer) has passed, not earlier; a device
    // that hangs up or vanishes the moment it goes.
    void failures_data() {
        QTest::addColumn<bool>("is_write");
        QTest::addColumn<Step>("step");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("reason");
        QTest::addColumn<qint64>("judged_ns");  // after the last write; -1: when the reply is there
        // A missing answer is judged at its limit; a device that hangs up or vanishes at once.
        const qint64 limit_2s = SerialLink::ns(2.0) + 1;
        const qint64 limit_1s = SerialLink::ns(1.0) + 1;
        const qint64 half_reply = kMs + 128 * PortDouble::kNsPerByteAt115200 + 1;
        QTest::newRow("read: silence") << false << Step::ConfigRead << Fault::Silence << 110 << limit_2s;
        QTest::newRow("read: short reply") << false << Step::ConfigRead << Fault::Short << 110 << limit_2s;
        QTest::newRow("read: wrong echo")
            << false << Step::ConfigRead << Fault::WrongEcho << 111 << qint64(-1);
        QTest::newRow("read: hang-up mid-reply")
            << false << Step::ConfigRead << Fault::HangUp << 110 << half_reply;
        QTest::newRow("read: vanishes at the request")
            << false << Step::ConfigRead << Fault::Vanish << 110 << qint64(0);
        QTest::newRow("write: no echo") << true << Step::WriteEcho << Fault::Silence << 110 << limit_1s;
        QTest::newRow("write: wrong echo")
            << true << Step::WriteEcho << Fault::WrongEcho << 111 << qint64(-1);
        QTest::newRow("write: vanishes at the request")
            << true << Step::WriteEcho << Fault::Vanish << 110 << qint64(0);
        QTest::newRow("write: no final answer")
            << true << Step::WriteAnswer << Fault::Silence << 110 << limit_1s;
        QTest::newRow("write: short final answer")
            << true << Step::WriteAnswer << Fault::Short << 110 << limit_1s;
        QTest::newRow("write: final answer without U")
            << true << Step::WriteAnswer << Fault::WrongEcho << 111 << qint64(-1);
        QTest::newRow("write: hang-up mid-answer")
            << true << Step::WriteAnswer << Fault::HangUp << 110 << half_reply;
        QTest::newRow("write: vanishes after the data")
            << true << Step::WriteAnswer << Fault::Vanish << 110 << qint64(0);
    }
    void failures() {
        QFETCH(bool, is_write);
        QFETCH(Step, step);
        QFETCH(Fault, fault);
        QFETCH(int, reason);
        QFETCH(qint64, judged_ns);
        Rig rig;
        rig.module.fault_step = step;
        rig.module.fault = fault;
        bool port_open_during_box = false;
        qint64 box_at = -1;
        rig.host.scripted.on_message = [&](const ScriptedDialogs::Message&) {
            port_open_during_box = rig.port.PortOpen();
            box_at = rig.port.now_ns();
        };
        int received_calls = 0;
        const Outcome outcome = is_write ? rig.write() : rig.read(nullptr, &received_calls);
        QCOMPARE(outcome, reason == 110 ? Outcome::NoAnswer : Outcome::WrongAnswer);
        QCOMPARE(rig.host.scripted.messages.size(), 1);
        const ScriptedDialogs::Message& box = rig.host.scripted.messages.first();
        // A device that went is named instead of a module that did not answer.
        const bool gone = fault == Fault::HangUp || fault == Fault::Vanish;
        QCOMPARE(box.text, gone ? QStringLiteral("<109>\r\n\r\ndouble:1: the device hung up or is gone.")
                                : QStringLiteral("<109>\r\n\r\n<%1>").arg(reason));
        QCOMPARE(box.title, QStringLiteral("<108>"));
        QCOMPARE(box.icon, MsgIcon::Error);
        QCOMPARE(box.buttons, MsgButtons::Ok);
        if (fault != Fault::HangUp && fault != Fault::Vanish) QVERIFY(port_open_during_box);
        if (judged_ns >= 0) QCOMPARE(box_at - rig.port.writes.last().at_ns, judged_ns);
        QCOMPARE(rig.host.status(), QStringLiteral("<109>"));
        QCOMPARE(received_calls, 0);
        QVERIFY(!rig.host.status_history.contains(QStringLiteral("<46>")));
        QVERIFY(!rig.host.status_history.contains(QStringLiteral("<126>")));
        // Nothing more goes out after a failed step.
        const QByteArray frame =
            is_write ? QByteArray::fromHex("00aa030000") : QByteArray::fromHex("00aa040000");
        QCOMPARE(rig.port.writes.value(1).bytes, frame);
        QCOMPARE(rig.port.writes.size(), is_write && step == Step::WriteAnswer ? 3 : 2);
        if (is_write) QCOMPARE(rig.module.config_writes, step == Step::WriteAnswer ? 1 : 0);
        QVERIFY(rig.released());
    }

    // What still succeeds: paced replies, all at once, stalled writes (each takes 0.5 s), a slow
    // link (every answer late by the round trip; 300 ms each way with a reply limit of 1000 ms).
    void success_data() {
        QTest::addColumn<bool>("is_write");
        QTest::addColumn<bool>("paced");
        QTest::addColumn<qint64>("stall_ms");
        QTest::addColumn<qint64>("round_trip_ms");
        QTest::addColumn<int>("limit_ms");
        QTest::newRow("read, paced at 115200 baud") << false << true << qint64(0) << qint64(1) << 500;
        QTest::newRow("read, all at once") << false << false << qint64(0) << qint64(1) << 500;
        QTest::newRow("read, writes stall 0.5 s") << false << true << qint64(500) << qint64(1) << 500;
        QTest::newRow("read, 45 ms each way") << false << true << qint64(0) << qint64(90) << 500;
        QTest::newRow("read, 120 ms each way") << false << true << qint64(0) << qint64(240) << 500;
        QTest::newRow("read, 300 ms each way, limit 1000 ms")
            << false << true << qint64(0) << qint64(600) << 1000;
        QTest::newRow("write, paced at 115200 baud") << true << true << qint64(0) << qint64(1) << 500;
        QTest::newRow("write, writes stall 0.5 s") << true << true << qint64(500) << qint64(1) << 500;
        QTest::newRow("write, 45 ms each way") << true << true << qint64(0) << qint64(90) << 500;
        QTest::newRow("write, 120 ms each way") << true << true << qint64(0) << qint64(240) << 500;
        QTest::newRow("write, 300 ms each way, limit 1000 ms")
            << true << true << qint64(0) << qint64(600) << 1000;
    }
    void success() {
        QFETCH(bool, is_write);
        QFETCH(bool, paced);
        QFETCH(qint64, stall_ms);
        QFETCH(qint64, round_trip_ms);
        QFETCH(int, limit_ms);
        Rig rig;
        if (!paced) rig.port.ns_per_byte = 0;
        rig.port.write_stall_ns = stall_ms * kMs;
        rig.module.reply_delay_ns = round_trip_ms * kMs;
        rig.connection.reply_limit_ms = limit_ms;
        QByteArray got;
        int calls = 0;
        const Outcome outcome = is_write ? rig.write() : rig.read(&got, &calls);
        QCOMPARE(outcome, Outcome::Done);
        QVERIFY(rig.host.scripted.messages.isEmpty());
        if (is_write) {
            QByteArray expected = pattern();
            std::reverse(expected.begin(), expected.end());
            QCOMPARE(rig.module.config, expected);
            QCOMPARE(rig.module.config_writes, 1);
            QCOMPARE(rig.host.status(), QStringLiteral("<126>"));
        } else {
            QCOMPARE(calls, 1);
            QCOMPARE(got, pattern());
            QCOMPARE(rig.host.status(), QStringLiteral("<46>"));
        }
        QCOMPARE(rig.port.writes.first().at_ns, 100 * kMs + stall_ms * kMs);
        QVERIFY(rig.released());
    }

    // A close of the window during a read, or during a write before its echo, ends the transfer
    // at once and quietly (no box, nothing more sent); past the echo a write runs to its end.
    void cancel_data() {
        QTest::addColumn<bool>("is_write");
        QTest::addColumn<qint64>("after_request_ms");  // when the cancel comes
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("read awaiting its reply") << false << qint64(0) << Outcome::Cancelled;
        QTest::newRow("write awaiting its echo") << true << qint64(0) << Outcome::Cancelled;
        QTest::newRow("write past its echo") << true << qint64(10) << Outcome::Done;
    }
    void cancel() {
        QFETCH(bool, is_write);
        QFETCH(qint64, after_request_ms);
        QFETCH(Outcome, outcome);
        Rig rig;
        rig.module.reply_delay_ns = 5 * kMs;
        rig.port.at(kConnectedAt + after_request_ms * kMs + 1, [&] { rig.cancel = true; });
        int calls = 0;
        QCOMPARE(is_write ? rig.write() : rig.read(nullptr, &calls), outcome);
        QVERIFY(rig.host.scripted.messages.isEmpty());
        QCOMPARE(calls, 0);
        QVERIFY(rig.released());
        if (outcome == Outcome::Cancelled) {
            QCOMPARE(rig.port.writes.size(), 2);
            QCOMPARE(rig.port.now_ns(), kConnectedAt + after_request_ms * kMs + 1);
            QCOMPARE(rig.module.config_writes, 0);
        } else {
            QCOMPARE(rig.module.config_writes, 1);
            QCOMPARE(rig.host.status(), QStringLiteral("<126>"));
        }
    }

    // No module identifies itself: nothing but the identification is sent, no box of the transfer.
    void not_connected() {
        Rig rig;
        rig.module.fault_step = Step::Identify;
        rig.module.fault = Fault::Silence;
        QCOMPARE(rig.read(), Outcome::NotConnected);
        QCOMPARE(rig.module.requests, QList<quint8>{0x01});
        QVERIFY(rig.host.scripted.messages.isEmpty());
        QCOMPARE(rig.host.lock_count, 0);
        QVERIFY(rig.released());
    }

    // A second transfer asked for while a read owns the link is refused and sends nothing; the
    // read goes on undisturbed.
    void second_transfer_while_one_runs() {
        PortDouble* port = nullptr;
        ModuleLink link(
            [&] {
                auto made = std::make_unique<PortDouble>();
                port = made.get();
                return made;
            },
            ProgramVersion{}.text());
        QVERIFY(port);
        DoubleModule module(*port);
        module.identify = QByteArray(1, '\x01') + "Qo-Ta-Kest " + ProgramVersion{}.text().toLatin1();
        module.config = pattern();
        QSemaphore reading;
        QSemaphore go_on;
        const auto script = port->on_write;
        port->on_write = [&, script](PortDouble& p, const QByteArray& bytes) {
            if (bytes == QByteArray::fromHex("00aa040000")) {
                reading.release();
                go_on.acquire();
            }
            script(p, bytes);
        };
        link.set_port_number(1);
        QByteArray got;
        const auto transfer = [&](bool write) {
            return [&, write](ModuleLink::Context& context) {
                ConfigTransfer transfer(context.link,
                                        [&context] { return context.connection.rs232_port_open(); });
                if (write)
                    transfer.write(CvImage{});
                else
                    transfer.read([&](const QByteArray& bytes) { got = bytes; });
            };
        };
        QVERIFY(link.start(Exchange::ReadConfig, transfer(false)));
        QVERIFY(reading.tryAcquire(1, 60000));
        QVERIFY(!link.start(Exchange::WriteConfig, transfer(true)));
        QCOMPARE(link.exchange(), Exchange::ReadConfig);
        go_on.release();
        QTRY_VERIFY_WITH_TIMEOUT(!link.busy(), 60000);
        QCOMPARE(got, pattern());
        QCOMPARE(module.requests, (QList<quint8>{0x01, 0x04}));
        QCOMPARE(module.config_writes, 0);
    }
};

QTEST_GUILESS_MAIN(TestConfigDouble)
#include "test_config_double.moc"
