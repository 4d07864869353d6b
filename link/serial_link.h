#pragma once

#include <QByteArray>
#include <atomic>

#include "common/procedure_host.h"
#include "platform/serial_port.h"

// What rs232_in returns when its time limit passed.
inline const QByteArray kTimeoutReply = QByteArrayLiteral("***TIMEOUT***");

// How a receive ended.
enum class ReceiveEnd {
    Complete,    // the wanted count arrived within the time limit
    TimedOut,    // the limit passed first
    Cancelled,   // a cancel of the running exchange ended the wait
    PortFailed,  // the device hung up or vanished (the port is closed)
};

// What a receive took from the port and how it ended. `bytes` holds everything that arrived, also
// when the wait ended early.
struct Received {
    QByteArray bytes;
    ReceiveEnd end = ReceiveEnd::TimedOut;
    bool complete() const { return end == ReceiveEnd::Complete; }
    // The bytes when complete, else exactly "***TIMEOUT***" (what rs232_in returns).
    QByteArray reply() const { return complete() ? bytes : kTimeoutReply; }
};

const char* receive_end_name(ReceiveEnd end);

// The module answers a command with a block whose first byte repeats the command's code: true when
// `reply` begins with the code of the frame body `command`.
bool reply_echoes(const QByteArray& command, const QByteArray& reply);

// The only channel to the module: command frames, the receive operation with a time limit, the
// closing of the port and the lock of the transfer controls. Holds the link state. Used on the
// link thread only, except the two atomic fields, which the window reads and sets between
// exchanges.
class SerialLink {
public:
    // Frame layout: lead byte, start byte, code, two parameters.
    static constexpr char kLeadByte = 0x00;
    static constexpr char kStartByte = char(0xAA);

    SerialLink(SerialPort& port, UiHost& host);

    // Link state.
    std::atomic<quint8> port_number{0};  // 1..32, 0 = search first
    QByteArray last_command;             // body of the last frame (0xAA code p1 p2) or a raw data block
    QByteArray last_reply;               // last text taken from the port
    std::atomic_bool link_failed{false};

    SerialPort& port() { return m_port; }
    UiHost& host() { return m_host; }

    // Stores the body in last_command and writes 0x00 + body in one write.
    void command_send(quint8 code, quint8 p1, quint8 p2);

    // Writes a data phase raw and remembers it in last_command.
    void data_send(const QByteArray& bytes);

    // Reads every waiting byte into last_reply (the "discard waiting input" step).
    void discard_input();

    // Collects bytes until at least `menge` arrived or `max_time` seconds passed; the count is
    // checked before the time in every pass. A cancel ends it at once, and so does a device that
    // hung up or vanished. The reply (or "***TIMEOUT***") is also kept in last_reply.
    Received receive(qint16 menge, double max_time);
    // The receive as text: the bytes, or exactly "***TIMEOUT***" for any end but a complete one
    // (cancelled() and device_gone() tell those apart). Also kept in last_reply.
    QByteArray rs232_in(qint16 menge, double max_time) { return receive(menge, max_time).reply(); }

    // Whether last_reply begins with the code of last_command.
    bool reply_echoes_command() const { return reply_echoes(last_command, last_reply); }

    // Pauses `seconds` on the link's clock. False when a cancel ended the pause early.
    bool pause(double seconds);

    // Whether the open device hung up or vanished (a pulled cable); cleared by the next open.
    bool device_gone() const { return m_port.device_failed(); }

    // Whether a cancel was requested for the running exchange (a close of the window).
    bool cancelled() const { return m_port.cancel_requested(); }

    // Waits 0.1 s, then closes the port when it is open.
    void rs232_port_close();

    // Disable / enable the transfer controls.
    void controls_lock();
    void controls_unlock();

    // Seconds on the link's clock as nanoseconds.
    static qint64 ns(double seconds) { return qint64(seconds * 1e9); }

private:
    SerialPort& m_port;
    UiHost& m_host;
};

// While it lives, a cancel request does not end the link's waits: a step that must run to its end
// once started (a configuration write past its echo).
class NotCancellable {
public:
    explicit NotCancellable(SerialPort& port) : m_port(port), m_flag(port.cancel_flag()) {
        m_port.set_cancel_flag(nullptr);
    }
    ~NotCancellable() { m_port.set_cancel_flag(m_flag); }
    NotCancellable(const NotCancellable&) = delete;
    NotCancellable& operator=(const NotCancellable&) = delete;

private:
    SerialPort& m_port;
    const std::atomic_bool* m_flag;
};
