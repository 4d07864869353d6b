#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "firmware/firmware_image.h"
#include "link/serial_link.h"

// The firmware update: connects, asks the module for its bootloader (0x10), recognises the
// bootloader by its banner, picks the image, sends the 17-byte header and then the payload in
// 128-byte blocks, each released by a one-byte acknowledgement (0x01). Every stage is a line of
// the log (the firmware page's label). Runs on the link thread with the controls locked; its
// signals reach the window queued.
class FirmwareTransfer : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Ignored,             // neither the left nor the right button
        PlaceholderRefused,  // the built-in images are placeholders and the settings do not allow them
        Cancelled,           // the program is ending
        NoFile,              // the file dialog was cancelled
        NoPort,              // no port could be used (the connection step has reported it)
        PortNotOpen,         // text 107
        PortError,           // the port failed while the banner was awaited (texts 138, 139)
        NoBanner,            // text 144
        NotBootloader,       // text 145
        NotAcknowledged,     // text 136
        Succeeded,           // text 137
    };

    static constexpr quint8 kBootloaderCode = 0x10;
    static constexpr char kAck = 0x01;
    static constexpr int kBannerMinChars = 28;      // the banner counts once more than 27 arrived
    static constexpr qint64 kBannerQuietMs = 100;   // ...and the line has been quiet this long
    static constexpr qint64 kBannerLimitMs = 5000;  // from the request on
    static constexpr double kAckLimitSeconds = 1.0;
    static constexpr double kPercentDivisor = 532;  // the built-in payload length / 100, rounded down

    explicit FirmwareTransfer(SerialLink& link, QObject* parent = nullptr);

    // The connection step (open, identify, check the version). Its outcome is not examined: a
    // module that only runs its bootloader is still updated. Unset: nothing is done.
    std::function<void()> rs232_port_open;
    // [FIRMWARE] ALLOW_PLACEHOLDER=1: placeholder images may be sent (the demo and the tests).
    bool allow_placeholder = false;
    // The log and status text of a refused placeholder update.
    static QString placeholder_refusal_text();

    // button: 1 = left press (the built-in image the bootloader asks for), 2 = right press
    // (an image file, asked for before the module is contacted); anything else does nothing.
    Outcome firmware_update(int button);

    const QString& log() const { return m_log; }
    // Blocks written in the last update.
    qint64 blocks_sent() const { return m_blocks_sent; }

signals:
    void logChanged(const QString& log);
    // `sent` of `total` blocks are out (total 0: no transfer running).
    void progressChanged(qint64 sent, qint64 total);

private:
    struct Banner {
        QByteArray bytes;
        bool port_failed = false;
        bool cancelled = false;
    };
    Outcome run(int button);
    // Collects the bootloader's banner: it ends when at least 28 characters came and the line
    // has been quiet for 100 ms, or 5 s after `t0`.
    Banner collect_banner(qint64 t0);
    Outcome finish(Outcome outcome, bool close_port);
    void set_log(const QString& text);
    void append_log(const QString& text) { set_log(m_log + text); }
    QString line(int index) const;

    SerialLink& m_link;
    QString m_log;
    qint64 m_blocks_sent = 0;
};
