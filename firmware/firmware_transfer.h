#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "firmware/firmware_image.h"
#include "link/module_connection.h"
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
        ImageRefused,        // the image fails its check (cut short, length, version field, placeholder)
        Cancelled,           // the program is ending
        NoFile,              // the file dialog was cancelled
        NoPort,              // no port could be used (the connection step has reported it)
        PortNotOpen,         // text 107
        PortError,           // the port failed while the banner was awaited (texts 138, 139)
        NoBanner,            // text 144
        NotBootloader,       // text 145
        NotAcknowledged,     // text 136
        NotVerified,         // every block went out, but the module does not report the image's version
        Succeeded,           // text 137
    };

    static constexpr quint8 kBootloaderCode = 0x10;
    static constexpr char kAck = 0x01;
    static constexpr int kBannerMinChars = 28;      // the banner counts once more than 27 arrived
    static constexpr qint64 kBannerQuietMs = 100;   // ...and the line has been quiet this long
    static constexpr qint64 kBannerLimitMs = 5000;  // from the request on
    static constexpr double kAckLimitSeconds = 1.0;
    static constexpr double kPercentDivisor = 532;  // the built-in payload length / 100, rounded down
    // The check after the last block: a bare identification every 0.5 s for up to 5 s (the module
    // restarts into its new firmware first).
    static constexpr double kVerifyEverySeconds = 0.5;
    static constexpr double kVerifyLimitSeconds = 5.0;

    // The connection step an update begins with (open, identify, check the version), run on the
    // transfer's thread; it returns what the module identified itself as (not found: nothing
    // answered as a module). Its outcome is not examined otherwise: a module that only runs its
    // bootloader is still updated. Unset: no connection step.
    using ConnectionStep = std::function<IdentifyReply()>;

    explicit FirmwareTransfer(SerialLink& link, ConnectionStep connect = {}, QObject* parent = nullptr);

    // [FIRMWARE] ALLOW_PLACEHOLDER=1: placeholder images may be sent (the demo and the tests).
    bool allow_placeholder = false;
    // [FIRMWARE] VERIFY: after the last block the module must report the image's version.
    bool verify = true;
    // How long the check's identification waits for a complete reply (the connection's limit).
    int reply_limit_ms = ModuleConnection::kReplyLimitDefaultMs;
    // Where the note of an update that has not ended well goes (empty: none is kept).
    QString data_folder;
    // What a user does with a module left in its bootloader.
    static QString recovery_text();

    // button: 1 = left press (the built-in image the bootloader asks for), 2 = right press
    // (an image file, asked for before the module is contacted); anything else does nothing.
    Outcome firmware_update(int button);

    const QString& log() const { return m_log; }
    // The image of the last update: "built-in" or the file's path, and the version it carries
    // ("V1.01a"; empty when its version field is not one).
    const QString& image_source() const { return m_image_source; }
    const QString& image_version() const { return m_image_version; }
    // Why the image was refused (ImageRefused, PlaceholderRefused).
    const QString& refusal() const { return m_refusal; }
    // What the module reported after the last block (empty: it did not answer).
    const IdentifyReply& reported() const { return m_reported; }
    // Whether the bootloader was asked for in the last update (the module may be left in it).
    bool bootloader_requested() const { return m_bootloader_requested; }
    // Blocks written in the last update.
    qint64 blocks_sent() const { return m_blocks_sent; }

signals:
    void logChanged(const QString& log);
    // The connection step found a module running firmware `version`.
    void moduleIdentified(const QString& version);
    // `sent` of `total` blocks are out (total 0: no transfer running).
    void progressChanged(qint64 sent, qint64 total);
    // The image that will be sent is known and checked (`source`: "built-in" or the file's path).
    void imageChosen(const QString& source, const QString& version);
    // The bootloader request goes out now (the module may stay in its bootloader from here on),
    // and the update has ended after it (`checked`: the module reports the image's version).
    void bootloaderRequested();
    void updateEnded(bool checked);
    // The update has ended with `outcome`; `reported` is what the module reported after the last
    // block (not found: it did not answer, or no block went out).
    void finished(FirmwareTransfer::Outcome outcome, const IdentifyReply& reported);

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
    // The ending of an update that reached the port: closes it when asked, normal pointer.
    Outcome finish(Outcome outcome, bool close_port);
    // Refuses an image before anything is sent.
    Outcome refuse(Outcome outcome, const QString& log);
    // The bare identification after the last block, until the image's version is reported.
    bool check_module(const QString& expected);
    void set_log(const QString& text);
    void append_log(const QString& text) { set_log(m_log + text); }
    QString line(int index) const;

    SerialLink& m_link;
    ConnectionStep m_connect;
    QString m_log;
    qint64 m_blocks_sent = 0;
    QString m_image_source;
    QString m_image_version;
    QString m_refusal;
    IdentifyReply m_reported;
    bool m_bootloader_requested = false;
};
