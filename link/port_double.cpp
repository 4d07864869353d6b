/*
 * Simulates a serial connection in virtual time. deliver() and Output() stamp each byte and send
 * it through pass(), which applies the line's conditions and queues what survives by arrival time.
 * advance_to(), used by both waits and a stalled write, moves the clock through scheduled actions
 * and crossing bytes in time order. Callbacks may call back into the port meanwhile, so its loop
 * reads the lists afresh after each one. The lists have no lock and belong to one thread.
 */
#include "link/port_double.h"

#include <algorithm>
#include <limits>

PortDouble::PortDouble() = default;

QByteArray PortDouble::written() const {
    QByteArray all;
    for (const Write& w : writes) all += w.bytes;
    return all;
}

void PortDouble::deliver(const QByteArray& bytes, qint64 delay_ns) {
    // Starts behind the last byte already sent, so calls in a row do not overlap. With ns_per_byte
    // 100 at time 0, three bytes get 100, 200 and 300, and one delivered right after gets 400.
    qint64 t = qMax(m_now + delay_ns, m_last_byte_ns);
    QList<Incoming> sent;
    sent.reserve(bytes.size());
    for (char byte : bytes) {
        t += ns_per_byte;
        sent.append({t, byte});
    }
    m_last_byte_ns = t;
    pass(to_program, m_to_program, sent, m_incoming);
}

void PortDouble::pass(const Conditions& c, Line& line, const QList<Incoming>& bytes, QList<Incoming>& out) {
    for (Incoming in : bytes) {
        if (line.cut) return;
        const qint64 n = ++line.count;
        // Bytes are counted from 1, lost ones included. With a limit of 3 the fourth byte cuts the
        // line, which stays cut until the next successful open.
        if (c.hang_up_after_bytes >= 0 && n > c.hang_up_after_bytes) {
            line.cut = true;
            vanish_at(qMax(in.at_ns, line.last_ns));
            return;
        }
        // A lost byte is neither flipped nor given jitter: with drop_every 3 and flip_every 2,
        // byte 6 is simply lost.
        if (c.drop_every > 0 && n % c.drop_every == 0) continue;
        if (c.flip_every > 0 && n % c.flip_every == 0) in.byte = char(quint8(in.byte) ^ c.flip_mask);
        qint64 t = in.at_ns + c.delay_ns;
        if (c.jitter_ns > 0) {
            if (!line.seeded) {
                line.random.seed(c.seed);
                line.seeded = true;
            }
            // bounded() excludes its upper limit, hence the 1.
            t += line.random.bounded(c.jitter_ns + 1);
        }
        // Jitter must not reorder bytes: arrivals worked out as 130 and 115 become 130 and 130.
        // arrived_count() relies on that order.
        t = qMax(t, line.last_ns);
        line.last_ns = t;
        if (c.latency_timer_ns > 0) {
            // Held until the timer's next tick, with the bytes held before it.
            const qint64 tick = (t / c.latency_timer_ns + 1) * c.latency_timer_ns;
            if (tick != line.packet_tick) {
                line.packet_tick = tick;
                line.packet_held = 0;
            }
            out.append({tick, in.byte});
            if (c.packet_bytes > 0 && ++line.packet_held >= c.packet_bytes) {
                // A full packet leaves at once: the held bytes still waiting go with this one.
                for (qsizetype i = out.size() - 1; i >= 0 && out[i].at_ns == tick; --i) out[i].at_ns = t;
                line.packet_held = 0;
            }
            continue;
        }
        out.append({t, in.byte});
    }
}

void PortDouble::at(qint64 at_ns, std::function<void()> action) {
    // upper_bound puts an action behind those with the same time, so equal times run in the order
    // they were scheduled.
    const auto pos = std::upper_bound(m_timed.begin(), m_timed.end(), at_ns,
                                      [](qint64 t, const Timed& timed) { return t < timed.at_ns; });
    m_timed.insert(pos, Timed{at_ns, std::move(action)});
}

void PortDouble::vanish_at(qint64 at_ns) {
    at(at_ns, [this] { fail(); });
}

void PortDouble::fail() {
    if (!m_open) return;
    m_open = false;
    m_failed = true;
    // Bytes that arrived but were not read go too, so wait_for_input() reports Failed instead of
    // Data.
    m_incoming.clear();
    mirror_open(false);
    note(QStringLiteral("device gone"));
}

void PortDouble::unplug(int n) {
    devices.remove(n);
    if (m_comm_port == n) fail();
}

void PortDouble::setCommPort(int n) {
    if (!m_open) m_comm_port = n;
}

void PortDouble::setPortOpen(bool open) {
    if (!open) {
        if (m_open) note_close(m_comm_port);
        m_open = false;
        m_incoming.clear();  // closing discards buffered data
        mirror_open(false);
        return;
    }
    if (m_open) return;
    m_failed = false;
    if (!devices.contains(m_comm_port)) {
        m_open_failure = OpenFailure::NoDevice;
        note_open(m_comm_port, false, m_open_failure);
        return;
    }
    if (refuse_open != OpenFailure::None) {
        m_open_failure = refuse_open;
        note_open(m_comm_port, false, m_open_failure);
        return;
    }
    m_open_failure = OpenFailure::None;
    m_open = true;
    // Drops what the module delivered while the port was closed.
    m_incoming.clear();
    m_to_program = Line{};  // the conditions count each connection's bytes from its start
    m_to_module = Line{};
    opens.append(m_now);
    mirror_open(true);
    note_open(m_comm_port, true, m_open_failure);
}

qsizetype PortDouble::arrived_count() const {
    qsizetype n = 0;
    while (n < m_incoming.size() && m_incoming[n].at_ns <= m_now) ++n;
    return n;
}

qint64 PortDouble::InBufferCount() {
    return m_open ? arrived_count() : 0;
}

QByteArray PortDouble::Input() {
    if (!m_open) return QByteArray();
    const qsizetype n = arrived_count();
    QByteArray bytes;
    bytes.reserve(n);
    for (qsizetype i = 0; i < n; ++i) bytes.append(m_incoming[i].byte);
    m_incoming.remove(0, n);
    tap_received(bytes);
    return bytes;
}

void PortDouble::Output(const QByteArray& bytes) {
    if (!m_open) return;
    if (write_stall_ns > 0) advance_to(m_now + write_stall_ns);
    // The stall runs scheduled actions, and one may have taken the device away; the write is then
    // neither recorded nor sent.
    if (!m_open) return;
    writes.append({m_now, bytes});
    tap_sent(bytes);
    QList<Incoming> sent;
    sent.reserve(bytes.size());
    for (char byte : bytes) sent.append({m_now, byte});
    pass(to_module, m_to_module, sent, m_outgoing);
    // On a line without delay, on_write runs here, before Output() returns.
    hand_over(m_now);
}

void PortDouble::hand_over(qint64 t) {
    while (!m_outgoing.isEmpty() && m_outgoing.first().at_ns <= t) {
        // Bytes that cross at the same moment reach the module together.
        const qint64 at_ns = m_outgoing.first().at_ns;
        QByteArray bytes;
        while (!m_outgoing.isEmpty() && m_outgoing.first().at_ns == at_ns)
            bytes.append(m_outgoing.takeFirst().byte);
        move_clock_to(at_ns);
        if (on_write) on_write(*this, bytes);
    }
}

qint64 PortDouble::next_event_ns() const {
    qint64 next = std::numeric_limits<qint64>::max();
    // The next byte still on its way; bytes that arrived and wait unread are no event (a pause
    // with unread input would otherwise never move the clock).
    if (m_open) {
        const qsizetype arrived = arrived_count();
        if (arrived < m_incoming.size()) next = m_incoming[arrived].at_ns;
    }
    if (!m_timed.isEmpty()) next = qMin(next, m_timed.first().at_ns);
    if (!m_outgoing.isEmpty()) next = qMin(next, m_outgoing.first().at_ns);
    return next;
}

void PortDouble::advance_to(qint64 t) {
    if (t > m_now && on_wait) on_wait();
    for (;;) {
        // The earlier of the next scheduled action and the next of the program's bytes to cross.
        const bool timed = !m_timed.isEmpty() && m_timed.first().at_ns <= t;
        const bool crossing = !m_outgoing.isEmpty() && m_outgoing.first().at_ns <= t;
        if (!timed && !crossing) break;
        // At equal times the scheduled action goes first.
        if (crossing && (!timed || m_outgoing.first().at_ns < m_timed.first().at_ns)) {
            hand_over(m_outgoing.first().at_ns);
            continue;
        }
        // Taken off the list before it runs, because the action may schedule others.
        Timed next = m_timed.takeFirst();
        move_clock_to(next.at_ns);
        next.action();
    }
    move_clock_to(t);
}

void PortDouble::move_clock_to(qint64 t) {
    m_now = qMax(m_now, t);
    // Relaxed is enough: no other data is published through this number.
    m_now_mirror.store(m_now, std::memory_order_relaxed);
}

SerialPort::Wait PortDouble::wait_for_input(qint64 deadline_ns) {
    if (on_wait) on_wait();
    advance_to(m_now);  // what is due now happens before the input is looked at
    for (;;) {
        // The order of these tests decides ties: input that has arrived wins over a cancel or a
        // passed deadline.
        if (m_open && arrived_count() > 0) return Wait::Data;
        if (m_failed) return Wait::Failed;
        if (cancel_requested()) return Wait::Cancelled;
        if (m_now >= deadline_ns) return Wait::Deadline;
        advance_to(qMin(next_event_ns(), wait_end(deadline_ns)));
    }
}

SerialPort::Wait PortDouble::pause_until(qint64 deadline_ns) {
    if (on_wait) on_wait();
    advance_to(m_now);
    for (;;) {
        // Neither input nor a failed device ends a pause, though events due on the way still run.
        if (cancel_requested()) return Wait::Cancelled;
        if (m_now >= deadline_ns) return Wait::Deadline;
        advance_to(qMin(next_event_ns(), wait_end(deadline_ns)));
    }
}
