#pragma once

#include <QByteArray>
#include <functional>
#include <optional>

#include "config/cv_image.h"
#include "link/serial_link.h"

// Moves the configuration between the program and the module: the read (command 0x04) and the
// write (command 0x03 with its 21-byte data phase). Each call is one whole user action: open the
// connection, lock, exchange, and on every way out close the port, unlock and restore the pointer.
// Runs on the link thread; a cancel (a close of the window) ends a read at its next wait and a
// write before its echo, quietly.
class ConfigTransfer {
public:
    static constexpr quint8 kWriteCode = 0x03;
    static constexpr quint8 kReadCode = 0x04;
    static constexpr qint16 kReplyBytes = 256;     // data replies are awaited whole
    static constexpr double kReadTimeoutS = 2.0;   // the whole read reply
    static constexpr double kEchoTimeoutS = 1.0;   // the write command's echo
    static constexpr double kFinalTimeoutS = 1.0;  // the answer to the written data
    static constexpr double kDrainWaitS = 0.05;    // lets the rest of the echo answer arrive
    static constexpr double kSettleWaitS = 0.1;    // after an accepted write, before closing
    static constexpr char kAccepted = 'U';         // first byte of the answer to the data

    // Texts of the language table.
    static constexpr int kTextReadDone = 46;
    static constexpr int kTextErrorTitle = 108;
    static constexpr int kTextError = 109;
    static constexpr int kTextNoAnswer = 110;
    static constexpr int kTextWrongAnswer = 111;
    static constexpr int kTextWriting = 125;
    static constexpr int kTextWriteDone = 126;

    enum class Outcome { NotConnected, Cancelled, Done, NoAnswer, WrongAnswer };
    // The failure box's text: text 109, then why (text 110, text 111, or the device that went).
    static QString failure_text(SerialLink& link, Outcome outcome);

    // How the read judges the module's reply to `command` (as command_send put it on the wire):
    // Done with the image bytes 0..20 that follow the echo, NoAnswer for a receive that did not
    // complete, WrongAnswer when the reply does not start with the echo of the command code.
    struct ReadReply {
        Outcome outcome = Outcome::WrongAnswer;
        QByteArray bytes;
    };
    static ReadReply read_reply(const QByteArray& command, const Received& reply);
    // The frame body (0xAA code 0 0) that command_send puts on the wire for `code`.
    static QByteArray command_body(quint8 code);

    // `rs232_port_open` opens the connection (identification included); the transfer judges the
    // outcome by whether the port is open afterwards.
    ConfigTransfer(SerialLink& link, std::function<bool()> rs232_port_open);

    // Reads bytes 0..20 from the module. On success `received` gets them (the window stores them
    // in the image, shows them and clears the unsaved mark) before the port is closed; it runs on
    // the link thread and hands them on.
    Outcome read(const std::function<void(const QByteArray&)>& received);

    // Writes bytes 0..20 of `image` (built by the caller before the connection is opened).
    Outcome write(const CvImage& image);

    // ---- the pieces of an exchange, for several exchanges in one connection (checked write) ----
    bool open() {
        m_port_open();
        return m_link.port().PortOpen();
    }
    // The pointer and the lock around the exchanges, and their end.
    void begin();
    void finish();
    void close_port();
    // On the open port: command 0x04 and its judged reply; no box, no status text.
    ReadReply read_exchange();
    // On the open port: command 0x03, its echo, the 21 bytes and the final answer, then the settle
    // wait; no box, no status text. A cancel ends it quietly only before the echo (Cancelled).
    Outcome write_exchange(const CvImage& image);
    // The failure box (text 109 with 110 or 111), the status line text 109 when asked, then the
    // port closed and the controls unlocked.
    Outcome fail(Outcome outcome, bool status_line);
    // Ended by a close of the window: no box, nothing more on the wire.
    Outcome cancelled();

private:
    SerialLink& m_link;
    std::function<bool()> m_port_open;
    // Held from begin() to finish() or a failure: a transfer that ends any other way unlocks too.
    std::optional<ControlsLock> m_lock;
};
