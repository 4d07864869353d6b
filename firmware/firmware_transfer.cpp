#include "firmware/firmware_transfer.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include "common/event_wait.h"
#include "common/number_text.h"
#include "link/module_connection.h"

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

bool acknowledged(const QByteArray& reply) {
    return !reply.isEmpty() && reply[0] == FirmwareTransfer::kAck;
}
}  // namespace

FirmwareTransfer::FirmwareTransfer(SerialLink& link, QObject* parent) : QObject(parent), m_link(link) {}

FirmwareTransfer::Outcome FirmwareTransfer::firmware_update(int button) {
    if (button != 1 && button != 2) return Outcome::Ignored;
    // The button is locked while an update runs, but the connection step may offer an update of
    // its own from inside this one: that offer must not start a second transfer.
    if (m_running) return Outcome::Ignored;
    m_running = true;
    const auto done = qScopeGuard([this] { m_running = false; });
    return run(button);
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
    m_link.controls_unlock();
    return outcome;
}

FirmwareTransfer::Outcome FirmwareTransfer::run(int button) {
    UiHost& host = m_link.host();
    SerialPort& port = m_link.port();
    m_blocks_sent = 0;
    emit progressChanged(0, 0);

    m_link.controls_lock();
    set_log(QString());
    host.set_status(QString());

    // Placeholder images never reach a module: refused before anything is sent.
    if (button == 1 && !allow_placeholder && FirmwareImage::built_in_are_placeholders()) {
        set_log(ModuleConnection::no_firmware_text());
        host.set_status(ModuleConnection::no_firmware_text());
        m_link.controls_unlock();
        return Outcome::PlaceholderRefused;
    }

    // A file image is asked for before the module is contacted; cancelling sends nothing.
    std::optional<FirmwareImage> file_image;
    if (button == 2) {
        file_image = FirmwareImage::from_file_dialog(host.dialogs());
        if (!file_image) {
            m_link.controls_unlock();
            return Outcome::NoFile;
        }
    }

    if (rs232_port_open) rs232_port_open();
    host.set_status(QString());
    m_link.rs232_port_close();
    if (m_link.port_number == 0) {
        // The connection step has reported it (and unlocked the controls; once more does no harm).
        return finish(Outcome::NoPort, false);
    }
    // The connection step unlocks the controls when the module does not identify itself (a module
    // that only runs its bootloader); the transfer itself must run locked.
    m_link.controls_lock();

    port.setCommPort(m_link.port_number);
    port.setPortOpen(true);
    wait_seconds(kOpenSettleSeconds);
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
    QElapsedTimer since_request;
    since_request.start();
    set_log(host.text(kTextStarting));
    bool port_failed = false;
    NestedWait wait;
    connect(&port, &SerialPort::readyRead, &wait, &NestedWait::wake);
    connect(&port, &SerialPort::resourceError, &wait, [&] {
        port_failed = true;
        wait.wake();
    });
    m_link.command_send(kBootloaderCode, 0, 0);
    wait_seconds(kRequestSettleSeconds);
    port.Input();
    QByteArray banner;
    QElapsedTimer since_arrival;
    since_arrival.start();
    for (;;) {
        process_events();
        if (port_failed) break;
        if (port.InBufferCount() > 0) {
            banner += port.Input();
            since_arrival.restart();
        }
        // Enough characters and the line has gone quiet: the banner is complete. Adapters hold
        // bytes back for up to 16 ms and radio links deliver in bursts, so a shorter pause does
        // not end it (the rest of the banner would be read as the header's acknowledgement).
        const bool enough = banner.size() >= kBannerMinChars;
        if (enough && since_arrival.elapsed() >= kBannerQuietMs) break;
        if (since_request.elapsed() > kBannerLimitMs) break;
        qint64 wait_ms = kBannerLimitMs - since_request.elapsed() + 1;
        if (enough) wait_ms = qMin(wait_ms, kBannerQuietMs - since_arrival.elapsed());
        if (wait.run(wait_ms) == NestedWait::Outcome::Cancelled) break;
    }
    disconnect(&port, nullptr, &wait, nullptr);

    if (port_failed) {
        // The port failed while the banner was awaited: reopen it at once and leave it open.
        port.setPortOpen(false);
        port.setPortOpen(true);
        set_log(host.text(kTextPortErrorFirst) + QLatin1Char(' ') + host.text(kTextPortErrorSecond));
        return finish(Outcome::PortError, false);
    }

    // The banner's first character is not part of its text.
    if (!banner.isEmpty()) m_link.last_reply = banner.mid(1);
    append_log(QLatin1Char('\n') + QString::fromLatin1(m_link.last_reply));
    if (banner.size() < kBannerMinChars) {
        append_log(host.text(kTextNoBanner));
        return finish(Outcome::NoBanner, true);
    }
    if (!FirmwareImage::names_bootloader(m_link.last_reply)) {
        append_log(line(kTextNotBootloader));
        return finish(Outcome::NotBootloader, true);
    }

    const FirmwareImage image =
        button == 1 ? FirmwareImage::built_in(FirmwareImage::resource_for_banner(m_link.last_reply))
                    : *file_image;
    host.set_busy_pointer(true);
    // An image that ends inside its length field cannot say how much to send: it is treated as
    // asking for one block, which is not there, so the update ends unacknowledged.
    const double length = image.has_length() ? image.payload_length() : double(FirmwareImage::kBlockBytes);
    const qint64 total = image.has_length() ? image.block_count() : 1;

    append_log(line(kTextImageReady));
    // Whatever came after the banner is no acknowledgement of the header.
    port.Input();
    m_link.data_send(image.header());
    append_log(line(kTextHeaderSent));
    const QString log_before_blocks = m_log;

    const auto not_acknowledged = [&] {
        append_log(line(kTextNotAcknowledged));
        // Closed here too: a caller that opened the connection must not go on talking to a
        // bootloader.
        return finish(Outcome::NotAcknowledged, true);
    };

    bool last_block_short = false;
    for (qint64 offset = 0; double(offset) < length; offset += FirmwareImage::kBlockBytes) {
        set_log(log_before_blocks + QLatin1Char(' ') +
                QString::number(round_half_even(double(offset) / kPercentDivisor)) + QStringLiteral(" %"));
        emit progressChanged(m_blocks_sent, total);
        m_link.last_reply = m_link.rs232_in(1, kAckLimitSeconds);
        if (!acknowledged(m_link.last_reply)) return not_acknowledged();
        const QByteArray block = image.block(offset);
        // The image ended before its length field says: nothing is left to send.
        if (block.isEmpty()) return not_acknowledged();
        m_link.data_send(block);
        ++m_blocks_sent;
        last_block_short = block.size() < FirmwareImage::kBlockBytes;
    }
    // A short last block (the image ended early) is no success unless the bootloader took it.
    if (last_block_short) {
        m_link.last_reply = m_link.rs232_in(1, kAckLimitSeconds);
        if (!acknowledged(m_link.last_reply)) return not_acknowledged();
    }

    emit progressChanged(m_blocks_sent, total);
    append_log(line(kTextDone));
    return finish(Outcome::Succeeded, true);
}
