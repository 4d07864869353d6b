#include "link/serial_link.h"

bool reply_echoes(const QByteArray& command, const QByteArray& reply) {
    return !reply.isEmpty() && command.size() >= 2 && reply.at(0) == command.at(1);
}

SerialLink::SerialLink(SerialPort& port, UiHost& host) : m_port(port), m_host(host) {}

void SerialLink::command_send(quint8 code, quint8 p1, quint8 p2) {
    last_command = QByteArray(1, kStartByte) + char(code) + char(p1) + char(p2);
    m_port.Output(QByteArray(1, kLeadByte) + last_command);
}

void SerialLink::data_send(const QByteArray& bytes) {
    last_command = bytes;
    m_port.Output(bytes);
}

void SerialLink::discard_input() {
    last_reply = m_port.Input();
}

QByteArray SerialLink::rs232_in(qint16 menge, double max_time) {
    const qint64 start = m_port.now_ns();
    const qint64 limit = ns(max_time);
    // The limit counts as passed once more than `max_time` has gone by.
    const qint64 deadline = start + limit + 1;
    QByteArray collected;
    for (;;) {
        if (m_port.InBufferCount() > 0) collected += m_port.Input();
        bool done = collected.size() >= menge;
        if (m_port.now_ns() - start > limit) {
            done = true;
            collected = kTimeoutReply;
        }
        if (done) break;
        SerialPort::Wait wait = m_port.wait_for_input(deadline);
        // A failed device has been closed: nothing more can arrive before the limit.
        if (wait == SerialPort::Wait::Failed) wait = m_port.pause_until(deadline);
        if (wait == SerialPort::Wait::Cancelled) {
            collected = kTimeoutReply;
            break;
        }
    }
    return collected;
}

bool SerialLink::pause(double seconds) {
    return m_port.pause_until(m_port.now_ns() + ns(seconds)) != SerialPort::Wait::Cancelled;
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
