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
#include "platform/serial_port.h"
#include "sim/sim_module.h"

namespace {
// SIGTERM/SIGINT end the event loop through a socket pair: a signal handler may only write().
int g_signal_fds[2] = {-1, -1};
constexpr int kPrecedencePriority = 10;  // of the fixed-priority scheduling class (1..99)

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal_fds[0], &byte, 1);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qokest-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated Qo-Kest module on a pseudo-terminal. Prints the device path, then serves it until "
        "it is terminated."));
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
    parser.addOptions({link_option, variant_option, name_option, version_option, demo_option, changing_option,
                       ini_option, port_option, silent_option, unpaced_option, hang_up_option, reply_option,
                       report_option, precedence_option});
    parser.process(app);

    SimModule module;
    const QString variant = parser.value(variant_option);
    if (variant.compare(QLatin1String("Ta"), Qt::CaseInsensitive) == 0)
        module.module_name = QByteArrayLiteral("Qo-Ta-Kest");
    else if (variant.compare(QLatin1String("Ri"), Qt::CaseInsensitive) == 0)
        module.module_name = QByteArrayLiteral("Qo-Ri-Kest");
    else
        parser.showHelp(2);
    if (parser.isSet(name_option)) module.module_name = parser.value(name_option).toLatin1();
    module.firmware_version = parser.value(version_option).toLatin1();
    module.diagnostics.animate = parser.isSet(demo_option);
    module.diagnostics.changing = parser.isSet(changing_option);
    module.silent = parser.isSet(silent_option);
    module.paced = !parser.isSet(unpaced_option);
    if (parser.isSet(hang_up_option)) {
        bool ok = false;
        module.hang_up_after_bytes = parser.value(hang_up_option).toInt(&ok);
        if (!ok || module.hang_up_after_bytes < 0) parser.showHelp(2);
    }
    if (parser.isSet(reply_option)) module.identify_reply = parser.value(reply_option).toLatin1();
    bool port_ok = false;
    const int port = parser.value(port_option).toInt(&port_ok);
    if (!port_ok || port < 1 || port > 32) parser.showHelp(2);

    std::unique_ptr<ThreadPrecedence> precedence;
    if (parser.isSet(precedence_option)) {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // due times to the microsecond
        // A module is hardware: it answers on time whatever the computer does. Where permitted the
        // simulation runs before every normal process (it needs little time); else it takes what a
        // normal thread may.
        const sched_param fixed{kPrecedencePriority};
        if (::sched_setscheduler(0, SCHED_FIFO, &fixed) != 0)
            precedence = std::make_unique<ThreadPrecedence>();
    }

    if (!module.start()) {
        QTextStream(stderr) << "qokest-sim: no pseudo-terminal available\n";
        return 1;
    }
    const QString link = parser.value(link_option);
    if (!link.isEmpty()) {
        QFile::remove(link);
        if (!QFile::link(module.pty_path(), link)) {
            QTextStream(stderr) << "qokest-sim: cannot create " << link << "\n";
            return 1;
        }
    }
    const QString ini = parser.value(ini_option);
    const QString device = link.isEmpty() ? module.device_path() : link;
    const QString device_key = QStringLiteral("DEVICE_%1").arg(port);
    QString old_device, old_port;
    if (!ini.isEmpty()) {
        old_device = ini_read(ini, QStringLiteral("RS232"), device_key, 1024);
        old_port = ini_read(ini, QStringLiteral("RS232"), QStringLiteral("PORT"));
        if (old_device == device) {  // left behind by a run that was killed
            old_device.clear();
            old_port.clear();
        }
        if (!ini_write(ini, QStringLiteral("RS232"), device_key, device) ||
            !ini_write(ini, QStringLiteral("RS232"), QStringLiteral("PORT"), QString::number(port))) {
            QTextStream(stderr) << "qokest-sim: cannot write " << ini << "\n";
            if (!link.isEmpty()) QFile::remove(link);
            return 1;
        }
        // The demo module takes the program's placeholder firmware images.
        if (parser.isSet(demo_option))
            ini_write(ini, QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"),
                      QStringLiteral("1"));
    }
    QTextStream(stdout) << module.pty_path() << Qt::endl;
    if (parser.isSet(report_option)) {
        // The last acknowledgement leaves after the transfer counted as done.
        QObject::connect(&module, &SimModule::sent, &module, [&module, reported = 0]() mutable {
            if (module.bootloader.updates == reported) return;
            reported = module.bootloader.updates;
            QTextStream(stdout) << "transfer " << module.bootloader.header_ns << ' '
                                << module.bootloader.last_block_ns << ' ' << module.bootloader.blocks.size()
                                << ' ' << module.bootloader.ack_late_ns << ' '
                                << module.bootloader.turnaround_ns << Qt::endl;
        });
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fds) != 0) return 1;
    QSocketNotifier signal_notifier(g_signal_fds[1], QSocketNotifier::Read);
    QObject::connect(&signal_notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::signal(SIGHUP, on_signal);

    const int rc = app.exec();
    if (!link.isEmpty()) QFile::remove(link);
    // Give the port back as it was, so that a later run without the module does not open a
    // device that is gone (an empty DEVICE_n means the platform's default device).
    if (!ini.isEmpty() && ini_read(ini, QStringLiteral("RS232"), device_key, 1024) == device) {
        ini_write(ini, QStringLiteral("RS232"), device_key, old_device);
        if (ini_read(ini, QStringLiteral("RS232"), QStringLiteral("PORT")) == QString::number(port))
            ini_write(ini, QStringLiteral("RS232"), QStringLiteral("PORT"),
                      old_port.isEmpty() ? QStringLiteral("0") : old_port);
    }
    return rc;
}
