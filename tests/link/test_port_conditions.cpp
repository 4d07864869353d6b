// The line between the module and the port double, one condition per row, in virtual time: a
// one-way delay, jitter, a USB adapter's latency timer and packets, lost and flipped bytes and a
// hang-up, each way. What arrives, and when, is what a real link of that kind delivers.
#include <QtTest>

#include "link/port_double.h"

// Sends bytes through one direction of a PortDouble under one line condition at a time and checks
// what comes out, when, and in how many groups. The rows of condition_data() carry the condition
// with bounds for the first and last arrival; condition() plays a row in virtual time and gathers
// the result in an Arrivals. Towards the program it loops over waits and reads, towards the module
// it listens in the write callback. A last test runs the same seeded jitter twice. The metatype
// declaration lets Conditions travel through a QTest column.
Q_DECLARE_METATYPE(PortDouble::Conditions)

namespace {
constexpr qint64 kUs = 1000;
constexpr qint64 kMs = SerialPort::kNsPerMs;

// Byte i holds i modulo 256, so a lost, swapped or altered byte shows in the comparison. With n =
// 300 the values wrap: byte 256 is 0 again.
QByteArray counting(int n) {
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i) bytes[i] = char(i);
    return bytes;
}

// What one way of the line delivered: the bytes and the times they came in, in groups (for the
// program: what each wait found; for the module: what each write handed over).
struct Arrivals {
    QByteArray bytes;
    QList<qint64> times;  // of each group, ns
    bool hung_up = false;
};
}  // namespace

class TestPortConditions : public QObject {
    Q_OBJECT

    static void add_row(const char* name, bool to_module, const PortDouble::Conditions& conditions,
                        qint64 ns_per_byte, const QByteArray& sent, const QByteArray& arrived,
                        qint64 first_us, qint64 first_max_us, qint64 last_us, qint64 last_max_us, int groups,
                        int groups_max, bool hung_up = false) {
        // The values must follow the order of the addColumn calls in condition_data(). QTest
        // checks the type of each value but not its meaning, so two swapped qint64 bounds would go
        // in without complaint.
        QTest::newRow(name) << to_module << conditions << ns_per_byte << sent << arrived << first_us
                            << first_max_us << last_us << last_max_us << groups << groups_max << hung_up;
    }

private slots:
    void condition_data() {
        QTest::addColumn<bool>("to_module");
        QTest::addColumn<PortDouble::Conditions>("conditions");
        QTest::addColumn<qint64>("ns_per_byte");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("arrived");
        QTest::addColumn<qint64>("first_us");  // the first group's time lies in [first_us, first_max_us]
        QTest::addColumn<qint64>("first_max_us");
        QTest::addColumn<qint64>("last_us");  // the last group's in [last_us, last_max_us]
        QTest::addColumn<qint64>("last_max_us");
        QTest::addColumn<int>("groups");  // how many groups: [groups, groups_max]
        QTest::addColumn<int>("groups_max");
        QTest::addColumn<bool>("hung_up");
        const qint64 baud = PortDouble::kNsPerByteAt115200;
        const QByteArray hundred = counting(100);
        using C = PortDouble::Conditions;

        add_row("no conditions", false, C{}, 0, hundred, hundred, 0, 0, 0, 0, 1, 1);
        // At 86.806 us per byte the first byte is in after 86.8 us and the tenth after 868.06 us.
        // The bounds are the whole microseconds on either side, and each byte forms its own group.
        add_row("paced at 115200 baud", false, C{}, baud, counting(10), counting(10), 86, 87, 868, 869, 10,
                10);
        C delay;
        delay.delay_ns = 20 * kMs;
        add_row("one-way delay of 20 ms", false, delay, 0, "hello", "hello", 20000, 20000, 20000, 20000, 1,
                1);
        // The delay shifts every arrival by the same 20000 us and leaves the spacing alone:
        // 20086.8 us for the first byte, 20868.06 us for the tenth.
        add_row("one-way delay of 20 ms, paced", false, delay, baud, counting(10), counting(10), 20086, 20087,
                20868, 20869, 10, 10);
        C jitter;
        jitter.jitter_ns = 2 * kMs;
        // Each bound is the paced time plus 0 to 2000 us: the last byte is due at 8680.6 us and
        // may come as late as 10680.6 us. The jitter is far larger than the byte spacing, so bytes
        // held back to keep the order can fall together, and the group count is only a range.
        add_row("jitter up to 2 ms, the order kept", false, jitter, baud, hundred, hundred, 86, 2087, 8680,
                10681, 2, 100);
        C timer;
        timer.latency_timer_ns = 16 * kMs;
        // All 100 bytes are in after 8.68 ms, before the first tick at 16 ms, so they come as one
        // group.
        add_row("latency timer of 16 ms", false, timer, baud, hundred, hundred, 16000, 16000, 16000, 16000, 1,
                1);
        C packets = timer;
        packets.packet_bytes = 62;
        // The 62nd byte arrives at 62 x 86.806 us: the full packet leaves then, the rest at the tick.
        add_row("latency timer of 16 ms, 62-byte packets", false, packets, baud, hundred, hundred, 5381, 5382,
                16000, 16000, 2, 2);
        C fast_timer;
        fast_timer.latency_timer_ns = 1 * kMs;
        // The 300th byte is in at 26.04 ms and has to wait for the tick at 27 ms, which also caps
        // the number of groups at 27.
        add_row("latency timer of 1 ms over 300 bytes", false, fast_timer, baud, counting(300), counting(300),
                1000, 1000, 27000, 27000, 26, 27);
        C drop;
        drop.drop_every = 10;
        QByteArray dropped;
        for (int i = 0; i < 100; ++i) {
            // The count starts at one, so the values 9, 19 and so on up to 99 are missing and 90
            // bytes remain.
            if ((i + 1) % 10 != 0) dropped.append(char(i));
        }
        add_row("every 10th byte lost", false, drop, 0, hundred, dropped, 0, 0, 0, 0, 1, 1);
        C flip;
        flip.flip_every = 7;
        flip.flip_mask = 0x80;
        QByteArray flipped = hundred;
        // The 7th byte has index 6, so the value 6 arrives as 0x86; the last one hit is index 97.
        for (int i = 6; i < 100; i += 7) flipped[i] = char(quint8(flipped[i]) ^ 0x80);
        add_row("every 7th byte with bit 7 flipped", false, flip, 0, hundred, flipped, 0, 0, 0, 0, 1, 1);
        C cut;
        cut.hang_up_after_bytes = 50;
        // The 50th byte is in at 50 x 86.806 = 4340.3 us. Bytes before the cut still arrive, the
        // other 50 never do.
        add_row("hang-up after 50 bytes", false, cut, baud, hundred, counting(50), 86, 87, 4340, 4341, 50, 50,
                true);

        C to_module_delay;
        to_module_delay.delay_ns = 3 * kMs;
        add_row("to the module: one-way delay of 3 ms", true, to_module_delay, 0, "\xAA\x04\x00\x00",
                "\xAA\x04\x00\x00", 3000, 3000, 3000, 3000, 1, 1);
        C to_module_drop;
        to_module_drop.drop_every = 2;
        // The bytes b, d and f are the 2nd, 4th and 6th and get lost.
        add_row("to the module: every 2nd byte lost", true, to_module_drop, 0, "abcdef", "ace", 0, 0, 0, 0, 1,
                1);
        C to_module_timer;
        to_module_timer.latency_timer_ns = 16 * kMs;
        add_row("to the module: latency timer of 16 ms", true, to_module_timer, 0, "abc", "abc", 16000, 16000,
                16000, 16000, 1, 1);
        C to_module_cut;
        to_module_cut.hang_up_after_bytes = 4;
        add_row("to the module: hang-up after 4 bytes", true, to_module_cut, 0, "abcdef", "abcd", 0, 0, 0, 0,
                1, 1, true);
    }

    void condition() {
        QFETCH(bool, to_module);
        QFETCH(PortDouble::Conditions, conditions);
        QFETCH(qint64, ns_per_byte);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, arrived);
        QFETCH(qint64, first_us);
        QFETCH(qint64, first_max_us);
        QFETCH(qint64, last_us);
        QFETCH(qint64, last_max_us);
        QFETCH(int, groups);
        QFETCH(int, groups_max);
        QFETCH(bool, hung_up);

        PortDouble port;
        // Zero puts no time between the bytes, so a row without pacing hands them over together.
        port.ns_per_byte = ns_per_byte;
        (to_module ? port.to_module : port.to_program) = conditions;
        Arrivals seen;
        // The callback is set for both directions, but only the rows to the module use what it
        // gathers; in the others `seen` is replaced by the program's side.
        port.on_write = [&seen](PortDouble& p, const QByteArray& bytes) {
            seen.bytes += bytes;
            seen.times << p.now();
        };
        port.setPortOpen(true);
        QVERIFY(port.PortOpen());
        if (to_module) {
            port.Output(sent);
            // The pause lets virtual time run far past the latest arrival in the table. It has to
            // reach its deadline even after a hang-up, which is why the failure is asked for
            // separately.
            seen.hung_up = port.pause_until(1000 * kMs) == SerialPort::Wait::Deadline && port.device_failed();
        } else {
            Arrivals program;
            port.deliver(sent);
            // Each wait that finds data is one group. Input() empties the buffer so that the next
            // wait can only end on new bytes; a hang-up or the deadline ends the loop.
            for (;;) {
                const SerialPort::Wait wait = port.wait_for_input(1000 * kMs);
                if (wait == SerialPort::Wait::Failed) program.hung_up = true;
                if (wait != SerialPort::Wait::Data) break;
                program.times << port.now();
                program.bytes += port.Input();
            }
            seen = program;
        }

        QCOMPARE(seen.bytes.toHex(), arrived.toHex());
        // This check also guards the ones below: every row asks for at least one group, so first()
        // and last() are not called on an empty list.
        QVERIFY2(seen.times.size() >= groups && seen.times.size() <= groups_max,
                 qPrintable(QString::number(seen.times.size())));
        QVERIFY2(seen.times.first() >= first_us * kUs && seen.times.first() <= first_max_us * kUs,
                 qPrintable(QString::number(seen.times.first())));
        QVERIFY2(seen.times.last() >= last_us * kUs && seen.times.last() <= last_max_us * kUs,
                 qPrintable(QString::number(seen.times.last())));
        QVERIFY(std::is_sorted(seen.times.begin(), seen.times.end()));
        QCOMPARE(seen.hung_up, hung_up);
        // A hang-up must leave the port closed, and every other condition must leave it open.
        QCOMPARE(port.PortOpen(), !hung_up);
    }

    // The same seed draws the same jitter: a row behaves the same on every run.
    void jitter_repeats() {
        PortDouble::Conditions jitter;
        jitter.jitter_ns = 5 * kMs;
        jitter.seed = 42;
        QList<qint64> runs[2];
        for (QList<qint64>& times : runs) {
            // A fresh port for each run, so nothing but the seed can make the two lists agree.
            PortDouble port;
            port.ns_per_byte = PortDouble::kNsPerByteAt115200;
            port.to_program = jitter;
            port.setPortOpen(true);
            port.deliver(counting(50));
            while (port.wait_for_input(1000 * kMs) == SerialPort::Wait::Data) {
                times << port.now();
                port.Input();
            }
        }
        QCOMPARE(runs[0], runs[1]);
        // Two empty lists would be equal as well, so the comparison counts only if bytes came in.
        QVERIFY(runs[0].size() > 1);
    }
};

QTEST_MAIN(TestPortConditions)
#include "test_port_conditions.moc"
