#include "firmware/firmware_transfer.h"

#include <QCoreApplication>

#include "common/log_categories.h"
#include "common/number_text.h"
#include "link/module_connection.h"
#include "link/unfinished_update.h"

namespace {
// Texts of the firmware log and its message box.
constexpr int kTextPortNotOpen = 107;
constexpr int kTextLinkErrorTitle = 108;
constexpr int kTextStarting = 133;
constexpr int kTextImageReady = 134;
constexpr int kTextHeaderSent = 135;
constexpr int kTextNotAcknowledged = 136;
constexpr int kTextDone = 137;
constexpr int kTextPortErrorFirst = 138;
constexpr int kTextPortErrorSecond = 139;
constexpr int kTextNoBanner = 144;
constexpr int kTextNotBootloader = 145;

constexpr double kOpenSettleSeconds = 0.1;
constexpr double kRequestSettleSeconds = 0.05;

QString refused_text(const QString& reason) {
    return QCoreApplication::translate("FirmwareTransfer", "The image was refused and nothing was sent: %1.")
        .arg(reason);
}

// One byte within the limit, and it is the acknowledgement (a time-out, a cancel or a failed port
// is none).
bool acknowledged(const Received& reply) {
    return reply.complete() && reply.bytes[0] == FirmwareTransfer::kAck;
}

// From the header on, each acknowledgement releases the next block: the waits are on the
// transfer's critical path until the update ends.
class PromptWakeups {
public:
    explicit PromptWakeups(SerialPort& port) : m_port(port) { m_port.set_prompt_wakeups(true); }
    ~PromptWakeups() { m_port.set_prompt_wakeups(false); }
    PromptWakeups(const PromptWakeups&) = delete;
    PromptWakeups& operator=(const PromptWakeups&) = delete;

private:
    SerialPort& m_port;
};
}  // namespace

FirmwareTransfer::FirmwareTransfer(SerialLink& link, ConnectionStep connect, QObject* parent)
    : QObject(parent), m_link(link), m_connect(std::move(connect)) {}

QString FirmwareTransfer::recovery_text() {
    return UnfinishedUpdate::recovery_text();
}

FirmwareTransfer::Outcome FirmwareTransfer::firmware_update(int button) {
    if (button != 1 && button != 2) return Outcome::Ignored;
    const Outcome outcome = run(button);
    qCDebug(lcFirmware) << "update ended:" << int(outcome) << m_blocks_sent << "blocks";
    emit finished(outcome, m_reported);
    return outcome;
}

QString FirmwareTransfer::line(int index) const {
    return QLatin1Char('\n') + m_link.host().text(index);
}

void FirmwareTransfer::set_log(const QString& text) {
    m_log = text;
    emit logChanged(m_log);
}

FirmwareTransfer::Outcome FirmwareTransfer::finish(Outcome outcome, bool close_port) {
    if (close_port) m_link.rs232_port_close();
    m_link.host().set_busy_pointer(false);
    return outcome;
}

FirmwareTransfer::Outcome FirmwareTransfer::refuse(Outcome outcome, const QString& log) {
    qCDebug(lcFirmware) << "image refused:" << m_refusal;
    set_log(log);
    m_link.host().set_status(log);
    return outcome;
}

bool FirmwareTransfer::check_module(const QString& expected) {
    SerialPort& port = m_link.port();
    const qint64 start = port.now_ns();
    const qint64 limit = start + SerialLink::ns(kVerifyLimitSeconds);
    for (qint64 attempt = start; attempt <= limit; attempt += SerialLink::ns(kVerifyEverySeconds)) {
        if (port.now_ns() < attempt && !m_link.pause(double(attempt - port.now_ns()) / 1e9)) return false;
        // Bare: open, ask, the identification's reply rule; no search, no version question.
        port.setCommPort(m_link.port_number);
        port.setPortOpen(true);
        if (!port.PortOpen()) continue;
        // The identification's reply rule: until the reply is complete or its limit has passed.
        m_link.discard_input();
        m_link.command_send(ModuleConnection::kIdentify, 0, 0);
        const qint64 deadline = port.now_ns() + qint64(reply_limit_ms) * SerialPort::kNsPerMs;
        QByteArray reply_bytes;
        bool waited = true;
        for (;;) {
            reply_bytes += port.Input();
            if (identify_reply_complete(reply_bytes)) break;
            const SerialPort::Wait wait = port.wait_for_input(deadline);
            if (wait == SerialPort::Wait::Data) continue;
            reply_bytes += port.Input();
            waited = wait != SerialPort::Wait::Cancelled;
            break;
        }
        m_link.last_reply = reply_bytes;
        port.setPortOpen(false);
        if (!waited) return false;
        const IdentifyReply reply = parse_identify_reply(reply_bytes);
        qCDebug(lcFirmware) << "check after the update:"
                            << (reply.found ? reply.version : QStringLiteral("no answer"));
        if (!reply.found) continue;
        m_reported = reply;
        if (reply.version == expected) return true;
    }
    return false;
}

FirmwareTransfer::Banner FirmwareTransfer::collect_banner(qint64 t0) {
    SerialPort& port = m_link.port();
    const qint64 limit = t0 + SerialLink::ns(kBannerLimitMs / 1000.0);
    const qint64 quiet = SerialLink::ns(kBannerQuietMs / 1000.0);
    Banner banner;
    qint64 last_arrival = port.now_ns();
    for (;;) {
        if (port.device_failed()) {
            banner.port_failed = true;
            return banner;
        }
        if (port.InBufferCount() > 0) {
            banner.bytes += port.Input();
            last_arrival = port.now_ns();
        }
        const qint64 now = port.now_ns();
        // Enough characters and the line has gone quiet: the banner is complete. Adapters hold
        // bytes back for up to 16 ms and radio links deliver in bursts, so a pause shorter than
        // the quiet time does not end it.
        if (banner.bytes.size() >= kBannerMinChars && now - last_arrival >= quiet) return banner;
        if (now > limit) return banner;
        const qint64 deadline =
            banner.bytes.size() >= kBannerMinChars ? qMin(last_arrival + quiet, limit + 1) : limit + 1;
        const SerialPort::Wait wait = port.wait_for_input(deadline);
        if (wait == SerialPort::Wait::Failed) {
            banner.port_failed = true;
            return banner;
        }
        if (wait == SerialPort::Wait::Cancelled) {
            banner.cancelled = true;
            return banner;
        }
    }
}

FirmwareTransfer::Outcome FirmwareTransfer::run(int button) {
    UiHost& host = m_link.host();
    SerialPort& port = m_link.port();
    m_blocks_sent = 0;
    emit progressChanged(0, 0);

    // Every way out of the update unlocks the controls once, after everything else it did.
    ControlsLock lock(host);
    set_log(QString());
    host.set_status(QString());

    m_image_source.clear();
    m_image_version.clear();
    m_refusal.clear();
    m_reported = IdentifyReply{};
    m_bootloader_requested = false;

    // A file image is asked for before the module is contacted; cancelling sends nothing.
    std::optional<FirmwareImage> file_image;
    if (button == 2) {
        file_image = FirmwareImage::from_file_dialog(host.dialogs());
        if (!file_image) return Outcome::NoFile;
        m_image_source = file_image->path();
        m_image_version = file_image->version_text();
    } else {
        m_image_source = QStringLiteral("built-in");
        m_image_version = FirmwareImage::built_in(FirmwareImage::kInfraredResource).version_text();
    }

    emit imageChosen(m_image_source, m_image_version);
    // Every image is checked before the bootloader is asked for: a refused one sends nothing and
    // leaves the module running its firmware. The built-in image is chosen by the banner, so both
    // are checked.
    if (button == 1) {
        for (int resource : {FirmwareImage::kInfraredResource, FirmwareImage::kBluetoothResource}) {
            const FirmwareImage image = FirmwareImage::built_in(resource);
            const FirmwareImage::Refusal refusal = image.refusal(allow_placeholder);
            if (refusal == FirmwareImage::Refusal::Placeholder) {
                m_refusal = image.refusal_text(refusal);
                return refuse(Outcome::PlaceholderRefused, ModuleConnection::no_firmware_text());
            }
            if (refusal != FirmwareImage::Refusal::None) {
                m_refusal = image.refusal_text(refusal);
                return refuse(Outcome::ImageRefused, refused_text(m_refusal));
            }
        }
    } else if (const auto refusal = file_image->refusal(allow_placeholder);
               refusal != FirmwareImage::Refusal::None) {
        m_refusal = file_image->refusal_text(refusal);
        return refuse(Outcome::ImageRefused, refused_text(m_refusal));
    }

    if (m_connect) {
        const IdentifyReply identified = m_connect();
        if (identified.found) emit moduleIdentified(identified.version);
    }
    host.set_status(QString());
    m_link.rs232_port_close();
    if (m_link.port_number == 0) {
        // The connection step has reported it (and unlocked the controls; once more does no harm).
        qCDebug(lcFirmware) << "no port for the update";
        return finish(Outcome::NoPort, false);
    }
    // The connection step unlocks the controls when the module does not identify itself (a module
    // that only runs its bootloader); the transfer itself must run locked.
    lock.renew();

    port.setCommPort(m_link.port_number);
    port.setPortOpen(true);
    m_link.pause(kOpenSettleSeconds);
    if (!port.PortOpen()) {
        host.dialogs().message_box(host.text(kTextPortNotOpen), host.text(kTextLinkErrorTitle),
                                   MsgIcon::Error, MsgButtons::Ok);
        port.setPortOpen(false);
        m_link.port_number = 0;
        m_link.link_failed = true;
        return finish(Outcome::PortNotOpen, false);
    }

    // Request the bootloader and collect its banner. The module restarts into its bootloader, so
    // what waits right after the request is stale and dropped.
    const qint64 t0 = port.now_ns();
    set_log(host.text(kTextStarting));
    m_bootloader_requested = true;
    UnfinishedUpdate(data_folder).begin(port.device_for_port(m_link.port_number), m_image_source);
    emit bootloaderRequested();
    m_link.command_send(kBootloaderCode, 0, 0);
    m_link.pause(kRequestSettleSeconds);
    port.Input();
    const Banner banner = collect_banner(t0);

    if (banner.port_failed) {
        // The port failed while the banner was awaited: reopen it at once and leave it open.
        port.setPortOpen(false);
        port.setPortOpen(true);
        set_log(host.text(kTextPortErrorFirst) + QLatin1Char(' ') + host.text(kTextPortErrorSecond) +
                QLatin1Char('\n') + recovery_text());
        emit updateEnded(false);
        return finish(Outcome::PortError, false);
    }
    if (banner.cancelled) return finish(Outcome::Cancelled, true);

    // The banner's first character is not part of its text.
    const QByteArray banner_text = banner.bytes.mid(1);
    if (!banner.bytes.isEmpty()) m_link.last_reply = banner_text;
    qCDebug(lcFirmware) << "banner:" << banner.bytes.size() << "characters";
    append_log(QLatin1Char('\n') + QString::fromLatin1(banner_text));
    if (banner.bytes.size() < kBannerMinChars) {
        append_log(host.text(kTextNoBanner));
        return finish(Outcome::NoBanner, true);
    }
    if (!FirmwareImage::names_bootloader(banner_text)) {
        append_log(line(kTextNotBootloader));
        return finish(Outcome::NotBootloader, true);
    }

    const FirmwareImage image =
        button == 1 ? FirmwareImage::built_in(FirmwareImage::resource_for_banner(banner_text)) : *file_image;
    host.set_busy_pointer(true);
    // An image that ends inside its length field cannot say how much to send: it is treated as
    // asking for one block, which is not there, so the update ends unacknowledged.
    const double length = image.has_length() ? image.payload_length() : double(FirmwareImage::kBlockBytes);
    const qint64 total = image.has_length() ? image.block_count() : 1;

    append_log(line(kTextImageReady));
    const PromptWakeups prompt(port);
    // Whatever came after the banner is no acknowledgement of the header.
    port.Input();
    m_link.data_send(image.header());
    append_log(line(kTextHeaderSent));
    const QString log_before_blocks = m_log;

    const auto not_acknowledged = [&] {
        append_log(line(kTextNotAcknowledged));
        // A pulled cable is named, not left to pass for a module that stopped answering.
        if (port.device_failed())
            append_log(QLatin1Char('\n') +
                       ModuleConnection::device_gone_text(port.device_for_port(port.CommPort())));
        append_log(QLatin1Char('\n') + recovery_text());
        emit updateEnded(false);
        // Closed here too: a caller that opened the connection must not go on talking to a
        // bootloader.
        return finish(Outcome::NotAcknowledged, true);
    };

    bool last_block_short = false;
    for (qint64 offset = 0; double(offset) < length; offset += FirmwareImage::kBlockBytes) {
        set_log(log_before_blocks + QLatin1Char(' ') +
                QString::number(round_half_even(double(offset) / kPercentDivisor)) + QStringLiteral(" %"));
        emit progressChanged(m_blocks_sent, total);
        if (!acknowledged(m_link.receive(1, kAckLimitSeconds))) return not_acknowledged();
        const QByteArray block = image.block(offset);
        // The image ended before its length field says: nothing is left to send.
        if (block.isEmpty()) return not_acknowledged();
        m_link.data_send(block);
        ++m_blocks_sent;
        last_block_short = block.size() < FirmwareImage::kBlockBytes;
    }
    // A short last block (the image ended early) is no success unless the bootloader took it.
    if (last_block_short) {
        if (!acknowledged(m_link.receive(1, kAckLimitSeconds))) return not_acknowledged();
    }

    emit progressChanged(m_blocks_sent, total);
    // No acknowledgement is awaited after the last block; one that arrives goes with the port.
    m_link.rs232_port_close();
    if (verify) {
        const QString before = m_log;
        append_log(QLatin1Char('\n') +
                   QCoreApplication::translate("FirmwareTransfer", "Asking the module for its version …"));
        if (!check_module(image.version_text())) {
            if (m_link.cancelled()) {
                set_log(before);
                return finish(Outcome::Cancelled, false);
            }
            const QString why =
                m_reported.found
                    ? QCoreApplication::translate("FirmwareTransfer",
                                                  "The module reports %1, not the image's version %2.")
                          .arg(m_reported.version, image.version_text())
                    : QCoreApplication::translate("FirmwareTransfer",
                                                  "The module did not answer within %1 s after the update.")
                          .arg(kVerifyLimitSeconds);
            set_log(before + QLatin1Char('\n') + why + QLatin1Char('\n') + recovery_text());
            emit updateEnded(false);
            return finish(Outcome::NotVerified, false);
        }
        set_log(before + QLatin1Char('\n') +
                QCoreApplication::translate("FirmwareTransfer", "The module reports %1, the image's version")
                    .arg(m_reported.version));
    }
    append_log(line(kTextDone));
    UnfinishedUpdate(data_folder).end();
    emit updateEnded(true);
    return finish(Outcome::Succeeded, false);
}
