#include "link/serial_link.h"

#include <QElapsedTimer>

#include "common/event_wait.h"

bool reply_echoes(const QByteArray& command, const QByteArray& reply) {
    return !reply.isEmpty() && command.size() >= 2 && reply.at(0) == command.at(1);
}

SerialLink::SerialLink(SerialPort& port, UiHost& host, QObject* parent)
    : QObject(parent), m_port(port), m_host(host) {}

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
    QElapsedTimer clock;
    clock.start();
    const qint64 limit_ms = qint64(max_time * 1000.0);
    QByteArray collected;
    NestedWait wait;
    connect(&m_port, &SerialPort::readyRead, &wait, &NestedWait::wake);
    for (;;) {
        process_events();
        if (m_port.InBufferCount() > 0) collected += m_port.Input();
        bool done = collected.size() >= menge;
        if (clock.elapsed() > limit_ms) {
            done = true;
            collected = kTimeoutReply;
        }
        if (done) break;
        // Sleep in a nested loop until bytes arrive or the limit passes (one ms past it, so the
        // next pass sees the limit as passed).
        if (wait.run(limit_ms - clock.elapsed() + 1) == NestedWait::Outcome::Cancelled) {
            collected = kTimeoutReply;
            break;
        }
    }
    process_events();
    return collected;
}

void SerialLink::rs232_port_close() {
    wait_seconds(0.1);
    if (m_port.PortOpen()) m_port.setPortOpen(false);
}

void SerialLink::controls_lock() {
    m_host.set_controls_locked(true);
    process_events();
}

void SerialLink::controls_unlock() {
    m_host.set_controls_locked(false);
    process_events();
}
