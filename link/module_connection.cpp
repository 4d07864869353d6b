/*
 * Finds and opens the serial port a module answers on, identifies the module and settles a
 * firmware mismatch with the user. rs232_port_open is the main path: search when no port is
 * chosen, open, send the request and collect the reply, parse it, then compare versions. The port
 * number, the last reply, the failure flag and the cancel state are shared through the SerialLink.
 * A cancel is checked before a result is judged, so a cancelled attempt closes the port without an
 * error message.
 */
#include "link/module_connection.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "common/dialogs.h"
#include "link/unfinished_update.h"
#include "platform/device_access.h"

namespace {
const QByteArray kFamilyMarker = QByteArrayLiteral("-Kest ");
// The name takes the 5 characters before the marker and the marker's own first 5, without its
// blank. In a full 18-byte reply the echo is at 0, the name at 1 to 10, the marker at 6, the blank
// at 11 and the version at 12 to 17.
constexpr int kNameOffsetBeforeMarker = 5;
constexpr int kNameLength = 10;
constexpr int kVersionLength = 6;
constexpr qint16 kIdentifyReplyLength = 18;  // echo, name, blank, version

// Text 107 alone names neither the device nor what to do: the box adds the device's path and why
// it could not be opened. On Linux a serial device usually belongs to a group (dialout, uucp); a
// user outside it gets "permission denied".
QString open_failure_line(SerialPort& port) {
    const QString device = port.device_for_port(port.CommPort());
    switch (port.open_failure()) {
        case SerialPort::OpenFailure::InUse: {
            const QString holder = port.open_holder();
            if (holder.isEmpty())
                return QCoreApplication::translate("ModuleConnection", "%1 is in use by another program.")
                    .arg(device);
            return QCoreApplication::translate("ModuleConnection", "%1 is in use by another program (%2).")
                .arg(device, holder);
        }
        case SerialPort::OpenFailure::AccessDenied: {
            // Only where joining the device's group gives access: not for a root-only device, nor
            // for a user who is already in the group or has access by an ACL.
            const QString group = group_that_would_give_access(device);
            if (group.isEmpty())
                return QCoreApplication::translate("ModuleConnection", "%1: permission denied.").arg(device);
            return QCoreApplication::translate("ModuleConnection",
                                               "%1: permission denied. Add your user to "
                                               "the group \"%2\" (sudo usermod -aG %2 "
                                               "$USER), then log out and in again.")
                .arg(device, group);
        }
        case SerialPort::OpenFailure::NoDevice:
            return QCoreApplication::translate("ModuleConnection", "%1: no such device.").arg(device);
        case SerialPort::OpenFailure::None:
        case SerialPort::OpenFailure::Other:
            break;
    }
    return QCoreApplication::translate("ModuleConnection", "%1 cannot be opened.").arg(device);
}

}  // namespace

QString ModuleConnection::device_gone_text(const QString& device) {
    return QCoreApplication::translate("ModuleConnection", "%1: the device hung up or is gone.").arg(device);
}

QString ModuleConnection::no_firmware_text() {
    return QCoreApplication::translate("ModuleConnection",
                                       "This program carries no firmware for the module; choose a firmware "
                                       "file with a right press on the update button");
}

// The marker alone decides found. A reply with a cut-off version still counts: mid returns what is
// there, so "V1.0" becomes the version and rs232_port_open then treats it as a mismatch with a
// six-character one.
IdentifyReply parse_identify_reply(const QByteArray& reply) {
    IdentifyReply result;
    const qsizetype marker = reply.indexOf(kFamilyMarker);
    if (marker < 0) return result;
    result.found = true;
    if (marker >= kNameOffsetBeforeMarker)
        result.name = QString::fromLatin1(reply.mid(marker - kNameOffsetBeforeMarker, kNameLength));
    const qsizetype v = reply.indexOf('V');
    if (v >= 0) result.version = QString::fromLatin1(reply.mid(v, kVersionLength));
    return result;
}

// Lets await_identification stop early: with the V at index 12 this is false at 17 bytes and true
// at 18.
bool identify_reply_complete(const QByteArray& reply) {
    if (!reply.contains(kFamilyMarker)) return false;
    const qsizetype v = reply.indexOf('V');
    return v >= 0 && reply.size() - v >= kVersionLength;
}

int reply_limit_ms_from_setting(const QString& text) {
    bool ok = false;
    const int ms = text.trimmed().toInt(&ok);
    // Empty text, letters and numbers too large for an int fail toInt and give 500; 50 becomes 100
    // and 5000 becomes 3000.
    if (!ok) return ModuleConnection::kReplyLimitDefaultMs;
    return qBound(ModuleConnection::kReplyLimitMinMs, ms, ModuleConnection::kReplyLimitMaxMs);
}

ModuleConnection::ModuleConnection(SerialLink& link, QString expected_version)
    : m_link(link), m_expected_version(std::move(expected_version)) {}

StatusRender ModuleConnection::identified_status(const IdentifyReply& reply, int port) {
    // The fields are captured by value because the render can run again after the reply is gone.
    return [name = reply.name, version = reply.version, port](const UiHost& host) {
        return host.text(95) + QLatin1Char(' ') + name + QStringLiteral(" (") + version + QLatin1Char(')') +
               host.text(96) + QString::number(port) + host.text(97);
    };
}

StatusRender ModuleConnection::not_found_status(const QString& failure) const {
    // The hint looks at files on the disk: it is taken once, as it is now.
    const QString hint =
        m_link.port_number != 0 && UnfinishedUpdate(unfinished_update_folder)
                                       .names(m_link.port().device_for_port(m_link.port_number))
            ? UnfinishedUpdate::recovery_text()
            : QString();
    return [hint, failure](const UiHost& host) {
        QString status =
            host.text(98) + QLatin1Char('\n') + host.text(99) + QLatin1Char('\n') + host.text(100);
        if (!hint.isEmpty()) status += QLatin1Char('\n') + hint;
        if (!failure.isEmpty()) status += QLatin1Char('\n') + failure;
        return status;
    };
}

QString ModuleConnection::incomplete_reply_line(const QByteArray& reply) const {
    SerialPort& port = m_link.port();
    // A failed device comes first, even when some bytes arrived: raising the limit would not help
    // then.
    if (port.device_failed()) return device_gone_text(port.device_for_port(port.CommPort()));
    if (reply.isEmpty()) return QCoreApplication::translate("ModuleConnection", "nothing arrived");
    const QString file =
        reply_limit_advice_file.isEmpty() ? QStringLiteral("quillon.ini") : reply_limit_advice_file;
    return QCoreApplication::translate("ModuleConnection",
                                       "%1 bytes but no complete reply: the link may be slow — raise "
                                       "[RS232] REPLY_LIMIT_MS in %2 (or --reply-limit)")
        .arg(reply.size())
        .arg(file);
}

bool ModuleConnection::await_identification() {
    SerialPort& port = m_link.port();
    // Bytes left from an earlier exchange would otherwise be parsed as part of this reply.
    m_link.discard_input();
    m_link.command_send(kIdentify, 0, 0);
    // The reply ends the wait as soon as it is complete; a slow link gets up to the limit.
    const qint64 deadline = port.now_ns() + qint64(reply_limit_ms.load()) * SerialPort::kNsPerMs;
    QByteArray reply;
    for (;;) {
        reply += port.Input();
        if (identify_reply_complete(reply)) break;
        const SerialPort::Wait wait = port.wait_for_input(deadline);
        if (wait == SerialPort::Wait::Cancelled) {
            port.note(QStringLiteral("cancelled"));
            // last_reply keeps its earlier content here, so the caller must not parse it after
            // false.
            return false;
        }
        if (wait == SerialPort::Wait::Data) continue;
        // Takes in what arrived as the wait ended; a reply completed by these bytes is not noted
        // as a time-out. A wait that ended for a reason other than the deadline gets no note here.
        reply += port.Input();
        if (wait == SerialPort::Wait::Deadline && !identify_reply_complete(reply))
            port.note(QStringLiteral("time-out: no complete identification in %1 ms (%2 bytes)")
                          .arg(reply_limit_ms.load())
                          .arg(reply.size()));
        break;
    }
    m_link.last_reply = reply;
    // True means only that the wait was not cancelled: an empty or partial reply is handed on too,
    // and the caller judges it.
    return true;
}

// Returns false in every case, so rs232_port_open can close, flag and leave in one statement.
// m_link.cancelled() is the query, this the reaction.
bool ModuleConnection::cancelled() {
    // A cancelled connection is no failure the user must be told about.
    if (m_link.port().PortOpen()) m_link.port().setPortOpen(false);
    fail();
    return false;
}

void ModuleConnection::fail() {
    m_link.link_failed = true;
    m_link.controls_unlock();
}

bool ModuleConnection::rs232_port_open() {
    SerialPort& port = m_link.port();
    UiHost& host = m_link.host();
    m_link.link_failed = false;
    identification_failure.clear();

    if (m_link.port_number == 0) {
        schnittstelle_suchen();
        // Asked before the number: a cancel in the search's last pause comes back with a port
        // already found, which must not be opened any more.
        if (m_link.cancelled()) return cancelled();
        if (m_link.port_number == 0) {
            fail();
            return false;
        }
    }

    port.setCommPort(m_link.port_number);
    port.setPortOpen(true);
    if (!m_link.pause(0.1)) return cancelled();
    if (!port.PortOpen()) {
        host.dialogs().message_box(text(107) + QStringLiteral("\r\n\r\n") + open_failure_line(port),
                                   text(108), MsgIcon::Error, MsgButtons::Ok);
        port.setPortOpen(false);
        // With the number forgotten, the next call searches the ports unless one is chosen
        // meanwhile. After a missing reply, further down, the number is kept and the same port is
        // tried again.
        m_link.port_number = 0;
        fail();
        return false;
    }

    if (!await_identification()) return cancelled();

    const IdentifyReply reply = parse_identify_reply(m_link.last_reply);
    if (!reply.found) {
        identification_failure = incomplete_reply_line(m_link.last_reply);
        host.set_status_render(not_found_status(identification_failure));
        port.setPortOpen(false);
        fail();
        return false;
    }

    host.set_status_render(identified_status(reply, m_link.port_number));
    identified = reply;

    // An unset callback counts as the page not showing. While the page shows, a mismatch passes
    // like a fitting version and the port stays open.
    if (reply.version != m_expected_version && !(firmware_page_active && firmware_page_active())) {
        if (!built_in_update_possible) {
            // Nothing to offer: the versions are told, and where a firmware file can be chosen.
            host.dialogs().message_box(
                QCoreApplication::translate("ModuleConnection",
                                            "The module runs firmware %1; this program expects %2.")
                        .arg(reply.version, m_expected_version) +
                    QStringLiteral("\r\n\r\n") + no_firmware_text(),
                QString(), MsgIcon::Information, MsgButtons::Ok);
            host.set_status_render([](const UiHost& shown) { return shown.text(146); });
            port.setPortOpen(false);
            fail();
            return false;
        }
        // Yes overwrites the module's firmware: the question names both versions and answers No
        // to Enter and Escape.
        const QString versions =
            QCoreApplication::translate("ModuleConnection", "Module: %1 – program: %2")
                .arg(reply.version.isEmpty() ? QStringLiteral("?") : reply.version, m_expected_version);
        const MsgResult answer = host.dialogs().message_box(
            text(146) + QStringLiteral("\r\n\r\n") + versions + QStringLiteral("\r\n\r\n") + text(147),
            QString(), MsgIcon::Question, MsgButtons::YesNoDefaultNo);
        if (answer != MsgResult::Yes) {
            host.set_status_render([](const UiHost& shown) { return shown.text(146); });
            port.setPortOpen(false);
            fail();
            return false;
        }
        // The callback returns nothing, so the update's outcome does not change the result: unless
        // the pause below is cancelled, true is returned.
        port.setPortOpen(false);
        if (run_firmware_update) run_firmware_update();
    }

    if (!m_link.pause(1.0)) return cancelled();
    host.set_status(QString());
    return true;
}

// Each candidate is opened, asked and closed again; the first answer from the top wins, and its
// version is not judged here. A silent port costs about 0.05 + 0.2 + 0.5 + 0.5 = 1.25 s when the
// reply time is used up, so 32 of them take some 40 s. A number that does not open costs only the
// first 0.05 s.
void ModuleConnection::schnittstelle_suchen() {
    SerialPort& port = m_link.port();
    UiHost& host = m_link.host();

    m_link.controls_lock();
    host.set_busy_pointer(true);
    host.set_status(text(94));

    for (int n = kPortCount; n >= 1; --n) {
        host.set_status(text(94) + QStringLiteral(" (Port ") + QString::number(n) + QLatin1Char(')'));
        port.setCommPort(n);
        if (port.PortOpen()) continue;  // the number cannot change while a port is open

        port.setPortOpen(true);
        // This exit can leave the port open; the cancel branch after the loop closes it.
        if (!m_link.pause(0.05)) break;
        if (!port.PortOpen()) continue;

        if (!m_link.pause(0.2)) break;
        m_link.discard_input();
        m_link.command_send(kIdentify, 0, 0);
        // The search asks for 18 bytes with its own 0.5 s; reply_limit_ms does not apply. A
        // shorter reply still counts if it holds the marker.
        m_link.last_reply = m_link.rs232_in(kIdentifyReplyLength, 0.5);
        if (m_link.cancelled()) break;

        const IdentifyReply reply = parse_identify_reply(m_link.last_reply);
        if (reply.found) {
            m_link.port_number = quint8(n);
            host.set_status_render(identified_status(reply, n));
            // Closed because rs232_port_open opens the found port itself. The result of the pause
            // is not needed, as that caller asks for a cancel next.
            port.setPortOpen(false);
            m_link.pause(1.0);
            host.set_busy_pointer(false);
            m_link.controls_unlock();
            return;
        }
        port.setPortOpen(false);
        if (!m_link.pause(0.5)) break;
    }

    if (m_link.cancelled()) {
        // A close of the window ends the search where it is: nothing found, nothing reported.
        if (port.PortOpen()) port.setPortOpen(false);
        host.set_busy_pointer(false);
        m_link.controls_unlock();
        return;
    }
    // Built while port_number still has its earlier value, so a search begun with a port chosen
    // can add the recovery hint for that device. Coming from rs232_port_open the number is 0 and
    // no hint appears.
    host.set_status_render(not_found_status());
    m_link.port_number = 0;
    m_link.controls_unlock();
    host.set_busy_pointer(false);
}
