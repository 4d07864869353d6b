#pragma once

#include <QByteArray>
#include <QObject>

#include "common/procedure_host.h"
#include "platform/serial_port.h"

// What rs232_in returns when its time limit passed.
inline const QByteArray kTimeoutReply = QByteArrayLiteral("***TIMEOUT***");

// The module answers a command with a block whose first byte repeats the command's code: true when
// `reply` begins with the code of the frame body `command`.
bool reply_echoes(const QByteArray& command, const QByteArray& reply);

// The only channel to the module: command frames, the receive operation with a time limit, the
// closing of the port and the lock of the transfer controls. Holds the link state.
class SerialLink : public QObject {
    Q_OBJECT
public:
    // Frame layout: lead byte, start byte, code, two parameters.
    static constexpr char kLeadByte = 0x00;
    static constexpr char kStartByte = char(0xAA);

    SerialLink(SerialPort& port, UiHost& host, QObject* parent = nullptr);

    // Link state (held here for the main window).
    quint8 port_number = 0;   // 1..32, 0 = search first
    QByteArray last_command;  // body of the last frame (0xAA code p1 p2) or a raw data block
    QByteArray last_reply;    // last text taken from the port
    bool link_failed = false;

    SerialPort& port() { return m_port; }
    UiHost& host() { return m_host; }

    // Stores the body in last_command and writes 0x00 + body in one write.
    void command_send(quint8 code, quint8 p1, quint8 p2);

    // Writes a data phase raw and remembers it in last_command.
    void data_send(const QByteArray& bytes);

    // Reads every waiting byte into last_reply (the "discard waiting input" step).
    void discard_input();

    // Collects bytes until at least `menge` arrived or `max_time` seconds passed (then exactly
    // "***TIMEOUT***"). Never call from a slot of the port's own signals.
    QByteArray rs232_in(qint16 menge, double max_time);

    // Whether last_reply begins with the code of last_command.
    bool reply_echoes_command() const { return reply_echoes(last_command, last_reply); }

    // Waits 0.1 s processing events, then closes the port when it is open.
    void rs232_port_close();

    // Disable / enable the transfer controls, then process events once.
    void controls_lock();
    void controls_unlock();

private:
    SerialPort& m_port;
    UiHost& m_host;
};
