/*
 * Carries one run's link to a module from the choice of settings files to the message that
 * explains a failed connection. The constructor already reads options.settings_files, and options
 * is kept by reference, so it must be filled before and outlive the session. prepare() settles the
 * reply limit and the port number and has to come before open(). open() clears what the last
 * attempt left, lets the connection do the work and keeps the module's identification.
 * connect_failure() then reads the traces left in host, port and connection, so it describes the
 * latest attempt only.
 */
#include "cli/cli_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "common/program_version.h"
#include "link/unfinished_update.h"
#include "platform/ini_file.h"
#include "platform/safe_file.h"
#include "platform/serial_port.h"
#include "project/program_folders.h"
#include "project/settings_file.h"

CliSession::CliSession(const CliOptions& o, const CliPortFactory& make_port, QTextStream& err_stream)
    : options(o),
      err(err_stream),
      m_port(make_port(options.settings_files.value(0))),
      port(*m_port),
      link(port, host),
      connection(link, ProgramVersion{}.text()) {
    // The port reads its device map from the window's settings files, first one wins; --device
    // replaces one entry of it in memory (prepare()).
    if (auto* serial = dynamic_cast<QtSerialPort*>(m_port.get()))
        serial->set_settings_read_files(options.settings_files);
    host.verbose = o.verbose;
    host.err = &err;
    // The log gets its starting time from the port's clock before it becomes the tap, so the
    // origin is in place when the port first writes to it.
    log.set_origin(port.now_ns());
    port.set_tap(&log);
    port.note(QStringLiteral("command: %1").arg(o.command));
    // Without the question the connection goes on with any firmware; with it the host answers "No".
    connection.firmware_page_active = [this] { return !m_check_version || options.ignore_version; };
}

bool cli_settings_files(const QString& given, QStringList* files, QString* error) {
    // Without a given file the list is not checked here; a given file is judged by its status
    // alone, and `files` stays untouched when it is refused.
    if (given.isEmpty()) {
        *files = settings_read_paths(data_folder(QCoreApplication::applicationDirPath()));
        return true;
    }
    // Judged before anything is opened: a typo must not fall back to another port map.
    switch (safe_open_regular_file(given, kIniMaxBytes).status) {
        case ReadStatus::Ok:
            *files = QStringList{given};
            return true;
        case ReadStatus::Missing:
            *error = QStringLiteral("--settings %1: no such file").arg(given);
            break;
        case ReadStatus::NotRegular:
            *error = QStringLiteral("--settings %1: not a regular file").arg(given);
            break;
        case ReadStatus::TooLarge:
            *error = QStringLiteral("--settings %1: larger than 1 MiB, not a settings file").arg(given);
            break;
        case ReadStatus::Failed:
            *error = QStringLiteral("--settings %1: cannot be read").arg(given);
            break;
    }
    return false;
}

bool CliSession::prepare(QString* error) {
    // Every key but the device of --device comes from the settings files.
    connection.reply_limit_advice_file =
        !options.settings_file.isEmpty() ? options.settings_file : options.settings_files.value(0);
    // An option of 0 means not given. A given number is turned into text so that it passes through
    // the same conversion as the stored setting.
    connection.reply_limit_ms =
        options.reply_limit_ms != 0
            ? reply_limit_ms_from_setting(QString::number(options.reply_limit_ms))
            : reply_limit_ms_from_setting(ini_read_first(options.settings_files, QStringLiteral("RS232"),
                                                         QStringLiteral("REPLY_LIMIT_MS")));
    int n = 0;
    if (options.port != 0) {
        if (options.port < 1 || options.port > SerialPort::kPortCount) {
            *error = QStringLiteral("--port takes a number from 1 to 32");
            return false;
        }
        n = options.port;
    } else {
        const SettingsValues settings =
            settings_read(options.settings_files, data_folder(QCoreApplication::applicationDirPath()));
        // A stored number out of range counts as none and leads to a search, while the same number
        // after --port is an error: 40 in the settings gives 0, --port 40 ends the command.
        const int stored = settings.port_number.value_or(0);
        n = stored >= 1 && stored <= SerialPort::kPortCount ? stored : 0;
    }
    if (!options.device.isEmpty()) {
        // A named device is never searched for: it takes the place of the port's device, port 1's
        // when the settings name no port.
        if (n == 0) n = 1;
        // A relative path is resolved against the current folder here: ttyUSB0 given in /dev
        // becomes /dev/ttyUSB0. device() still shows what the user typed.
        port.set_device_override(n, QFileInfo(options.device).absoluteFilePath());
    }
    // The number is kept twice because the link's copy can go back to 0 after a failed open;
    // port_number() then falls back on m_requested_port.
    link.port_number = m_requested_port = quint8(n);
    return true;
}

bool CliSession::open(bool check_version) {
    before_open(check_version);
    const bool open = connection.rs232_port_open();
    // Needed after a failure too: a version mismatch ends the connection, and its message names
    // the module and its firmware.
    after_open();
    return open;
}

void CliSession::before_open(bool check_version) {
    m_check_version = check_version;
    // Both are cleared so that connect_failure() and after_open() cannot take an earlier attempt's
    // question or reply for this one's.
    host.version_question = false;
    link.last_reply.clear();
}

void CliSession::after_open() {
    m_identified = parse_identify_reply(link.last_reply);
}

QString CliSession::device() const {
    // The user's own spelling is used in messages; device_path() gives the path from the port's
    // map instead.
    if (!options.device.isEmpty()) return options.device;
    const int n = port_number();
    if (n == 0) return QStringLiteral("any port (search)");
    return port.device_for_port(n);
}

QString CliSession::device_path() const {
    const int n = port_number();
    return n == 0 ? QString() : port.device_for_port(n);
}

int CliSession::port_number() const {
    // The link's number comes first because a search starts with 0 requested and the number found
    // stands only in the link.
    return link.port_number != 0 ? link.port_number.load() : m_requested_port;
}

QString CliSession::port_label() const {
    return QString::number(port_number());
}

CliResult CliSession::connect_failure() const {
    // Asked first: the version question means that a module did answer, so none of the messages
    // below would fit.
    if (host.version_question) {
        const IdentifyReply id = identified();
        // The arguments are filled in with one call, so a percent sign inside the module's name or
        // the device is not taken for a place marker.
        return cli_failure(cli_exit::kVersionMismatch,
                           QStringLiteral("%1 on %2 runs firmware %3, this program is %4 "
                                          "(--ignore-version goes on, flash updates it)")
                               .arg(id.name, device(), id.version, ProgramVersion{}.text()));
    }
    // A port that failed to open explains the silence better than the missing answer does, so its
    // reason goes before the general messages.
    switch (port.open_failure()) {
        case SerialPort::OpenFailure::NoDevice:
            return cli_failure(cli_exit::kNoModule, QStringLiteral("%1: no such device").arg(device()));
        case SerialPort::OpenFailure::InUse:
            // The holder may be unknown; the message then leaves out the brackets.
            if (!port.open_holder().isEmpty())
                return cli_failure(
                    cli_exit::kNoModule,
                    QStringLiteral("%1 is in use by another program (%2)").arg(device(), port.open_holder()));
            return cli_failure(cli_exit::kNoModule,
                               QStringLiteral("%1 is in use by another program").arg(device()));
        case SerialPort::OpenFailure::AccessDenied:
            return cli_failure(
                cli_exit::kNoModule,
                QStringLiteral("%1: permission denied (is the user in the device's group?)").arg(device()));
        case SerialPort::OpenFailure::Other:
            return cli_failure(cli_exit::kNoModule, QStringLiteral("%1 cannot be opened").arg(device()));
        // No open failure is on record, so what is left to explain is that no module answered.
        case SerialPort::OpenFailure::None:
            break;
    }
    if (m_requested_port == 0)
        return cli_failure(cli_exit::kNoModule, QStringLiteral("no module answered on ports 1 to 32"));
    // An update that did not end well may have left the module in its bootloader.
    const UnfinishedUpdate unfinished(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The record of unfinished updates is asked by path where there is one, else by the name shown
    // in messages.
    const QString used = device_path();
    const QString recovery = unfinished.names(used.isEmpty() ? device() : used)
                                 ? QStringLiteral(
                                       "; an earlier firmware update did not end well: the module "
                                       "waits in its bootloader: switch it off and on, then run "
                                       "flash again")
                                 : QString();
    // The recovery text brings its own leading semicolon and is empty when no update is on record,
    // so it can be appended to the reason in either case.
    if (!connection.identification_failure.isEmpty())
        return cli_failure(cli_exit::kNoModule,
                           QStringLiteral("no module answered on %1: %2%3")
                               .arg(device(), connection.identification_failure, recovery));
    if (!recovery.isEmpty())
        return cli_failure(cli_exit::kNoModule,
                           QStringLiteral("no module answered on %1%2").arg(device(), recovery));
    return cli_failure(cli_exit::kNoModule, QStringLiteral("no module answered on %1").arg(device()));
}
