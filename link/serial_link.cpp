#include "link/serial_link.h"

#include "common/log_categories.h"

const char* receive_end_name(ReceiveEnd end) {
    switch (end) {
        case ReceiveEnd::Complete:
            return "complete";
        case ReceiveEnd::TimedOut:
            return "timed out";
        case ReceiveEnd::Cancelled:
            return "cancelled";
        case ReceiveEnd::PortFailed:
            return "port failed";
    }
    return "?";
}

bool reply_echoes(const QByteArray& command, const QByteArray& reply) {
    return !reply.isEmpty() && command.size() >= 2 && reply.at(0) == command.at(1);
}

SerialLink::SerialLink(SerialPort& port, UiHost& host) : m_port(port), m_host(host) {}

void SerialLink::command_send(quint8 code, quint8 p1, quint8 p2) {
    last_command = QByteArray(1, kStartByte) + char(code) + char(p1) + char(p2);
    m_port.Output(QByteArray(1, kLeadByte) + last_command);
    qCDebug(lcLink).noquote() << "->" << last_command.toHex(' ');
}

void SerialLink::data_send(const QByteArray& bytes) {
    last_command = bytes;
    m_port.Output(bytes);
    qCDebug(lcLink).noquote() << "->" << bytes.size() << "data bytes";
}

void SerialLink::discard_input() {
    last_reply = m_port.Input();
}

Received SerialLink::receive(qint16 menge, double max_time) {
    const qint64 start = m_port.now_ns();
    const qint64 limit = ns(max_time);
    // The limit counts as passed once more than `max_time` has gone by.
    const qint64 deadline = start + limit + 1;
    Received got;
    for (;;) {
        // Input() takes what the system holds and is empty when nothing came: asking for the count
        // first would look at the device twice on every pass.
        got.bytes += m_port.Input();
        if (m_port.now_ns() - start > limit) {
            m_port.note(QStringLiteral("time-out: %1 of %2 bytes in %3 s")
                            .arg(got.bytes.size())
                            .arg(menge)
                            .arg(max_time));
            got.end = ReceiveEnd::TimedOut;
            break;
        }
        if (got.bytes.size() >= menge) {
            got.end = ReceiveEnd::Complete;
            break;
        }
        const SerialPort::Wait wait = m_port.wait_for_input(deadline);
        // A device that hung up or vanished has been closed: nothing more can arrive, and the
        // caller hears of it at once instead of at the limit.
        if (wait == SerialPort::Wait::Failed) {
            got.end = ReceiveEnd::PortFailed;
            break;
        }
        if (wait == SerialPort::Wait::Cancelled) {
            m_port.note(QStringLiteral("cancelled"));
            got.end = ReceiveEnd::Cancelled;
            break;
        }
    }
    last_reply = got.reply();
    qCDebug(lcLink).noquote() << "<-" << got.bytes.toHex(' ') << receive_end_name(got.end);
    return got;
}

bool SerialLink::pause(double seconds) {
    if (m_port.pause_until(m_port.now_ns() + ns(seconds)) != SerialPort::Wait::Cancelled) return true;
    m_port.note(QStringLiteral("cancelled"));
    return false;
}

void SerialLink::rs232_port_close() {
    pause(0.1);
    if (m_port.PortOpen()) m_port.setPortOpen(false);
}

void SerialLink::controls_lock() {
    m_host.set_controls_locked(true);
}

void SerialLink::controls_unlock() {
    m_host.set_controls_locked(false);
}
