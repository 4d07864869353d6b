// Every exchange the window and the command line run, over the links users have, in virtual time:
// the simulated module served on the port double, the line's conditions set each way. Each row
// names its outcome: success, the usual recovery or time-out path, or the port error at once (a
// device that hung up is told within moments, not after the exchange's time limits).
#include <QtTest>
#include <atomic>

#include "common/scripted_host.h"
#include "config/checked_config_write.h"
#include "config/config_transfer.h"
#include "diagnostics/diagnostics_poller.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_transfer.h"
#include "link/module_connection.h"
#include "link/port_double.h"
#include "link/serial_link.h"
#include "sim/sim_module.h"
#include "testprog/test_evaluation.h"

namespace {
constexpr qint64 kMs = SerialPort::kNsPerMs;
constexpr qint64 kS = 1000 * kMs;
const QString kDevice = QStringLiteral("double:1");

enum class Exchange { Identify, Read, Write, Diagnostics, ProductionTest, Firmware };
enum class Outcome { Success, Recovery, PortError };

struct Condition {
    const char* name;
    qint64 delay_ms = 0;   // each way
    qint64 jitter_ms = 0;  // up to this much more, each way
    qint64 timer_ms = 0;   // the adapter's latency timer, each way
    int drop_every = 0;    // each way
    bool hang_up = false;  // the device hangs up in the middle of the exchange
    int reply_limit_ms = ModuleConnection::kReplyLimitDefaultMs;
    // The slowest a byte crosses one way: the identification and the poll rate are judged on it.
    qint64 one_way_ms() const { return delay_ms + jitter_ms + timer_ms; }
};
}  // namespace

Q_DECLARE_METATYPE(Exchange)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Condition)

namespace {
// Bytes towards the program before the hang-up, counted from the port's open: half the
// identification, half the configuration read's reply, the read before the write, the tenth poll's
// reply (the twentieth in plain diagnostics), the twentieth acknowledgement after the banner.
qint64 hang_up_after(Exchange e) {
    switch (e) {
        case Exchange::Identify:
            return 9;
        case Exchange::Read:
        case Exchange::Write:
            return 18 + 128;
        case Exchange::Diagnostics:
            return 18 + 256 * 20 + 100;
        case Exchange::ProductionTest:
            return 18 + 256 * 10 + 100;
        case Exchange::Firmware:
            return 30 + 20;
    }
    return -1;
}

// The program and the simulated module on the port double, with the conditions of one row.
struct Rig {
    PortDouble port;
    TestHost host;
    SerialLink link{port, host};
    ModuleConnection connection{link, QStringLiteral("V1.01a")};
    SimModule sim;
    std::atomic_bool cancel{false};
    qint64 gone_at = -1;  // when the port was first seen failed

    Rig(const Condition& c, Exchange e) {
        port.set_cancel_flag(&cancel);
        sim.serve(port, 1);
        link.port_number = 1;  // a selected port
        connection.reply_limit_ms = c.reply_limit_ms;
        connection.firmware_page_active = [] { return false; };
        quint32 seed = 27;
        for (PortDouble::Conditions* way : {&port.to_program, &port.to_module}) {
            way->delay_ns = c.delay_ms * kMs;
            way->jitter_ns = c.jitter_ms * kMs;
            way->latency_timer_ns = c.timer_ms * kMs;
            way->drop_every = c.drop_every;
            way->seed = seed++;
        }
        if (c.hang_up) port.to_program.hang_up_after_bytes = hang_up_after(e);
        port.on_wait = [this] {
            if (gone_at < 0 && port.device_failed()) gone_at = port.now();
        };
    }
    // How long after the hang-up the exchange told of it (its end when nothing waited since).
    qint64 told_after(qint64 told_at) const { return told_at - (gone_at < 0 ? told_at : gone_at); }
    qint64 identify_request_at() const {
        for (const PortDouble::Write& w : port.writes)
            if (w.bytes == QByteArray::fromHex("00aa010000")) return w.at_ns;
        return -1;
    }
};

double polls_per_second(const QList<qint64>& starts) {
    if (starts.size() < 2) return 0;
    return double(starts.size() - 1) * kS / double(starts.last() - starts.first());
}
}  // namespace

class TestLinkConditionsMatrix : public QObject {
    Q_OBJECT
private slots:
    void exchange_data() {
        QTest::addColumn<Exchange>("exchange");
        QTest::addColumn<Condition>("condition");
        QTest::addColumn<Outcome>("outcome");
        // 0.05 % lost: every 2000th byte each way. The short exchanges lose none; diagnostics lose
        // a byte of every eighth frame; the firmware update a byte of its fifteenth block.
        const Condition conditions[] = {
            {"direct"},
            {"16 ms chunks", 0, 0, 16},
            {"45 ms +- 10 ms", 35, 20},
            {"120 ms", 120},
            {"300 ms, reply limit 1000 ms", 300, 0, 0, 0, false, 1000},
            {"0.05 % lost", 0, 0, 0, 2000},
            {"hang-up mid-exchange", 0, 0, 0, 0, true},
        };
        const struct {
            const char* name;
            Exchange exchange;
            Outcome lost;
            Outcome hang_up;
        } exchanges[] = {
            {"identify", Exchange::Identify, Outcome::Success, Outcome::PortError},
            {"configuration read", Exchange::Read, Outcome::Success, Outcome::PortError},
            {"configuration write", Exchange::Write, Outcome::Success, Outcome::PortError},
            // Diagnostics keep their recovery: the device's loss is told, the run goes on once the
            // port opens again.
            {"diagnostics", Exchange::Diagnostics, Outcome::Recovery, Outcome::Recovery},
            {"production test", Exchange::ProductionTest, Outcome::Recovery, Outcome::PortError},
            {"firmware update", Exchange::Firmware, Outcome::Recovery, Outcome::PortError},
        };
        for (const auto& e : exchanges) {
            for (const Condition& c : conditions) {
                const Outcome outcome = c.hang_up ? e.hang_up : c.drop_every > 0 ? e.lost : Outcome::Success;
                QTest::addRow("%s, %s", e.name, c.name) << e.exchange << c << outcome;
            }
        }
    }

    void exchange() {
        QFETCH(Exchange, exchange);
        QFETCH(Condition, condition);
        QFETCH(Outcome, outcome);
        Rig rig(condition, exchange);
        // The port error at once: within 0.3 s of the hang-up, where the time limits take 0.5 s
        // (identification) to 5 s (five failed polls).
        const qint64 at_once = 300 * kMs;
        const QByteArray module_config(reinterpret_cast<const char*>(rig.sim.config.bytes.data()), 21);

        switch (exchange) {
            case Exchange::Identify: {
                const bool open = rig.connection.rs232_port_open();
                QCOMPARE(open, outcome == Outcome::Success);
                QCOMPARE(rig.port.PortOpen(), open);
                if (open) {
                    QCOMPARE(rig.connection.identified.name, QStringLiteral("Qo-Ta-Kest"));
                    QCOMPARE(rig.connection.identified.version, QStringLiteral("V1.01a"));
                    // A complete reply ends the wait at once: the round trip, the reply's 18 bytes
                    // at 115200 baud, no fixed wait (the connection then shows the name for 1 s).
                    const qint64 taken = rig.port.now() - kS - rig.identify_request_at();
                    QVERIFY2(taken <= (2 * condition.one_way_ms() + 5) * kMs,
                             qPrintable(QString::number(taken)));
                } else {
                    QCOMPARE(rig.connection.identification_failure,
                             ModuleConnection::device_gone_text(kDevice));
                    QVERIFY(rig.link.link_failed);
                    QVERIFY(rig.told_after(rig.port.now()) <= at_once);
                }
                break;
            }
            case Exchange::Read: {
                ConfigTransfer transfer(rig.link, [&] { return rig.connection.rs232_port_open(); });
                QByteArray got;
                qint64 box_at = -1;
                rig.host.scripted.on_message = [&](const ScriptedDialogs::Message&) {
                    box_at = rig.port.now();
                };
                const ConfigTransfer::Outcome result = transfer.read([&](const QByteArray& b) { got = b; });
                if (outcome == Outcome::Success) {
                    QCOMPARE(result, ConfigTransfer::Outcome::Done);
                    QCOMPARE(got.toHex(), module_config.toHex());
                    QVERIFY(rig.host.scripted.messages.isEmpty());
                } else {
                    QCOMPARE(result, ConfigTransfer::Outcome::NoAnswer);
                    QVERIFY(got.isEmpty());
                    QCOMPARE(rig.host.scripted.messages.size(), 1);
                    QVERIFY(rig.host.scripted.messages.first().text.contains(
                        ModuleConnection::device_gone_text(kDevice)));
                    QVERIFY(rig.told_after(box_at) <= at_once);
                }
                QVERIFY(!rig.port.PortOpen());
                break;
            }
            case Exchange::Write: {
                // The window's write: the module's bytes read and kept as a backup, the preview
                // answered Write, the write, the read-back.
                QByteArray sent = module_config;
                sent[10] = char(55);  // motor speed
                sent[11] = char(4);   // light speed
                CvImage image;
                image.set_travelling(sent);
                QByteArray backed_up;
                CheckedWriteOptions options;
                options.backup = [&](const QString&, const QString&, const QByteArray& bytes, QString*) {
                    backed_up = bytes;
                    return QStringLiteral("backup.qo-kest");
                };
                qint64 box_at = -1;
                rig.host.scripted.on_message = [&](const ScriptedDialogs::Message&) {
                    box_at = rig.port.now();
                };
                const CheckedWriteReport report = checked_config_write(
                    rig.link, rig.connection, [&] { return rig.connection.rs232_port_open(); }, image,
                    options);
                const QByteArray held(reinterpret_cast<const char*>(rig.sim.config.bytes.data()), 21);
                if (outcome == Outcome::Success) {
                    QCOMPARE(report.outcome, CheckedWriteOutcome::Written);
                    QCOMPARE(backed_up.toHex(), module_config.toHex());
                    QCOMPARE(rig.host.scripted.previews.size(), 1);
                    QCOMPARE(rig.sim.config.writes, 1);
                    QCOMPARE(held.toHex(), sent.toHex());
                } else {
                    // The read before the write broke off: nothing written, the module unchanged.
                    QCOMPARE(report.outcome, CheckedWriteOutcome::ReadFailed);
                    QCOMPARE(rig.sim.config.writes, 0);
                    QCOMPARE(held.toHex(), module_config.toHex());
                    QCOMPARE(rig.host.scripted.messages.size(), 1);
                    QVERIFY(rig.host.scripted.messages.first().text.contains(
                        ModuleConnection::device_gone_text(kDevice)));
                    QVERIFY(rig.told_after(box_at) <= at_once);
                }
                QVERIFY(!rig.port.PortOpen());
                break;
            }
            case Exchange::Diagnostics:
            case Exchange::ProductionTest: {
                const bool test = exchange == Exchange::ProductionTest;
                PollControls controls;
                SharedRecording recording;
                DiagnosticsPoller poller(rig.link, controls, recording);
                poller.keep_poll_starts = true;
                int timeouts = 0;
                qint64 gone_told_at = -1;
                qint64 first_timeout_at = -1;
                qint64 last_good_at = -1;
                poller.on_timeout = [&] {
                    if (timeouts++ == 0) first_timeout_at = rig.port.now();
                };
                poller.on_device_gone = [&] {
                    if (gone_told_at < 0) gone_told_at = rig.port.now();
                };
                poller.on_good_frame = [&](const QByteArray&, qint64) { last_good_at = rig.port.now(); };
                TestEvaluation evaluation;
                bool passed = false;
                if (test) {
                    // As the command line's test runs it: a pulled cable ends it at once.
                    rig.sim.diagnostics.animate = true;
                    evaluation.clear_flags();
                    evaluation.motor_test_start();
                    controls.test_mode = true;
                    controls.test_checked = true;
                    poller.end_when_device_gone = true;
                    poller.test_program_tick = [&](const DisplayState& display) {
                        passed = evaluation.evaluate(display);
                        evaluation.advance_sequence(passed,
                                                    [&](int v) { controls.test_slider = qBound(0, v, 200); });
                        return passed;
                    };
                }
                // Diagnostics: a few seconds of polling. The test: until it passed, at most 10 min.
                const qint64 stop_at = test ? 600 * kS : 6 * kS;
                rig.port.at(stop_at, [&] { rig.cancel = true; });
                poller.run(rig.connection);
                QVERIFY(!poller.poll_starts.isEmpty());
                const qint64 ended = rig.port.now();
                if (outcome == Outcome::PortError) {
                    QVERIFY(poller.ended_by_device_gone);
                    QVERIFY(rig.link.link_failed);
                    QVERIFY(!passed);
                    QVERIFY(gone_told_at >= 0 && rig.told_after(gone_told_at) <= at_once);
                    QCOMPARE(timeouts, 1);  // no reconnect was tried
                    break;
                }
                QVERIFY(!rig.link.link_failed);
                QVERIFY(!poller.ended_by_device_gone);
                if (test) {
                    QVERIFY(passed);
                    QVERIFY(TestEvaluation::passed(evaluation.test_flags));
                    QVERIFY(ended < stop_at);
                } else {
                    QVERIFY(ended >= stop_at);
                }
                if (outcome == Outcome::Success) {
                    QCOMPARE(timeouts, 0);
                    QCOMPARE(gone_told_at, qint64(-1));
                    if (!test) {
                        // The schedule keeps up with the link: 0.9 x min(40, 1 / (2 x one way + 22.7 ms)).
                        const double target =
                            0.9 * qMin(40.0, 1.0 / (2.0 * double(condition.one_way_ms()) / 1000.0 + 0.0227));
                        const double rate = polls_per_second(poller.poll_starts);
                        QVERIFY2(rate >= target,
                                 qPrintable(QStringLiteral("%1 polls/s, target %2").arg(rate).arg(target)));
                    }
                } else {
                    // Polls failed and the run went on: good frames came after the failures.
                    QVERIFY(timeouts > 0);
                    QVERIFY(last_good_at > first_timeout_at);
                    if (condition.hang_up)
                        QVERIFY(gone_told_at >= 0 && rig.told_after(gone_told_at) <= at_once);
                }
                QVERIFY(rig.sim.diagnostics.polls > 0);
                break;
            }
            case Exchange::Firmware: {
                FirmwareTransfer transfer(rig.link, [&] {
                    rig.connection.rs232_port_open();
                    return rig.connection.identified;
                });
                transfer.allow_placeholder = true;  // the built-in images are placeholders
                // The check after the last block waits as long as the identification, as the window and
                // the command line set it.
                transfer.reply_limit_ms = rig.connection.reply_limit_ms.load();
                rig.connection.firmware_page_active = [] { return true; };
                const FirmwareImage image = FirmwareImage::built_in(FirmwareImage::kInfraredResource);
                const FirmwareTransfer::Outcome result = transfer.firmware_update(1);
                const qint64 ended = rig.port.now();
                // The bytes still on the line reach the module after the port closed.
                rig.port.pause_until(ended + 2 * kS);
                if (outcome == Outcome::Success) {
                    QCOMPARE(result, FirmwareTransfer::Outcome::Succeeded);
                    QCOMPARE(rig.sim.bootloader.updates, 1);
                    QCOMPARE(rig.sim.bootloader.header, image.header());
                    QCOMPARE(qint64(rig.sim.bootloader.blocks.size()), image.block_count());
                    QCOMPARE(rig.sim.bootloader.blocks.last(), image.block((image.block_count() - 1) * 128));
                    const QByteArray v = image.header().mid(4, 4);
                    QCOMPARE(rig.sim.firmware_version, QByteArray("V") + v[0] + '.' + v.mid(1));
                } else {
                    QCOMPARE(result, FirmwareTransfer::Outcome::NotAcknowledged);
                    QCOMPARE(rig.sim.bootloader.updates, 0);
                    QVERIFY(rig.sim.bootloader.blocks.size() < image.block_count());
                    QVERIFY(transfer.log().contains(QStringLiteral("<136>")));
                    const qint64 since_last_write = ended - rig.port.writes.last().at_ns;
                    if (outcome == Outcome::Recovery) {
                        // A block short of a byte is never acknowledged: the 1 s limit ends it.
                        QVERIFY(since_last_write >= kS);
                    } else {
                        QVERIFY(transfer.log().contains(ModuleConnection::device_gone_text(kDevice)));
                        QVERIFY(rig.told_after(ended) <= at_once);
                    }
                }
                QVERIFY(!rig.port.PortOpen());
                break;
            }
        }
    }
};

QTEST_MAIN(TestLinkConditionsMatrix)
#include "test_link_conditions_matrix.moc"
