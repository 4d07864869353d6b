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
    qint64 t = qMax(m_now + delay_ns, m_last_byte_ns);
    for (char byte : bytes) {
        t += ns_per_byte;
        m_incoming.append({t, byte});
    }
    m_last_byte_ns = t;
}

void PortDouble::at(qint64 at_ns, std::function<void()> action) {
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
    m_incoming.clear();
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
    if (!m_open) return;
    writes.append({m_now, bytes});
    tap_sent(bytes);
    if (on_write) on_write(*this, bytes);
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
    return next;
}

void PortDouble::advance_to(qint64 t) {
    if (t > m_now && on_wait) on_wait();
    while (!m_timed.isEmpty() && m_timed.first().at_ns <= t) {
        Timed timed = m_timed.takeFirst();
        m_now = qMax(m_now, timed.at_ns);
        timed.action();
    }
    m_now = qMax(m_now, t);
}

SerialPort::Wait PortDouble::wait_for_input(qint64 deadline_ns) {
    if (on_wait) on_wait();
    advance_to(m_now);  // what is due now happens before the input is looked at
    for (;;) {
        if (m_open && arrived_count() > 0) return Wait::Data;
        if (m_failed) return Wait::Failed;
        if (cancel_requested()) return Wait::Cancelled;
        if (m_now >= deadline_ns) return Wait::Deadline;
        advance_to(qMin(next_event_ns(), deadline_ns));
    }
}

SerialPort::Wait PortDouble::pause_until(qint64 deadline_ns) {
    if (on_wait) on_wait();
    advance_to(m_now);
    for (;;) {
        if (cancel_requested()) return Wait::Cancelled;
        if (m_now >= deadline_ns) return Wait::Deadline;
        advance_to(qMin(next_event_ns(), deadline_ns));
    }
}
