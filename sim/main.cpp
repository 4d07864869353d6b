// qokest-sim: the simulated module on a pseudo-terminal, for trying Quillon without a module.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <memory>

#include "platform/ini_file.h"
#include "platform/safe_file.h"
#include "platform/serial_port.h"
#include "sim/sim_module.h"

namespace {
// SIGTERM/SIGINT end the event loop and SIGUSR1 switches the module off and on, through a socket
// pair: a signal handler may only write().
int g_signal_fds[2] = {-1, -1};
constexpr int kPrecedencePriority = 10;  // of the fixed-priority scheduling class (1..99)
// The notifier in main() compares only against kPowerCycle, so any other byte read from the pair
// ends the event loop.
constexpr char kEnd = 1;
constexpr char kPowerCycle = 2;

// Runs in signal context, so it does nothing but pass one byte to the event loop, where main()'s
// notifier does the real work. The result of the write is dropped because a handler has nowhere to
// report it.
void on_signal(int signal) {
    const char byte = signal == SIGUSR1 ? kPowerCycle : kEnd;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_fds[0], &byte, 1);
}

// The keys the module sets in a settings file while it runs, and how to give them back: with no
// other writer the file returns byte for byte; otherwise each key that still holds this run's value
// gets its old value back, or goes when this run added it.
class BorrowedKeys {
public:
    // The caller fills in section, key and value; lend() adds whether the key was there before and
    // what it held, which give_back() needs to choose between restoring and removing it.
    struct Key {
        QString section, key, value;
        bool existed = false;
        QString old_value;
    };

    // Records the old state, sets the keys and saves. Returns false when the file is not usable or
    // cannot be saved; main() then ends without calling give_back().
    bool lend(const QString& path, const QList<Key>& keys) {
        m_path = path;
        IniFile file = IniFile::load(path);
        if (!file.usable()) return false;
        // A file that is usable without having been read with status Ok counts as not there
        // before, and an untouched one is then deleted by give_back() instead of being rewritten.
        m_existed = file.status() == ReadStatus::Ok;
        m_before = file.bytes();
        // Each key is copied because its old state is filled in here. Lookup and change alternate
        // on the same object, so a key listed twice would record this run's first value as its old
        // one.
        for (Key key : keys) {
            key.existed = file.contains(key.section, key.key);
            key.old_value = file.value(key.section, key.key, 1024);
            file.set_value(key.section, key.key, key.value);
            m_keys << key;
        }
        if (!file.save(path).ok) return false;
        // Taken after the successful save: give_back() compares the file with these bytes to find
        // out whether anyone else has written to it.
        m_written = file.bytes();
        return true;
    }

    // Does nothing when lend() was never called, since the path is then still empty; main() can
    // therefore call it without checking for --ini. A file that is no longer usable is left as it
    // is.
    void give_back() const {
        if (m_path.isEmpty()) return;
        IniFile now = IniFile::load(m_path);
        if (!now.usable()) return;
        // Nobody else wrote to the file, so the whole old content goes back, including spacing and
        // line endings that setting single keys might not reproduce.
        if (now.bytes() == m_written) {
            if (m_existed)
                write_file_safely(m_path, m_before);
            else
                QFile::remove(m_path);
            return;
        }
        QByteArray bytes = now.bytes();
        for (const Key& key : m_keys) {
            // Parsed anew for each key, because without_key() works on raw bytes and the next key
            // must see the result of the previous one.
            IniFile file(bytes);
            if (!file.contains(key.section, key.key) || file.value(key.section, key.key, 1024) != key.value)
                continue;  // another program changed it meanwhile: its value stays
            if (key.existed) {
                file.set_value(key.section, key.key, key.old_value);
                bytes = file.bytes();
            } else {
                bytes = without_key(bytes, key.section, key.key);
            }
        }
        // When every key was changed by others there is nothing to give back, and the file is not
        // written at all.
        if (bytes != now.bytes()) write_file_safely(m_path, bytes);
    }

private:
    // The bytes without the first line of `key` in `section` (and without the section's header
    // when nothing else is left in it).
    static QByteArray without_key(const QByteArray& bytes, const QString& section, const QString& key) {
        // Offsets into the raw bytes plus the trimmed text for matching. For "A=1\r\nB=2" the
        // first line has begin 0, next 5 and text "A=1", the second begin 5 and next 8.
        struct Line {
            qsizetype begin, next;
            QByteArray text;
        };
        QList<Line> lines;
        // Splits at \n, \r\n or a lone \r. Each line's `next` is the following line's `begin`, so
        // the lines cover the bytes without gaps and cutting one out leaves the others unchanged.
        for (qsizetype at = 0; at < bytes.size();) {
            qsizetype end = at;
            while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
            qsizetype next = end;
            if (next < bytes.size() && bytes[next] == '\r') ++next;
            // Takes the \n of a \r\n pair as part of the same line ending; otherwise each such
            // pair would add an empty line.
            if (next < bytes.size() && bytes[next] == '\n' && (next == end || bytes[next - 1] == '\r'))
                ++next;
            lines.append({at, next, bytes.mid(at, end - at).trimmed()});
            at = next;
        }
        // Section and key names are compared in lower case, so "RS232" also matches a header
        // written "[rs232]".
        const QByteArray header = "[" + section.toLatin1().toLower() + "]";
        qsizetype header_line = -1;
        bool in_section = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray text = lines[i].text;
            // Every line that starts with '[' ends the previous section, whatever its name. If the
            // wanted section occurs more than once, header_line is the header nearest above the
            // current line.
            if (text.startsWith('[')) {
                in_section = text.toLower() == header;
                if (in_section) header_line = i;
                continue;
            }
            const qsizetype eq = text.indexOf('=');
            // The name is what stands before the first '=', without surrounding blanks: "PORT = 1"
            // matches PORT, while ";PORT=1" gives the name ";port" and is passed over.
            if (!in_section || eq < 0 || text.left(eq).trimmed().toLower() != key.toLatin1().toLower())
                continue;
            // The cut runs from `begin` to `next`, so the line ending goes with the line and no
            // blank line stays behind.
            QByteArray result = bytes.left(lines[i].begin) + bytes.mid(lines[i].next);
            // Was it the section's only line? Then the section goes too.
            bool alone = true;
            // Blank lines do not keep a section alive, but any other text does, a comment
            // included.
            for (qsizetype j = header_line + 1; j < lines.size() && !lines[j].text.startsWith('['); ++j)
                if (j != i && !lines[j].text.isEmpty()) alone = false;
            if (alone && header_line >= 0) {
                // The section reaches to the next header or the end of the file, so blank lines
                // between this header and the next one are removed with it.
                qsizetype last = header_line + 1;
                while (last < lines.size() && !lines[last].text.startsWith('[')) ++last;
                const qsizetype end = last < lines.size() ? lines[last].begin : bytes.size();
                result = bytes.left(lines[header_line].begin) + bytes.mid(end);
            }
            return result;
        }
        // The key was not found, and the bytes go back unchanged.
        return bytes;
    }

    // Stays empty until lend() is called, which is how give_back() knows that there is nothing to
    // do.
    QString m_path;
    bool m_existed = false;
    QByteArray m_before;
    QByteArray m_written;
    QList<Key> m_keys;
};
}  // namespace

// The options are checked before anything outside the process is touched. Then come the signal
// handlers, the pseudo-terminal, the link and the settings keys, and only after these the device
// path is printed. After the event loop the link is removed and the keys are given back.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qokest-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated Qo-Kest module on a pseudo-terminal. Prints the device path, then serves it until "
        "it is terminated (SIGTERM or Ctrl-C; --ini keys are given back then).\n"
        "Switch the module off and on while it runs with SIGUSR1 (kill -USR1 <pid>): after a "
        "firmware update that was broken off the module takes every byte as firmware data and "
        "answers nothing until then; switched on again it waits in its bootloader until an update "
        "completes."));
    parser.addHelpOption();
    const QCommandLineOption link_option(QStringLiteral("link"),
                                         QStringLiteral("Create a symlink to the device at <path>."),
                                         QStringLiteral("path"));
    const QCommandLineOption variant_option(
        QStringLiteral("variant"), QStringLiteral("Module variant: Ta (infrared) or Ri (Bluetooth)."),
        QStringLiteral("Ta|Ri"), QStringLiteral("Ta"));
    const QCommandLineOption name_option(QStringLiteral("name"),
                                         QStringLiteral("Module name text (overrides --variant)."),
                                         QStringLiteral("name"));
    // Here --version takes a text and sets the simulated module's firmware version. The parser's
    // built-in version option would claim the same name, so it is not added.
    const QCommandLineOption version_option(
        QStringList{QStringLiteral("version"), QStringLiteral("firmware")},
        QStringLiteral("Firmware version text."), QStringLiteral("text"), QStringLiteral("V1.01a"));
    const QCommandLineOption demo_option(QStringLiteral("demo"),
                                         QStringLiteral("Animate the diagnostic values."));
    const QCommandLineOption changing_option(
        QStringLiteral("changing"),
        QStringLiteral("Change every displayed diagnostic value on every poll (the display's worst case)."));
    const QCommandLineOption ini_option(QStringLiteral("ini"),
                                        QStringLiteral("Point port <n> of this settings file at the module "
                                                       "and select it."),
                                        QStringLiteral("file"));
    const QCommandLineOption port_option(QStringLiteral("port"),
                                         QStringLiteral("Port number for --ini (1-32)."), QStringLiteral("n"),
                                         QStringLiteral("1"));
    const QCommandLineOption silent_option(QStringLiteral("silent"),
                                           QStringLiteral("Receive requests but never answer."));
    const QCommandLineOption unpaced_option(
        QStringLiteral("unpaced"), QStringLiteral("Send replies at once instead of at 115200 baud."));
    const QCommandLineOption hang_up_option(QStringLiteral("hang-up-after"),
                                            QStringLiteral("Vanish after sending <bytes> bytes."),
                                            QStringLiteral("bytes"));
    const QCommandLineOption reply_option(QStringLiteral("identify-reply"),
                                          QStringLiteral("Answer identification with this text instead "
                                                         "(e.g. a reply without the family marker)."),
                                          QStringLiteral("text"));
    const QCommandLineOption report_option(
        QStringLiteral("report-transfer"),
        QStringLiteral("After each firmware transfer print \"transfer <header> <last block> <blocks> <late> "
                       "<turnaround>\": the steady-clock instants (ns) the header arrived and the last "
                       "block's last byte was received (paced: once it crossed the wire), then the "
                       "acknowledgements' total delay beyond their due time and the total time from "
                       "each acknowledgement to the next block's arrival (ns)."));
    const QCommandLineOption precedence_option(
        QStringLiteral("precedence"),
        QStringLiteral("Keep the pace on a busy machine: run before normal processes where the system "
                       "permits, else with a short time slice (for benchmarks)."));
    const QCommandLineOption restart_option(
        QStringLiteral("restart-ms"),
        QStringLiteral("After a complete firmware transfer or a switch-on the module is silent this long, "
                       "then runs its firmware."),
        QStringLiteral("ms"), QStringLiteral("500"));
    parser.addOptions({link_option, variant_option, name_option, version_option, demo_option, changing_option,
                       ini_option, port_option, silent_option, unpaced_option, hang_up_option, reply_option,
                       report_option, precedence_option, restart_option});
    // Ends the process itself on --help or an unknown option, so the code below sees only options
    // that were declared.
    parser.process(app);

    SimModule module;
    const QString variant = parser.value(variant_option);
    // An unknown variant ends the program with exit code 2, as showHelp() does not return. The
    // variant is checked even when --name replaces the resulting name below.
    if (variant.compare(QLatin1String("Ta"), Qt::CaseInsensitive) == 0)
        module.module_name = QByteArrayLiteral("Qo-Ta-Kest");
    else if (variant.compare(QLatin1String("Ri"), Qt::CaseInsensitive) == 0)
        module.module_name = QByteArrayLiteral("Qo-Ri-Kest");
    else
        parser.showHelp(2);
    if (parser.isSet(name_option)) module.module_name = parser.value(name_option).toLatin1();
    module.firmware_version = parser.value(version_option).toLatin1();
    module.diagnostics.animate = parser.isSet(demo_option);
    // When --demo is given too, this one wins: the poll handler looks at `changing` before
    // `animate`.
    module.diagnostics.changing = parser.isSet(changing_option);
    module.silent = parser.isSet(silent_option);
    module.paced = !parser.isSet(unpaced_option);
    // With 0 the module vanishes at its first attempt to send, before a single byte has left.
    // Negative numbers are refused because flush_some() takes a negative limit to mean none.
    if (parser.isSet(hang_up_option)) {
        bool ok = false;
        module.hang_up_after_bytes = parser.value(hang_up_option).toInt(&ok);
        if (!ok || module.hang_up_after_bytes < 0) parser.showHelp(2);
    }
    if (parser.isSet(reply_option)) module.identify_reply = parser.value(reply_option).toLatin1();
    // 0 is allowed and skips the silent phase altogether: restart() then returns without
    // scheduling anything.
    bool restart_ok = false;
    module.bootloader.restart_ms = parser.value(restart_option).toInt(&restart_ok);
    if (!restart_ok || module.bootloader.restart_ms < 0) parser.showHelp(2);
    bool port_ok = false;
    const int port = parser.value(port_option).toInt(&port_ok);
    if (!port_ok || port < 1 || port > 32) parser.showHelp(2);

    // Declared at this level so that the object lives until main() returns and covers the whole
    // event loop.
    std::unique_ptr<ThreadPrecedence> precedence;
    if (parser.isSet(precedence_option)) {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // due times to the microsecond
        // A module is hardware: it answers on time whatever the computer does. Where permitted the
        // simulation runs before every normal process (it needs little time); else it takes what a
        // normal thread may.
        const sched_param fixed{kPrecedencePriority};
        // The fixed-priority class normally needs a privilege, so a refusal is an expected case
        // that falls back to ThreadPrecedence and is not reported as an error.
        if (::sched_setscheduler(0, SCHED_FIFO, &fixed) != 0)
            precedence = std::make_unique<ThreadPrecedence>();
    }

    // Signals are taken before the settings are touched and the device is told: whoever read it
    // may end the module at once, and the settings keys must still be given back.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fds) != 0) return 1;
    // The receiving end is watched by the event loop, so power_cycle() and quit() run as ordinary
    // code between other events and not inside a signal handler.
    QSocketNotifier signal_notifier(g_signal_fds[1], QSocketNotifier::Read);
    QObject::connect(&signal_notifier, &QSocketNotifier::activated, &app, [&app, &module] {
        char byte = 0;
        // One byte is one signal. Further bytes stay in the socket and activate the notifier
        // again.
        if (::read(g_signal_fds[1], &byte, 1) != 1) return;
        if (byte == kPowerCycle) {
            module.power_cycle();
            QTextStream(stderr) << "qokest-sim: switched off and on\n";
            return;
        }
        // Only leaves exec(); the link and the settings are dealt with after it, at the end of
        // main().
        app.quit();
    });
    // A signal that arrives before app.exec() is not lost: its byte waits in the socket pair until
    // the loop runs, and main() then ends by the normal way through give_back().
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::signal(SIGHUP, on_signal);
    std::signal(SIGUSR1, on_signal);
    if (!module.start()) {
        QTextStream(stderr) << "qokest-sim: no pseudo-terminal available\n";
        return 1;
    }
    const QString link = parser.value(link_option);
    if (!link.isEmpty()) {
        // QFile::link() does not replace an existing name, so a link left by an earlier run has to
        // go first.
        QFile::remove(link);
        if (!QFile::link(module.pty_path(), link)) {
            QTextStream(stderr) << "qokest-sim: cannot create " << link << "\n";
            return 1;
        }
    }
    const QString ini = parser.value(ini_option);
    // The settings get the --link path or else the module's own device_path, whereas the line
    // printed on stdout is always the pseudo-terminal's real path.
    const QString device = link.isEmpty() ? module.device_path() : link;
    const QString device_key = QStringLiteral("DEVICE_%1").arg(port);
    BorrowedKeys borrowed;
    if (!ini.isEmpty()) {
        // With --port 3 this sets DEVICE_3 to the device and PORT to 3, both in section RS232.
        QList<BorrowedKeys::Key> keys{
            {QStringLiteral("RS232"), device_key, device},
            {QStringLiteral("RS232"), QStringLiteral("PORT"), QString::number(port)}};
        // The demo module takes the program's placeholder firmware images.
        if (parser.isSet(demo_option))
            keys.append(
                {QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"), QStringLiteral("1")});
        // This return skips the cleanup at the end of main(), so the link just created is removed
        // here.
        if (!borrowed.lend(ini, keys)) {
            QTextStream(stderr) << "qokest-sim: cannot write " << ini << "\n";
            if (!link.isEmpty()) QFile::remove(link);
            return 1;
        }
    }
    // Printed only now, when link and settings are in place, so a program waiting for this line
    // can start at once. Qt::endl flushes, which matters when stdout is a pipe.
    QTextStream(stdout) << module.pty_path() << Qt::endl;
    if (parser.isSet(report_option)) {
        // The last acknowledgement leaves after the transfer counted as done.
        QObject::connect(&module, &SimModule::sent, &module, [&module, reported = 0]() mutable {
            // `sent` comes for every chunk, but `updates` grows only when a transfer completes.
            // With updates going from 0 to 1, the next chunk sent prints one line and sets
            // `reported` to 1; later chunks return here until another transfer is done.
            if (module.bootloader.updates == reported) return;
            reported = module.bootloader.updates;
            QTextStream(stdout) << "transfer " << module.bootloader.header_ns << ' '
                                << module.bootloader.last_block_ns << ' ' << module.bootloader.blocks.size()
                                << ' ' << module.bootloader.ack_late_ns << ' '
                                << module.bootloader.turnaround_ns << Qt::endl;
        });
    }

    const int rc = app.exec();
    // The target is gone once the module is destroyed, so the link would point nowhere.
    if (!link.isEmpty()) QFile::remove(link);
    // Give the settings back as they were, so that a later run without the module opens no device
    // that is gone and sends no placeholder image.
    borrowed.give_back();
    return rc;
}
