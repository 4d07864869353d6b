#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/serial_port.h"

// An in-memory serial port with a virtual clock, for exchanges run without a device and without
// sleeping: a wait moves the clock at once to its deadline or to the next scripted event (a byte
// arriving, a scheduled action), whichever comes first. The module on the other side is a script
// (`on_write`) that answers what is written with `deliver`. Faults: pacing at a baud rate, a
// refused open, a write that stalls, a device that vanishes, a cancel at a set time, and the
// conditions of the line each way (delay, jitter, a latency timer, lost, flipped bytes, a hang-up).
class PortDouble : public SerialPort {
public:
    // One byte at 115200 baud, 8N1 (10 bits).
    static constexpr qint64 kNsPerByteAt115200 = 86806;

    struct Write {
        qint64 at_ns = 0;
        QByteArray bytes;
    };

    PortDouble();

    // ---- the device ---------------------------------------------------------------------
    QSet<int> devices{1};                         // port numbers whose device exists
    OpenFailure refuse_open = OpenFailure::None;  // an existing device refuses to open so
    qint64 ns_per_byte = 0;                       // pacing of the module's bytes (0: all at once)
    qint64 write_stall_ns = 0;                    // every write blocks this long
    // The module: sees every write (after it left the port and crossed the line) and answers with
    // deliver().
    std::function<void(PortDouble& port, const QByteArray& bytes)> on_write;

    // ---- the line ---------------------------------------------------------------------------
    // What the line does to the bytes one way, all in virtual time. Each condition is one field,
    // so that a table of cases sets one (or a few) per row; the default passes every byte at once.
    // The counts start again with each open of the port.
    struct Conditions {
        qint64 delay_ns = 0;   // every byte arrives this much later (a one-way delay)
        qint64 jitter_ns = 0;  // and up to this much more, drawn per byte (`seed`); the order is kept
        // Bytes are held and released together at the next multiple of this period (a USB serial
        // adapter's latency timer; FTDI's default is 16 ms) ...
        qint64 latency_timer_ns = 0;
        int packet_bytes = 0;  // ... or as soon as this many are held (its packet; 0: no limit)
        int drop_every = 0;    // every n-th byte is lost
        int flip_every = 0;    // every n-th byte arrives with `flip_mask` XORed into it
        quint8 flip_mask = 0x01;
        qint64 hang_up_after_bytes = -1;  // the device vanishes as byte n+1 would go this way
        quint32 seed = 1;
    };
    Conditions to_program;  // the module's bytes (deliver) on their way to the port
    Conditions to_module;   // the program's bytes (Output) on their way to the module (on_write)

    // Bytes from the module, the first `delay_ns` from now, then paced one after the other.
    void deliver(const QByteArray& bytes, qint64 delay_ns = 0);
    // Runs `action` when the clock reaches `at_ns` (inside the wait that passes it).
    void at(qint64 at_ns, std::function<void()> action);
    // The device vanishes at `at_ns`: the port closes and reports the failure.
    void vanish_at(qint64 at_ns);
    // The device of port number `n` is unplugged now: the port fails if it has that device open,
    // and the number has no device until it is put back into `devices`.
    void unplug(int n);
    // Runs on the waiting thread as a wait begins and each time before the clock moves on inside
    // one: lets a window catch up with what the link sent it, or holds the link until the test did
    // what it waits to do. It must return soon once a cancel is requested.
    std::function<void()> on_wait;
    // Expires with the port: a module that serves it checks it before it touches the port.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

    // What the program wrote, in order, with the virtual time of each write.
    QList<Write> writes;
    QByteArray written() const;
    // Times the port was opened; the time of each open.
    QList<qint64> opens;
    // Time at which each wait or pause began (lets tests see the schedule).
    qint64 now() const { return m_now; }

    // ---- SerialPort ------------------------------------------------------------------------
    QString device_for_port(int n) const override {
        const QString replaced = device_override(n);
        return replaced.isEmpty() ? QStringLiteral("double:%1").arg(n) : replaced;
    }
    void setCommPort(int n) override;
    int CommPort() const override { return m_comm_port; }
    void setPortOpen(bool open) override;
    bool PortOpen() const override { return m_open; }
    OpenFailure open_failure() const override { return m_open_failure; }
    qint64 InBufferCount() override;
    QByteArray Input() override;
    void Output(const QByteArray& bytes) override;
    qint64 now_ns() const override { return m_now; }
    qint64 now_ns_for_others() const override { return m_now_mirror.load(std::memory_order_relaxed); }
    Wait wait_for_input(qint64 deadline_ns) override;
    Wait pause_until(qint64 deadline_ns) override;
    bool device_failed() const override { return m_failed; }

private:
    struct Timed {
        qint64 at_ns;
        std::function<void()> action;
    };
    struct Incoming {
        qint64 at_ns;
        char byte;
    };
    // One way of the line: what it has let through since the port was opened.
    struct Line {
        qint64 count = 0;    // bytes that entered it
        qint64 last_ns = 0;  // when the last byte would have arrived without holding (keeps order)
        qint64 packet_tick = -1;
        int packet_held = 0;
        bool cut = false;
        QRandomGenerator random;
        bool seeded = false;
    };
    // Passes bytes that reach the line at their times through `conditions`, appending what arrives
    // (and when) to `out`.
    void pass(const Conditions& conditions, Line& line, const QList<Incoming>& bytes, QList<Incoming>& out);
    // Hands the program's bytes that have crossed the line by `t` to the module.
    void hand_over(qint64 t);
    // Moves the clock to `t`, running the scheduled actions it passes, in time order.
    void advance_to(qint64 t);
    // The clock never goes back; the copy for other threads follows it.
    void move_clock_to(qint64 t);
    void fail();
    qint64 next_event_ns() const;
    qsizetype arrived_count() const;

    qint64 m_now = 0;
    std::atomic<qint64> m_now_mirror{0};
    int m_comm_port = 1;
    bool m_open = false;
    bool m_failed = false;
    OpenFailure m_open_failure = OpenFailure::None;
    QList<Incoming> m_incoming;  // sorted by time
    QList<Incoming> m_outgoing;  // the program's bytes on the line, sorted by time
    Line m_to_program;
    Line m_to_module;
    QList<Timed> m_timed;  // sorted by time
    qint64 m_last_byte_ns = 0;
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};
