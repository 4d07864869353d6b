#include "cli/cli_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/program_version.h"
#include "platform/ini_file.h"
#include "platform/safe_file.h"
#include "project/program_folders.h"
#include "project/settings_file.h"

CliSession::CliSession(const CliOptions& o)
    : options(o), link(port, host), connection(link, ProgramVersion{}.text()) {
    host.verbose = o.verbose;
    log.set_origin(port.now_ns());
    port.set_tap(&log);
    port.note(QStringLiteral("command: %1").arg(o.command));
    // Without the question the connection goes on with any firmware; with it the host answers "No".
    connection.firmware_page_active = [this] { return !m_check_version || options.ignore_version; };
}

bool cli_settings_files(const QString& given, QStringList* files, QString* error) {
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
    port.set_settings_read_files(options.settings_files);
    if (!options.settings_files.isEmpty()) port.set_settings_file(options.settings_files.first());
    connection.reply_limit_advice_file =
        !options.settings_file.isEmpty() ? options.settings_file : options.settings_files.value(0);
    connection.reply_limit_ms =
        options.reply_limit_ms != 0
            ? reply_limit_ms_from_setting(QString::number(options.reply_limit_ms))
            : reply_limit_ms_from_setting(ini_read_first(options.settings_files, QStringLiteral("RS232"),
                                                         QStringLiteral("REPLY_LIMIT_MS")));
    if (options.port != 0 && (options.port < 1 || options.port > SerialPort::kPortCount)) {
        *error = QStringLiteral("--port takes a number from 1 to 32");
        return false;
    }
    const SettingsValues settings =
        settings_read(options.settings_files, data_folder(QCoreApplication::applicationDirPath()));
    const int stored = settings.port_number.value_or(0);
    const quint8 settings_port = quint8(stored >= 1 && stored <= SerialPort::kPortCount ? stored : 0);
    if (!options.device.isEmpty()) {
        // The device given takes the place of the settings' port (port 1 without one).
        port.device_port = settings_port != 0 ? settings_port : 1;
        port.device_given = QFileInfo(options.device).absoluteFilePath();
        link.port_number = m_requested_port = quint8(port.device_port);
        return true;
    }
    link.port_number = m_requested_port = options.port != 0 ? quint8(options.port) : settings_port;
    return true;
}

bool CliSession::open(bool check_version) {
    before_open(check_version);
    const bool open = connection.rs232_port_open();
    after_open();
    return open;
}

void CliSession::before_open(bool check_version) {
    m_check_version = check_version;
    host.version_question = false;
    link.last_reply.clear();
}

void CliSession::after_open() {
    m_identified = parse_identify_reply(link.last_reply);
}

QString CliSession::device() const {
    if (!options.device.isEmpty()) return options.device;
    const int n = link.port_number != 0 ? link.port_number.load() : m_requested_port;
    if (n == 0) return QStringLiteral("any port (search)");
    return port.device_for_port(n);
}

QString CliSession::device_path() const {
    const int n = link.port_number != 0 ? link.port_number.load() : m_requested_port;
    return n == 0 ? QString() : port.device_for_port(n);
}

QString CliSession::port_label() const {
    if (!options.device.isEmpty()) return QFileInfo(options.device).fileName();
    return QString::number(link.port_number != 0 ? link.port_number.load() : m_requested_port);
}

CliResult CliSession::connect_failure() const {
    if (host.version_question) {
        const IdentifyReply id = identified();
        return cli_failure(cli_exit::kVersionMismatch,
                           QStringLiteral("%1 on %2 runs firmware %3, this program is %4 "
                                          "(--ignore-version goes on, flash updates it)")
                               .arg(id.name, device(), id.version, ProgramVersion{}.text()));
    }
    switch (port.open_failure()) {
        case SerialPort::OpenFailure::NoDevice:
            return cli_failure(cli_exit::kNoModule, QStringLiteral("%1: no such device").arg(device()));
        case SerialPort::OpenFailure::InUse:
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
        case SerialPort::OpenFailure::None:
            break;
    }
    if (m_requested_port == 0)
        return cli_failure(cli_exit::kNoModule, QStringLiteral("no module answered on ports 1 to 32"));
    if (!connection.identification_failure.isEmpty())
        return cli_failure(
            cli_exit::kNoModule,
            QStringLiteral("no module answered on %1: %2").arg(device(), connection.identification_failure));
    return cli_failure(cli_exit::kNoModule, QStringLiteral("no module answered on %1").arg(device()));
}
