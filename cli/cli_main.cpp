// quillon-cli: the module tasks of the window from a terminal, a script or a production line.
#include "cli/cli_main.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTextStream>

#include "cli/cli_commands.h"
#include "cli/cli_interrupts.h"
#include "cli/cli_results.h"
#include "cli/cli_session.h"
#include "common/program_version.h"
#include "link/link_log.h"
#include "project/settings_file.h"

namespace {
// Printed as it stands by --help. The option descriptions in parse() are left empty and the
// parser's own help is not used, so a new option or command has to be described here by hand as
// well as declared there.
const char* const kUsage = R"(Usage: quillon-cli [options] <command> [arguments]

Commands:
  ports                         ports 1-32: number, device, present or not, USB description
  identify                      the module's name and firmware version
  read -o FILE                  save the module's configuration as a project file
  write FILE [--no-verify] [--no-backup]
                                write a project to the module (backup first, read back after)
  diff FILE                     settings that differ: "setting: module → project" (exit 1)
  flash [--image FILE.bin] [--allow-placeholder] [--no-verify]
                                update the module's firmware: the image is checked first, the
                                module must report its version after (Ctrl-C does not stop a
                                running update)
  record -o FILE.dat [--seconds S]
                                diagnostics frames into FILE.dat and their times into FILE.dat.time,
                                for S seconds or until Ctrl-C (whole frames either way)
  test [--seconds S]            the production test with the motor and servo sequence: each row
                                OK or NIO and the verdict; NIO after S seconds (default 60)
  export-csv FILE.dat -o FILE.csv
                                a diagnostics recording and its time file as CSV (no module needed)

Options:
  --port N                      port N of the [RS232] map (default: the settings' port, else a
                                search of ports 32 to 1)
  --device PATH                 the module's device in place of the device of the port used
                                (--port, else the settings' port, else port 1); every other
                                setting stays
  --settings FILE               read this settings file only (never written); default: the
                                window's own (the user's overlay, then the program folder's
                                quillon.ini)
  --ignore-version              go on when the module's firmware differs from this program
  --reply-limit MS              wait up to MS milliseconds (100-3000) for the module's
                                identification, for slow links (default: [RS232] REPLY_LIMIT_MS,
                                else 500)
  --json                        one JSON object on stdout: the command's fields and command,
                                exit, error (null on success), started, ended, duration_s,
                                station, device, port, name, version
  --results FILE                append that object as one line to FILE (JSON Lines), failed or
                                not; runs side by side take turns, no line is ever split
  --trace FILE                  write the link log (every byte sent and received) to FILE as it
                                happens; a command that fails with exit 3, 4 or 6 keeps its log in
                                the data folder's logs/ and names it
  -v, --verbose                 status texts on stderr
  -h, --help | --version

Exit codes: 0 done, 1 diff found differences, 2 wrong usage, 3 no module answered / device
missing or busy, 4 communication or transfer failure, 5 file error or refused image, 6 what was
written reads back differently (a configuration, or the firmware version after flash), 7 the production test did not pass (NIO), 8 the module's firmware differs from this
program's version.
Ctrl-C or SIGTERM cancels a command cleanly (exit 4); a second one ends it at once. It ends a
recording after its last whole frame (exit 0) and a test with its verdict (NIO, exit 7, unless it
passed); it never stops a running firmware update or configuration write.
)";

// What parse() hands to cli_main. An empty usage_error means the options can be used. With help or
// version set, parse() stopped early and only json and results are filled in.
struct Parsed {
    CliOptions options;
    QString usage_error;
    bool help = false;
    bool version = false;
};

// Turns the arguments into options without printing or exiting, so cli_main can report a mistake
// through finish() like any other failure. The checks go from the option syntax over the option
// values to the command and its arguments, and a mistake at one stage hides those of the later
// ones.
Parsed parse(const QStringList& args) {
    Parsed p;
    QCommandLineParser parser;
    // A word after a single dash is one long option: -json means --json, not -j -s -o -n. In turn
    // short options cannot be joined: -oFILE is read as an unknown option named oFILE, so the file
    // must stand apart, as in -o FILE.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption device(QStringLiteral("device"), QString(), QStringLiteral("path"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("n"));
    const QCommandLineOption settings(QStringLiteral("settings"), QString(), QStringLiteral("file"));
    // Both names are one option, so value(output) finds the file whichever was typed.
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(),
                                    QStringLiteral("file"));
    const QCommandLineOption image(QStringLiteral("image"), QString(), QStringLiteral("file"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QString(), QStringLiteral("s"));
    const QCommandLineOption json(QStringLiteral("json"), QString());
    const QCommandLineOption reply_limit(QStringLiteral("reply-limit"), QString(), QStringLiteral("ms"));
    const QCommandLineOption trace(QStringLiteral("trace"), QString(), QStringLiteral("file"));
    const QCommandLineOption ignore(QStringLiteral("ignore-version"), QString());
    const QCommandLineOption no_verify(QStringLiteral("no-verify"), QString());
    const QCommandLineOption no_backup(QStringLiteral("no-backup"), QString());
    const QCommandLineOption allow(QStringLiteral("allow-placeholder"), QString());
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")}, QString());
    const QCommandLineOption results(QStringLiteral("results"), QString(), QStringLiteral("file"));
    parser.addOptions({help, version, device, port, settings, output, image, seconds, json, ignore, no_verify,
                       no_backup, allow, verbose, reply_limit, trace, results});
    CliOptions& o = p.options;
    // parse() and not process(): process() would print its own message and end the program on an
    // unknown option, and neither the JSON object nor the results file would hear of it. The first
    // argument is taken as the program's name and skipped.
    const bool parsed = parser.parse(args);
    // Known even when another option is wrong: the failure still goes where the caller looks.
    o.json = parser.isSet(json);
    o.results = parser.value(results);
    if (!parsed) {
        // The command is not filled in yet at this point, so the result of a syntax error carries
        // an empty command name.
        p.usage_error = parser.errorText();
        return p;
    }
    p.help = parser.isSet(help);
    p.version = parser.isSet(version);
    // Leaving before the command is looked at lets --help work with no command or an unknown one.
    // An unknown option beside --help is still an error, since the syntax was checked above.
    if (p.help || p.version) return p;
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        p.usage_error = QStringLiteral("no command given");
        return p;
    }
    o.command = positional.first();
    // Option values are already taken out, so "write a.prj --port 3" leaves the command write and
    // one argument, a.prj. With nothing after the command the list is empty.
    o.arguments = positional.mid(1);
    // value() is empty for an option that was not given, so from here on an empty text means "not
    // set".
    o.device = parser.value(device);
    o.settings_file = parser.value(settings);
    o.output = parser.value(output);
    o.trace = parser.value(trace);
    o.image = parser.value(image);
    o.ignore_version = parser.isSet(ignore);
    o.no_verify = parser.isSet(no_verify);
    o.no_backup = parser.isSet(no_backup);
    o.allow_placeholder = parser.isSet(allow);
    o.verbose = parser.isSet(verbose);
    // Asking isSet() first keeps the default of o.port when the option is absent. Text that is not
    // a whole number, such as 3x, clears ok; 0 and 33 convert but fall outside the range.
    if (parser.isSet(port)) {
        bool ok = false;
        o.port = parser.value(port).toInt(&ok);
        if (!ok || o.port < 1 || o.port > 32)
            p.usage_error = QStringLiteral("--port takes a number from 1 to 32");
    }
    if (parser.isSet(reply_limit)) {
        bool ok = false;
        o.reply_limit_ms = parser.value(reply_limit).toInt(&ok);
        if (!ok || o.reply_limit_ms <= 0)
            p.usage_error = QStringLiteral("--reply-limit takes milliseconds (100 to 3000)");
    }
    if (parser.isSet(seconds)) {
        bool ok = false;
        // Fractions are allowed and need a decimal point whatever the locale: 2.5 passes, 2,5 does
        // not convert, and 0 is refused.
        o.seconds = parser.value(seconds).toDouble(&ok);
        if (!ok || o.seconds <= 0) p.usage_error = QStringLiteral("--seconds takes a positive number");
    }
    // The value checks above overwrite each other's text, so with both --port 0 and --seconds 0
    // the message is about --seconds.
    if (!p.usage_error.isEmpty()) return p;

    // A command's name and the exact number of arguments that must follow it, options not counted.
    struct Shape {
        const char* name;
        int arguments;
    };
    // A command without a row here is refused as unknown.
    static const Shape kCommands[] = {{"ports", 0},  {"identify", 0}, {"read", 0},
                                      {"write", 1},  {"diff", 1},     {"flash", 0},
                                      {"record", 0}, {"test", 0},     {"export-csv", 1}};
    // Stays null when no row matches. The comparison is exact, so Read is not read.
    const Shape* shape = nullptr;
    for (const Shape& s : kCommands)
        if (o.command == QLatin1String(s.name)) shape = &s;
    if (!shape) {
        p.usage_error = QStringLiteral("unknown command \"%1\"").arg(o.command);
    } else if (o.arguments.size() != shape->arguments) {
        // Reached with too few or too many arguments: "identify x" gets the first text, "write"
        // alone or with two files the last.
        p.usage_error = shape->arguments == 0 ? QStringLiteral("%1 takes no file argument").arg(o.command)
                        : o.command == QLatin1String("export-csv")
                            ? QStringLiteral("export-csv needs one recording file")
                            : QStringLiteral("%1 needs one project file").arg(o.command);
    } else if (o.command == QLatin1String("read") && o.output.isEmpty()) {
        // Looked at only once the number of arguments is right, so "read x" without -o complains
        // about x first.
        p.usage_error = QStringLiteral("read needs -o FILE");
    } else if (o.command == QLatin1String("record") && o.output.isEmpty()) {
        p.usage_error = QStringLiteral("record needs -o FILE.dat");
    } else if (o.command == QLatin1String("export-csv") && o.output.isEmpty()) {
        p.usage_error = QStringLiteral("export-csv needs -o FILE.csv");
    }
    return p;
}

// A command that failed on the link keeps its log for support, and says where.
void keep_failed_link_log(CliSession& session, int exit, QTextStream& err) {
    if (exit != cli_exit::kNoModule && exit != cli_exit::kCommunication && exit != cli_exit::kReadBackDiffers)
        return;
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                               .filePath(QStringLiteral("logs"));
    QString error;
    // An empty path means that keeping the log failed. That is only told on stderr: the exit code
    // of the command stays, and stdout still holds nothing but the result.
    const QString path = keep_link_log(folder, session.log.text(), &error);
    if (path.isEmpty())
        err << "quillon-cli: the link log was not kept: " << error << Qt::endl;
    else
        err << "quillon-cli: link log kept in " << QDir::toNativeSeparators(path) << Qt::endl;
}

// Prints the result (one JSON object with --json), appends it to the --results file and returns
// the exit code.
int finish(CliResult r, const CliOptions& o, const CliRunContext& context, QTextStream& out,
           QTextStream& err) {
    // The caller's context is const, so the end time goes into a copy. It is taken before the
    // results file is written, so waiting for that file does not count as part of the command.
    CliRunContext c = context;
    c.ended = QDateTime::currentDateTimeUtc();
    QJsonObject object = cli_result_object(r, c);
    if (!o.results.isEmpty()) {
        QString error;
        if (!cli_append_result(o.results, object, &error)) {
            const QString text = QStringLiteral("%1: %2").arg(o.results, error);
            // A command that succeeded becomes a file error when its result cannot be recorded,
            // and the object is built again so that --json shows the same exit code as the
            // process. Any other exit code, including the one for differences found, is kept as
            // the more useful answer, and the problem goes to stderr.
            if (r.exit == cli_exit::kOk) {
                r = cli_failure(cli_exit::kFile, text);
                object = cli_result_object(r, c);
            } else {
                err << "quillon-cli: " << text << Qt::endl;
            }
        }
    }
    if (o.json) {
        // Compact keeps the object on one line. The error is not repeated on stderr, as the object
        // carries it.
        out << QJsonDocument(object).toJson(QJsonDocument::Compact) << Qt::endl;
        return r.exit;
    }
    for (const QString& line : r.lines) out << line << '\n';
    // Both streams buffer, so without this the error could appear on a terminal ahead of the lines
    // that led to it.
    out.flush();
    if (!r.error.isEmpty()) err << "quillon-cli: " << r.error << Qt::endl;
    return r.exit;
}
}  // namespace

// Makes the real port for a settings file. The file is set before the port is handed over, and the
// caller owns the port.
std::unique_ptr<SerialPort> cli_serial_port(const QString& settings_file) {
    auto port = std::make_unique<QtSerialPort>();
    port->set_settings_file(settings_file);
    return port;
}

// Runs one command and returns its exit code instead of ending the process. The port factory and
// both streams come from the caller. Apart from help and version, each way out passes through
// finish(), so usage errors reach --json and --results too.
int cli_main(const QStringList& args, const CliPortFactory& make_port, QTextStream& out, QTextStream& err) {
    set_application_name();  // the data folder (backups, link logs) is the program's
    CliRunContext context;
    context.started = QDateTime::currentDateTimeUtc();
    const Parsed parsed = parse(args);
    if (parsed.help) {
        out << kUsage << Qt::flush;
        return cli_exit::kOk;
    }
    if (parsed.version) {
        out << "quillon-cli " << ProgramVersion{}.text() << Qt::endl;
        return cli_exit::kOk;
    }
    // A copy, because the list of settings files is added to it below.
    CliOptions o = parsed.options;
    context.command = o.command;
    if (!parsed.usage_error.isEmpty()) {
        // One line, not the whole help: the error is what the user needs to see.
        CliResult usage = cli_failure(cli_exit::kUsage, parsed.usage_error);
        // The hint is for a reader at a terminal; with --json the error stays the bare text.
        if (!o.json) usage.error += QStringLiteral("; see quillon-cli --help");
        return finish(usage, o, context, out, err);
    }
    QString settings_error;
    if (!cli_settings_files(o.settings_file, &o.settings_files, &settings_error))
        return finish(cli_failure(cli_exit::kUsage, settings_error), o, context, out, err);
    // Runs before the signal handlers are installed, so Ctrl-C does not go through CliInterrupts
    // here.
    if (o.command == QLatin1String("ports")) return finish(cli_ports(o, make_port), o, context, out, err);

    // Declared before the session so that it is destroyed after it: the session keeps a plain
    // pointer to it.
    CliInterrupts interrupts;
    if (o.command == QLatin1String("export-csv"))
        return finish(cli_export_csv(o, &interrupts, err), o, context, out, err);

    CliSession session(o, make_port, err);
    context.session = &session;
    session.interrupts = &interrupts;
    session.port.set_cancel_flag(CliInterrupts::cancel_flag());
    QString error;
    // Checked before the trace file is opened, so a failure here leaves the trace of an earlier
    // run as it was.
    if (!session.prepare(&error)) return finish(cli_failure(cli_exit::kUsage, error), o, context, out, err);
    QFile trace_file(o.trace);
    if (!o.trace.isEmpty()) {
        if (!trace_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return finish(
                cli_failure(cli_exit::kFile,
                            QStringLiteral("cannot write %1: %2").arg(o.trace, trace_file.errorString())),
                o, context, out, err);
        // The log may already hold text by now. It is written first, and the callback below adds
        // what follows.
        trace_file.write(session.log.text());
        trace_file.flush();
        session.log.set_live([&trace_file](const QByteArray& line) {
            trace_file.write(line);
            // Flushed line by line because a second Ctrl-C ends the process with _exit(), which
            // would lose whatever is still buffered.
            trace_file.flush();
        });
    }
    // parse() has refused unknown commands, and ports and export-csv have returned above, so the
    // last else can only be flash. A new command needs its own branch before it, or it would start
    // a firmware update. A command that sets result.cancelled keeps its own result after an
    // interrupt.
    CliResult result;
    if (o.command == QLatin1String("identify"))
        result = cli_identify(session);
    else if (o.command == QLatin1String("read"))
        result = cli_read(session);
    else if (o.command == QLatin1String("write"))
        result = cli_write(session);
    else if (o.command == QLatin1String("diff"))
        result = cli_diff(session);
    else if (o.command == QLatin1String("record"))
        result = cli_record(session);
    else if (o.command == QLatin1String("test"))
        result = cli_test(session);
    else
        result = cli_flash(session);
    // A wait that the cancel ended looks like a silent module to the procedure: say what happened.
    // An interrupt that a guard refused cancelled nothing; one that ended a settling wait after the
    // last exchange still cancels the command.
    if (interrupts.cancelled() && !result.cancelled)
        result =
            cli_failure(cli_exit::kCommunication, QStringLiteral("cancelled by %1").arg(interrupts.cause()));
    // The callback refers to trace_file, which is destroyed before the session and its log, so it
    // must be removed before this function returns.
    session.log.set_live({});
    // finish() may turn a success into a file error, so the code it returns is the one to use from
    // here on, not result.exit.
    const int exit = finish(result, o, context, out, err);
    // A command the user interrupted did not fail on the link: nothing to keep for support.
    if (!interrupts.cancelled()) keep_failed_link_log(session, exit, err);
    return exit;
}
