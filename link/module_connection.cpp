#include "link/module_connection.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "common/dialogs.h"
#include "platform/device_access.h"

namespace {
const QByteArray kFamilyMarker = QByteArrayLiteral("-Kest ");
constexpr int kNameOffsetBeforeMarker = 5;
constexpr int kNameLength = 10;
constexpr int kVersionLength = 6;
constexpr qint16 kIdentifyReplyLength = 18;  // echo, name, blank, version

// On Linux a serial device usually belongs to a group (dialout, uucp); a user outside it gets
// "permission denied", which text 107 alone does not explain.
QString permission_hint(SerialPort& port) {
    const QString device = port.device_for_port(port.CommPort());
    // A device that another program holds is refused as a "permission error" too.
    if (port.open_failure() == SerialPort::OpenFailure::InUse)
        return QStringLiteral("\r\n\r\n") +
               QCoreApplication::translate("ModuleConnection", "%1 is in use by another program.")
                   .arg(device);
    if (port.open_failure() != SerialPort::OpenFailure::AccessDenied) return QString();
    // Only where joining the device's group gives access: not for a root-only device, nor for a
    // user who is already in the group or has access by an ACL.
    const QString group = group_that_would_give_access(device);
    if (group.isEmpty()) return QString();
    return QStringLiteral("\r\n\r\n") + QCoreApplication::translate("ModuleConnection",
                                                                    "%1: permission denied. Add your user to "
                                                                    "the group \"%2\" (sudo usermod -aG %2 "
                                                                    "$USER), then log out and in again.")
                                            .arg(device, group);
}

}  // namespace

QString ModuleConnection::no_firmware_text() {
    return QCoreApplication::translate("ModuleConnection",
                                       "This program carries no firmware for the module; choose a firmware "
                                       "file with a right press on the update button");
}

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

ModuleConnection::ModuleConnection(SerialLink& link, QString expected_version)
    : m_link(link), m_expected_version(std::move(expected_version)) {}

QString ModuleConnection::identified_status(const IdentifyReply& reply, int port) const {
    return text(95) + QLatin1Char(' ') + reply.name + QStringLiteral(" (") + reply.version +
           QLatin1Char(')') + text(96) + QString::number(port) + text(97);
}

QString ModuleConnection::not_found_status() const {
    QString status = text(98) + QLatin1Char('\n') + text(99) + QLatin1Char('\n') + text(100);
    if (not_found_hint && m_link.port_number != 0) {
        const QString hint = not_found_hint(m_link.port().device_for_port(m_link.port_number));
        if (!hint.isEmpty()) status += QLatin1Char('\n') + hint;
    }
    return status;
}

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

    if (m_link.port_number == 0) {
        schnittstelle_suchen();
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
        host.dialogs().message_box(text(107) + permission_hint(port), text(108), MsgIcon::Error,
                                   MsgButtons::Ok);
        port.setPortOpen(false);
        m_link.port_number = 0;
        fail();
        return false;
    }

    m_link.discard_input();
    m_link.command_send(kIdentify, 0, 0);
    if (!m_link.pause(0.1)) return cancelled();
    m_link.last_reply = port.Input();

    const IdentifyReply reply = parse_identify_reply(m_link.last_reply);
    if (!reply.found) {
        host.set_status(not_found_status());
        port.setPortOpen(false);
        fail();
        return false;
    }

    host.set_status(identified_status(reply, m_link.port_number));
    identified = reply;

    if (reply.version != m_expected_version && !(firmware_page_active && firmware_page_active())) {
        if (built_in_update_possible && !built_in_update_possible()) {
            // Nothing to offer: the versions are told, and where a firmware file can be chosen.
            host.dialogs().message_box(
                QCoreApplication::translate("ModuleConnection",
                                            "The module runs firmware %1; this program expects %2.")
                        .arg(reply.version, m_expected_version) +
                    QStringLiteral("\r\n\r\n") + no_firmware_text(),
                QString(), MsgIcon::Information, MsgButtons::Ok);
            host.set_status(text(146));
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
            host.set_status(text(146));
            port.setPortOpen(false);
            fail();
            return false;
        }
        port.setPortOpen(false);
        if (run_firmware_update) run_firmware_update();
    }

    if (!m_link.pause(1.0)) return cancelled();
    host.set_status(QString());
    return true;
}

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
        if (!m_link.pause(0.05)) break;
        if (!port.PortOpen()) continue;

        if (!m_link.pause(0.2)) break;
        m_link.discard_input();
        m_link.command_send(kIdentify, 0, 0);
        m_link.last_reply = m_link.rs232_in(kIdentifyReplyLength, 0.5);
        if (m_link.cancelled()) break;

        const IdentifyReply reply = parse_identify_reply(m_link.last_reply);
        if (reply.found) {
            m_link.port_number = quint8(n);
            host.set_status(identified_status(reply, n));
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
    host.set_status(not_found_status());
    m_link.port_number = 0;
    m_link.controls_unlock();
    host.set_busy_pointer(false);
}
