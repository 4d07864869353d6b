/*
 * Carries out most of the commands: each one turns its options and session into a CliResult with
 * an exit code, text lines and a JSON object, and failures come back the same way instead of as
 * exceptions. Commands that need the module reach it through session.open, handed as a callback to
 * a ConfigTransfer or FirmwareTransfer, or called directly when only the identity is wanted. Files
 * and images are checked before the port is opened, so a bad one costs no exchange. Interrupts are
 * looked at between steps, and a guard holds them back while the module is being written or
 * flashed.
 */
#include "cli/cli_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <optional>

#include "cli/cli_interrupts.h"
#include "common/program_version.h"
#include "config/checked_write.h"
#include "config/config_transfer.h"
#include "config/cv_image.h"
#include "diagnostics/recording_export.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/recording.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_transfer.h"
#include "platform/ini_file.h"
#include "platform/safe_file.h"
#include "project/config_backup.h"
#include "project/project_file.h"
#include "project/project_values.h"

namespace {
// Each char goes through quint8 first, because a signed char would turn the byte 0xFF into -1
// where the JSON must show 255.
QJsonArray byte_array(const QByteArray& bytes) {
    QJsonArray a;
    for (char c : bytes) a.append(int(quint8(c)));
    return a;
}

// Fits any length into the fixed array: bytes past kProjectBytes are dropped, and entries a short
// input does not reach stay zero from the empty braces.
ProjectBytes project_bytes(const QByteArray& bytes) {
    ProjectBytes p{};
    for (int i = 0; i < kProjectBytes && i < bytes.size(); ++i) p[size_t(i)] = quint8(bytes[i]);
    return p;
}

// The module's configuration bytes 0..20 through the window's read, or the failure.
CliResult read_module(CliSession& session, QByteArray* bytes, bool check_version = true) {
    // The transfer opens the session itself through this callback, so after a successful read
    // session.identified() describes the module that was read.
    ConfigTransfer transfer(session.link, [&] { return session.open(check_version); });
    // The bytes arrive through the callback, so callers must look at the returned exit code before
    // they use *bytes.
    const ConfigTransfer::Outcome outcome = transfer.read([&](const QByteArray& got) { *bytes = got; });
    switch (outcome) {
        case ConfigTransfer::Outcome::Done:
            return {};
        // The session keeps the reason why opening failed; the transfer only knows that it got no
        // connection.
        case ConfigTransfer::Outcome::NotConnected:
            return session.connect_failure();
        case ConfigTransfer::Outcome::NoAnswer:
            // A read without an answer has two causes with different remedies, so a vanished
            // device is told apart from a module that is merely silent.
            if (session.link.device_gone())
                return cli_failure(cli_exit::kCommunication,
                                   QStringLiteral("%1: the device hung up or is gone").arg(session.device()));
            return cli_failure(cli_exit::kCommunication,
                               QStringLiteral("%1: the module did not send its configuration in time")
                                   .arg(session.device()));
        // Every other outcome means that something did arrive but did not fit the exchange.
        default:
            return cli_failure(cli_exit::kCommunication,
                               QStringLiteral("%1: the module answered the configuration read wrongly")
                                   .arg(session.device()));
    }
}

// The bytes a freshly started window sends after opening the project at `path`, or the file
// failure; a value the window refuses is refused here before anything is opened.
CliResult project_to_send(const QString& path, QByteArray* send) {
    // isFile() is false for a directory as well, so a folder given as the project ends here too.
    if (!QFileInfo(path).isFile())
        return cli_failure(cli_exit::kFile, QStringLiteral("%1: no such file").arg(path));
    // The version is judged before the values: a file of another kind is then reported as such and
    // not by some value that happens to be out of range.
    const ProjectValues values = project_values_read(path);
    switch (values.version) {
        case ProjectVersion::Missing:
            return cli_failure(cli_exit::kFile,
                               QStringLiteral("%1: not a project file (no [Qo-Kest] VERSION)").arg(path));
        case ProjectVersion::Foreign:
            return cli_failure(
                cli_exit::kFile,
                QStringLiteral("%1: written by another program, not a project file").arg(path));
        case ProjectVersion::Ok:
            break;
    }
    // *send is assigned only after this last check, so on each failure the caller's buffer stays
    // as it was.
    if (!values.usable())
        return cli_failure(cli_exit::kFile,
                           QStringLiteral("%1: %2; nothing sent").arg(path, values.refusal()));
    *send = project_bytes_to_send(values);
    return {};
}

// Set when an interrupt has asked to cancel: exit 4 with `what` after the cause.
std::optional<CliResult> cancelled(const CliSession& session, const QString& what) {
    // Returns nothing both when the session has no interrupt handling and when no interrupt came,
    // so callers can test the optional and carry on. `what` needs a %1 for the cause.
    if (!session.interrupts || !session.interrupts->cancelled()) return std::nullopt;
    CliResult r = cli_failure(cli_exit::kCommunication, what.arg(session.interrupts->cause()));
    r.cancelled = true;
    return r;
}

}  // namespace

// Lists port numbers 1 to kPortCount, including those whose device does not exist, and only looks
// up names: no port is opened here.
CliResult cli_ports(const CliOptions& options, const CliPortFactory& make_port) {
    // value(0) gives an empty name when there is no settings file at all, instead of reading past
    // the end of the list.
    const std::unique_ptr<SerialPort> port = make_port(options.settings_files.value(0));
    // Only the Qt port takes the list of settings files; with any other SerialPort the cast gives
    // null and the port keeps its own mapping of numbers to devices.
    if (auto* serial = dynamic_cast<QtSerialPort*>(port.get()))
        serial->set_settings_read_files(options.settings_files);
    QHash<QString, QString> descriptions;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString text = info.description();
        // The manufacturer goes in front only if the description lacks it: "Abc" and "UART" give
        // "Abc UART", while "Abc UART" stays as it is. The trim below removes the space left over
        // when the description is empty.
        if (!info.manufacturer().isEmpty() && !text.contains(info.manufacturer()))
            text = info.manufacturer() + QLatin1Char(' ') + text;
        // Keyed by the canonical path so that a port configured through a symbolic link still
        // finds the description of the device it points to.
        descriptions.insert(QFileInfo(info.systemLocation()).canonicalFilePath(), text.trimmed());
    }
    CliResult result;
    QJsonArray ports;
    for (int n = 1; n <= SerialPort::kPortCount; ++n) {
        const QString device = port->device_for_port(n);
        const QFileInfo info(device);
        const bool present = info.exists();
        // Looked up only for a present device: canonicalFilePath() is empty for a missing one, and
        // an empty key could match an entry whose own location did not resolve.
        const QString description = present ? descriptions.value(info.canonicalFilePath()) : QString();
        ports.append(QJsonObject{{QStringLiteral("port"), n},
                                 {QStringLiteral("device"), device},
                                 {QStringLiteral("present"), present},
                                 {QStringLiteral("description"), description}});
        // The device and the state are filled in by one arg() call, so a percent sign in a device
        // name is not taken for a placeholder.
        QString line = QStringLiteral("%1\t%2\t%3")
                           .arg(n)
                           .arg(device, present ? QStringLiteral("present") : QStringLiteral("absent"));
        // The description is an optional fourth field, so a reader of these lines must expect
        // either three or four tab-separated fields.
        if (!description.isEmpty()) line += QLatin1Char('\t') + description;
        result.lines << line;
    }
    result.json.insert(QStringLiteral("ports"), ports);
    return result;
}

// Asks the module who it is and closes the port again, whatever the answer was.
CliResult cli_identify(CliSession& session) {
    // The version check is off because a module with other firmware must still be identified; the
    // difference is reported below instead.
    const bool open = session.open(false);
    // The reply is copied before the port is closed, and the closing comes before the failure
    // return so that both paths leave the port closed.
    const IdentifyReply id = session.identified();
    if (session.port.PortOpen()) session.port.setPortOpen(false);
    if (!open || !id.found) return session.connect_failure();
    const QString program = ProgramVersion{}.text();
    CliResult result;
    result.lines << id.name + QLatin1Char(' ') + id.version;
    // A differing version is only a note on the error stream and version_matches in the JSON; the
    // exit code does not change.
    if (id.version != program)
        session.err << QStringLiteral("firmware %1 differs from this program's %2\n").arg(id.version, program)
                    << Qt::flush;
    result.json = {{QStringLiteral("device"), session.device()},
                   {QStringLiteral("port"), int(session.link.port_number)},
                   {QStringLiteral("name"), id.name},
                   {QStringLiteral("version"), id.version},
                   {QStringLiteral("program_version"), program},
                   {QStringLiteral("version_matches"), id.version == program}};
    return result;
}

// Reads the module, passes the bytes through the configuration page's rules and writes the result
// as a project file. The file is written last, so a failed read, a refused byte or an interrupt
// leaves an existing file alone.
CliResult cli_read(CliSession& session) {
    const QString path = session.options.output;
    QByteArray module;
    CliResult failed = read_module(session, &module);
    if (failed.exit != cli_exit::kOk) return failed;
    // Stays -1 when the page takes every byte; otherwise it is the index of the refused byte,
    // which the message uses to show the module's value.
    int refused = -1;
    // The round trip may give bytes other than the module's, which is why the JSON carries both
    // "module" and "saved" while the file gets only the latter.
    const QByteArray saved = page_round_trip(module, &refused);
    if (refused >= 0)
        return cli_failure(cli_exit::kCommunication,
                           QStringLiteral("byte %1 of the module's configuration holds %2, which the "
                                          "configuration page refuses; no file written")
                               .arg(refused)
                               .arg(quint8(module[refused])));
    // The last point at which an interrupt can still prevent the file; nothing looks for one after
    // this.
    if (auto c = cancelled(session, QStringLiteral("cancelled by %1; no file written"))) return *c;
    const FileWriteResult written =
        project_file_write(path, version_caption(ProgramVersion{}), project_bytes(saved));
    if (!written.ok)
        return cli_failure(cli_exit::kFile, QStringLiteral("%1: %2").arg(path, written.description));
    CliResult result;
    result.lines << QStringLiteral("configuration of %1 saved to %2").arg(session.identified().name, path);
    result.json = {{QStringLiteral("file"), path},
                   {QStringLiteral("module"), byte_array(module)},
                   {QStringLiteral("saved"), byte_array(saved)}};
    return result;
}

// Compares the module with what a write of the project would send. The project is read first, so
// an unusable file is reported without touching the port; the module is only read.
CliResult cli_diff(CliSession& session) {
    QByteArray project;
    CliResult failed = project_to_send(session.options.arguments.value(0), &project);
    if (failed.exit != cli_exit::kOk) return failed;
    QByteArray module;
    failed = read_module(session, &module);
    if (failed.exit != cli_exit::kOk) return failed;
    CliResult result;
    QJsonArray list;
    for (const ConfigDifference& d : config_differences(module, project)) {
        result.lines << config_difference_line(d);
        list.append(QJsonObject{{QStringLiteral("setting"), d.setting},
                                {QStringLiteral("module"), d.module},
                                {QStringLiteral("project"), d.page}});
    }
    // The empty list decides the text, the exit code and "same" alike, so the three cannot
    // contradict each other.
    if (list.isEmpty())
        result.lines << QStringLiteral("no difference: %1 holds what %2 would write")
                            .arg(session.device(), session.options.arguments.value(0));
    // A difference is an answer and not a failure: it has its own exit code, and no error text is
    // set.
    result.exit = list.isEmpty() ? cli_exit::kOk : cli_exit::kDifferent;
    result.json = {{QStringLiteral("same"), list.isEmpty()}, {QStringLiteral("differences"), list}};
    return result;
}

// Checks the project, backs up the module, writes, then reads back and compares. Up to the write
// each failure leaves the configuration untouched; after it, the messages begin with "written" or
// name the acknowledged write, so the user can tell the two states apart.
CliResult cli_write(CliSession& session) {
    const QString path = session.options.arguments.value(0);
    QByteArray send;
    CliResult failed = project_to_send(path, &send);
    if (failed.exit != cli_exit::kOk) return failed;

    // Stays empty only with no_backup, since a failed backup returns below; the JSON then shows
    // null and no backup line is printed.
    QString backup;
    if (!session.options.no_backup) {
        QByteArray module;
        failed = read_module(session, &module);
        // Asked before the read's own failure, because an interrupt can be what made the read
        // fail, and the user should then see the cancel and not a communication error.
        if (auto c = cancelled(session, QStringLiteral("cancelled by %1; nothing written"))) return *c;
        if (failed.exit != cli_exit::kOk) return failed;
        QString error;
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The name comes from the identification made during the read above, so the backup must
        // follow read_module. An empty return means failure, and without a backup no write is
        // begun.
        backup = config_backup_write(data, session.identified().name, session.port_label(), module,
                                     version_caption(ProgramVersion{}), &error);
        if (backup.isEmpty())
            return cli_failure(cli_exit::kFile, QStringLiteral("no backup, nothing written: %1").arg(error));
    }

    // Asked again for two cases: no_backup skipped the check above, or the interrupt came while
    // the backup was being written.
    if (auto c = cancelled(session, QStringLiteral("cancelled by %1; nothing written"))) return *c;
    CvImage image;
    image.set_travelling(send);
    // The write opens the session anew with the version check on, so a module of another version
    // is turned away even when no_backup skipped the earlier read.
    ConfigTransfer transfer(session.link, [&] { return session.open(true); });
    // Declared outside the block so that the guard ends right after the write while the outcome
    // remains for the switch.
    ConfigTransfer::Outcome outcome;
    {
        // Half a write exchange leaves nobody knowing what the module keeps; it lasts a moment.
        const CliInterrupts::Guard guard(
            session.interrupts,
            QStringLiteral("a configuration write is running on %1; it ends in a moment, then the command "
                           "stops before the read-back")
                .arg(session.device()),
            CliInterrupts::Guard::Refused::Deferred);
        outcome = transfer.write(image);
    }
    switch (outcome) {
        case ConfigTransfer::Outcome::Done:
            break;
        case ConfigTransfer::Outcome::NotConnected:
            return session.connect_failure();
        case ConfigTransfer::Outcome::NoAnswer:
            return cli_failure(
                cli_exit::kCommunication,
                QStringLiteral("%1: the module did not answer the write in time").arg(session.device()));
        default:
            return cli_failure(
                cli_exit::kCommunication,
                QStringLiteral("%1: the module refused the configuration").arg(session.device()));
    }

    CliResult result;
    // "verified" starts as false and becomes true only after the comparison below, so with
    // no_verify the result never claims a check.
    result.json = {{QStringLiteral("file"), path},
                   {QStringLiteral("sent"), byte_array(send)},
                   {QStringLiteral("backup"), backup.isEmpty() ? QJsonValue() : QJsonValue(backup)},
                   {QStringLiteral("verified"), false}};
    if (!backup.isEmpty()) result.lines << QStringLiteral("backup: %1").arg(backup);
    // An interrupt during the write (held back until it ended) or after it: the module holds the
    // project, but nobody has looked.
    if (auto c = cancelled(session, QStringLiteral("written, but cancelled by %1 before the read-back")))
        return *c;
    if (!session.options.no_verify) {
        QByteArray back;
        failed = read_module(session, &back);
        // An interrupt during the read-back shows up as a failed read; it is reported as the
        // cancel it was, with the hint that the write itself took place.
        if (failed.exit != cli_exit::kOk)
            if (auto c =
                    cancelled(session, QStringLiteral("written, but cancelled by %1 before the read-back")))
                return *c;
        // The exit code is replaced because the module has already taken the write: the plain
        // communication code would look like a failure that changed nothing. The original cause
        // stays at the end of the text.
        if (failed.exit != cli_exit::kOk) {
            failed.exit = cli_exit::kReadBackDiffers;
            failed.error = QStringLiteral("written, but the read-back failed: ") + failed.error;
            return failed;
        }
        // A negative result means that the bytes agree; otherwise it is an index into both arrays.
        // The quint8 casts make the message show a held 0xC8 as 200 and not as -56.
        const int differs = read_back_mismatch(send, back);
        if (differs >= 0)
            return cli_failure(
                cli_exit::kReadBackDiffers,
                QStringLiteral("%1 acknowledged the write but holds %2 in byte %3 instead of %4")
                    .arg(session.device())
                    .arg(quint8(back[differs]))
                    .arg(differs)
                    .arg(quint8(send[differs])));
        result.json.insert(QStringLiteral("verified"), true);
    }
    // Written and read back: an interrupt from here on has nothing left to stop.
    result.cancelled = true;
    result.lines << (session.options.no_verify ? QStringLiteral("written (not read back)")
                                               : QStringLiteral("written and read back"));
    return result;
}

namespace {
// A module that did not identify itself becomes JSON null, so "before" and "after" tell no answer
// from an empty name.
QJsonValue module_json(const IdentifyReply& id) {
    if (!id.found) return QJsonValue();
    return QJsonObject{{QStringLiteral("name"), id.name}, {QStringLiteral("version"), id.version}};
}

// An empty entry gives the fallback; otherwise only "1" counts as on. With a fallback of true,
// "yes" therefore switches the flag off, while leaving the entry empty keeps it on.
bool settings_flag(const QString& settings_file, const char* key, bool fallback) {
    const QString value = ini_read(settings_file, QStringLiteral("FIRMWARE"), QLatin1String(key)).trimmed();
    return value.isEmpty() ? fallback : value == QLatin1String("1");
}
}  // namespace

// Checks the image, lets the transfer open the session and flash the module, then turns the
// outcome into a message. What the user must do next depends on how far it got: failures before
// the bootloader say that nothing was sent or give the connection error, later ones add the
// recovery hint.
CliResult cli_flash(CliSession& session) {
    const CliOptions& o = session.options;
    const bool from_file = !o.image.isEmpty();
    // The option and the settings entry can each allow a placeholder; neither can take back what
    // the other allows.
    const bool allow_placeholder =
        o.allow_placeholder || settings_flag(o.settings_file, "ALLOW_PLACEHOLDER", false);
    // Both must agree to verify: no_verify wins over VERIFY=1, and VERIFY=0 switches the check off
    // without the option.
    const bool verify = !o.no_verify && settings_flag(o.settings_file, "VERIFY", true);
    const QString allow_hint = QStringLiteral("--allow-placeholder or [FIRMWARE] ALLOW_PLACEHOLDER=1 in %1")
                                   .arg(QDir::toNativeSeparators(o.settings_file));

    // The image is checked before the port is opened: a refused one sends nothing at all.
    if (from_file) {
        const FirmwareImage image = FirmwareImage::from_file(o.image);
        const FirmwareImage::Refusal refusal = image.refusal(allow_placeholder);
        // Handled apart from the other refusals because it is the one the user can lift, so its
        // message names the option and the settings entry.
        if (refusal == FirmwareImage::Refusal::Placeholder)
            return cli_failure(cli_exit::kFile,
                               QStringLiteral("%1 is a placeholder image that no module can run; nothing "
                                              "sent (%2 sends it to the simulated module)")
                                   .arg(o.image, allow_hint));
        if (refusal != FirmwareImage::Refusal::None)
            return cli_failure(
                cli_exit::kFile,
                QStringLiteral("%1: %2; nothing sent").arg(o.image, image.refusal_text(refusal)));
        session.host.file_answer = o.image;
    } else {
        // The module has not been asked yet, so both built-in images must pass; a refusal of
        // either one ends the command.
        for (int resource : {FirmwareImage::kInfraredResource, FirmwareImage::kBluetoothResource}) {
            const FirmwareImage image = FirmwareImage::built_in(resource);
            const FirmwareImage::Refusal refusal = image.refusal(allow_placeholder);
            if (refusal == FirmwareImage::Refusal::Placeholder)
                return cli_failure(
                    cli_exit::kFile,
                    QStringLiteral("the firmware built into this program is a placeholder that "
                                   "no module can run; nothing sent (%1 sends it to the "
                                   "simulated module; --image FILE sends a real image)")
                        .arg(allow_hint));
            if (refusal != FirmwareImage::Refusal::None)
                return cli_failure(cli_exit::kFile, QStringLiteral("built-in image %1: %2; nothing sent")
                                                        .arg(resource)
                                                        .arg(image.refusal_text(refusal)));
        }
    }

    // These three are filled inside the callback and used after the transfer. They are declared
    // before it so that they outlive it, as the callback holds references to them.
    bool identified = false;
    IdentifyReply before;
    // Optional because the guard begins inside the callback, once the module has been identified,
    // yet must last until firmware_update returns.
    std::optional<CliInterrupts::Guard> guard;
    FirmwareTransfer transfer(session.link, [&] {
        // No version check here: replacing a differing firmware is the very purpose of the
        // command.
        identified = session.open(false);
        before = session.identified();
        // From here on the module is asked into its bootloader: an interrupt no longer stops the
        // update (a module left in its bootloader runs nothing until it is flashed again).
        guard.emplace(session.interrupts,
                      QStringLiteral("a firmware update is running on %1; it goes on so that the module is "
                                     "not left half updated")
                          .arg(session.device()));
        // Asked after the guard is in place, which leaves no gap: an interrupt that came earlier
        // is seen here, and a later one is held back by the guard.
        if (session.interrupts && session.interrupts->cancelled()) {
            guard.reset();
            session.link.port_number = 0;  // the transfer ends before anything reaches the module
        }
        return before;
    });
    // The transfer gets the same permission as the checks above, so it judges the image by the
    // same rule.
    transfer.allow_placeholder = allow_placeholder;
    transfer.verify = verify;
    transfer.reply_limit_ms = session.connection.reply_limit_ms.load();
    transfer.data_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QTextStream& err = session.err;
    // The carriage return rewrites one line, as in "block 5 of 40", and no newline follows. With
    // JSON output, or a total that is not known yet, nothing is printed.
    QObject::connect(&transfer, &FirmwareTransfer::progressChanged, [&](qint64 sent, qint64 total) {
        if (total > 0 && !o.json) err << QStringLiteral("\rblock %1 of %2").arg(sent).arg(total) << Qt::flush;
    });
    // The argument chooses the source of the image: 2 for the file, 1 for the built-in one.
    const FirmwareTransfer::Outcome outcome = transfer.firmware_update(from_file ? 2 : 1);
    guard.reset();
    // Ends the progress line, which has no newline of its own, so that the next message does not
    // land on top of it.
    if (!o.json && transfer.blocks_sent() > 0) err << Qt::endl;
    using O = FirmwareTransfer::Outcome;
    // Built once after the transfer so that success and failure report the same fields. "verified"
    // needs both a success and the check switched on, so an unchecked update shows false.
    const QJsonObject json = {
        {QStringLiteral("device"), session.device()},
        {QStringLiteral("image"),
         QJsonObject{{QStringLiteral("source"), from_file ? o.image : QStringLiteral("built-in")},
                     {QStringLiteral("version"), transfer.image_version()}}},
        {QStringLiteral("before"), module_json(before)},
        {QStringLiteral("after"), module_json(transfer.reported())},
        {QStringLiteral("blocks"), transfer.blocks_sent()},
        {QStringLiteral("verified"), outcome == O::Succeeded && verify}};
    const QString recovery =
        QStringLiteral("the module waits in its bootloader: switch it off and on, then run flash again");
    // Attaches the JSON to a failure, so that a script also sees the blocks sent and the version
    // before; the connection failures and cancels returned below go without it.
    const auto failed = [&](int exit, const QString& error) {
        CliResult r = cli_failure(exit, error);
        r.json = json;
        return r;
    };
    switch (outcome) {
        case O::Succeeded: {
            CliResult result;
            result.lines << (verify
                                 ? QStringLiteral("firmware updated on %1 (%2 blocks), the module reports %3")
                                       .arg(session.device())
                                       .arg(transfer.blocks_sent())
                                       .arg(transfer.reported().version)
                                 : QStringLiteral("firmware updated on %1 (%2 blocks, not checked)")
                                       .arg(session.device())
                                       .arg(transfer.blocks_sent()));
            result.json = json;
            return result;
        }
        case O::NoFile:
            return cli_failure(cli_exit::kFile, QStringLiteral("%1: cannot read the image").arg(o.image));
        case O::ImageRefused:
        case O::PlaceholderRefused:
            return failed(cli_exit::kFile, QStringLiteral("%1: %2; nothing sent")
                                               .arg(from_file ? o.image : QStringLiteral("built-in image"),
                                                    transfer.refusal()));
        // The callback sets the port number to 0 on an interrupt, which makes a cancel look like a
        // missing port; the interrupt is therefore asked about first.
        case O::NoPort:
            if (auto c = cancelled(
                    session, QStringLiteral("cancelled by %1 before the update; nothing sent to the module")))
                return *c;
            return session.connect_failure();
        case O::PortNotOpen:
            return session.connect_failure();
        case O::NoBanner:
            // Without a completed identification the silence is a failed connection and not a
            // bootloader that stayed quiet.
            if (!identified) return session.connect_failure();
            return failed(cli_exit::kCommunication,
                          QStringLiteral("%1: the bootloader did not announce itself").arg(session.device()));
        case O::NotBootloader:
            return failed(
                cli_exit::kCommunication,
                QStringLiteral("%1: the answer came from no bootloader of the module").arg(session.device()));
        // All blocks went out, so this has the read-back exit code and not the communication one.
        // The two texts separate a module reporting another version from one that gave no answer,
        // and the recovery hint follows either.
        case O::NotVerified:
            return failed(
                cli_exit::kReadBackDiffers,
                (transfer.reported().found
                     ? QStringLiteral("%1: every block was sent, but the module reports %2, not the image's "
                                      "version %3; ")
                           .arg(session.device(), transfer.reported().version, transfer.image_version())
                     : QStringLiteral("%1: every block was sent, but the module did not answer within 5 s; ")
                           .arg(session.device())) +
                    recovery);
        // Covers the remaining failures during the transfer; the block count shows how far it
        // came.
        default:
            return failed(cli_exit::kCommunication,
                          QStringLiteral("%1: the firmware transfer failed after %2 blocks; %3")
                              .arg(session.device())
                              .arg(transfer.blocks_sent())
                              .arg(recovery));
    }
}

// Converts a recording without any module. The checks run from the plainest cause to the most
// specific, and the export starts only after the last of them; `interrupts` may be null.
CliResult cli_export_csv(const CliOptions& options, CliInterrupts* interrupts, QTextStream& err) {
    const QString recording_path = options.arguments.value(0);
    const QString csv_path = options.output;
    const QFileInfo recording_info(recording_path);
    if (!recording_info.exists())
        return cli_failure(cli_exit::kFile, QStringLiteral("%1: no such file").arg(recording_path));
    // A FIFO or a device would block the reader or never end (the reader checks again on the open
    // handle, and checks the time file alike).
    if (!recording_info.isFile())
        return cli_failure(cli_exit::kFile, QStringLiteral("%1: not a regular file").arg(recording_path));
    // Canonical paths see through links and relative names, so the same file is recognised under
    // another spelling. A CSV that does not exist yet gives an empty path, which cannot equal that
    // of the existing recording.
    if (QFileInfo(csv_path).canonicalFilePath() == recording_info.canonicalFilePath())
        return cli_failure(cli_exit::kFile,
                           QStringLiteral("%1: the CSV would replace the recording itself").arg(csv_path));
    // One whole frame is enough to go on, so a recording with a partial frame at its end still
    // passes this check.
    if (recording_info.size() < DiagnosticFrame::kBytes)
        return cli_failure(cli_exit::kFile,
                           QStringLiteral("%1 holds no whole frame; nothing written").arg(recording_path));
    // The export asks this callback whether to stop; with no interrupts it answers false each
    // time.
    const CsvExport exported = export_recording_csv(
        recording_path, csv_path, [interrupts] { return interrupts && interrupts->cancelled(); });
    switch (exported.outcome) {
        case CsvExport::Outcome::Done:
            break;
        // The callback can report a cancel only when interrupts is set, which is why cause() is
        // called here without a null check.
        case CsvExport::Outcome::Cancelled:
            return cli_failure(cli_exit::kCommunication,
                               QStringLiteral("cancelled by %1; nothing written").arg(interrupts->cause()));
        case CsvExport::Outcome::ReadFailed:
        case CsvExport::Outcome::WriteFailed:
            return cli_failure(cli_exit::kFile, exported.error);
    }
    const qint64 frames = exported.frames;
    // The length is the time of the last frame: a last_ms of 1500 gives 1.5 and is printed as
    // 1.500.
    const double seconds = double(exported.last_ms) / 1000.0;
    CliResult result;
    result.lines << QStringLiteral("%1 frames (%2 s) exported to %3")
                        .arg(frames)
                        .arg(seconds, 0, 'f', 3)
                        .arg(csv_path);
    // Without a time file the seconds rest on an assumed frame interval, so the user is told on
    // the error stream and the JSON has "time_file" false; the export still counts as a success.
    if (!exported.time_file)
        err << QStringLiteral("%1: no time file, %2 ms a frame assumed\n")
                   .arg(recording_path)
                   .arg(RecordingReader::kFrameMsWithoutTimeFile)
            << Qt::flush;
    result.json = {{QStringLiteral("recording"), recording_path},
                   {QStringLiteral("file"), csv_path},
                   {QStringLiteral("frames"), frames},
                   {QStringLiteral("seconds"), seconds},
                   {QStringLiteral("time_file"), exported.time_file}};
    return result;
}
