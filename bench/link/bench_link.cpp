// bench_link: what rs232_in costs while it waits, and how soon it sees a reply.
//
//   bench_link [--seconds N]
//
// 1. Silence: rs232_in(256, 2.0) against a module that never answers; process CPU vs wall time.
// 2. Polling: 40 request/256-byte-reply exchanges a second for N seconds (default 10) against
//    qokest-sim in its own process, paced at 115200 baud (a reply comes in about five pieces,
//    each waking rs232_in), then unpaced for N/2 seconds; CPU of this process vs wall time.
// 3. Latency: from the moment the simulated module (in this process, on this thread) wrote a
//    reply's last byte to the return of rs232_in on a link thread, over 200 exchanges, paced and
//    unpaced.
// The waits of 1 and 2 run on this thread (the module is silent or in its own process).
// Prints figures only; it never fails on a time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include "common/scripted_host.h"
#include "link/serial_link.h"
#include "platform/ini_file.h"
#include "platform/serial_port.h"
#include "sim/sim_module.h"
#include "tests/link/sim_rig.h"

namespace {
QTextStream out(stdout);

// User and kernel time of all threads in this process, so the caller's own work counts too; only
// the difference between two readings means anything.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double other_cpu_seconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // The process name stands in parentheses and may itself hold spaces or a ')', so splitting
    // starts after the last ')'. Index 0 is then the state letter, and 11 and 12 are user and
    // system time in clock ticks: at 100 ticks a second, 30 + 20 ticks give 0.5 s.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

// Member order matters: link is built from port and host, so they are declared before it and
// destroyed after it.
struct Link {
    TestHost host;
    QtSerialPort port;
    SerialLink link{port, host};
    bool open(const QString& ini, int n) {
        port.set_settings_file(ini);
        port.setCommPort(n);
        port.setPortOpen(true);
        // setPortOpen returns nothing, so success is read back from the port.
        return port.PortOpen();
    }
};

void silence(const QString& ini, SimModule& sim) {
    ini_write(ini, "RS232", "DEVICE_1", sim.device_path());
    Link l;
    if (!l.open(ini, 1)) return;
    sim.silent = true;
    const double cpu0 = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    l.link.command_send(0x01, 0, 0);
    const QByteArray r = l.link.rs232_in(256, 2.0);
    const double w = double(wall.nsecsElapsed()) / 1e9;
    const double c = cpu_seconds() - cpu0;
    // main hands the same module to latency later, which needs it answering again.
    sim.silent = false;
    // The share is CPU over wall time: 0.0100 s in 2.000 s prints as 0.50 %. Sending the request
    // falls inside both figures.
    out << QStringLiteral("silence:  rs232_in(256, 2.0) -> %1 after %2 s wall, %3 s CPU = %4 % of one core\n")
               .arg(r == kTimeoutReply ? QStringLiteral("timeout") : QStringLiteral("data"))
               .arg(w, 0, 'f', 3)
               .arg(c, 0, 'f', 4)
               .arg(100.0 * c / w, 0, 'f', 2);
}

void polling(const QString& dir, double seconds, bool paced) {
    const QString ini = dir + QStringLiteral("/poll.ini");
    QProcess sim;
    QByteArray reply(256, 'd');
    // The reply travels to the child as a command-line argument, so it must not contain a zero
    // byte; 0x01 followed by 255 times 'd' meets that.
    reply[0] = 0x01;
    QStringList args{QStringLiteral("--ini"),
                     ini,
                     QStringLiteral("--port"),
                     QStringLiteral("2"),
                     QStringLiteral("--identify-reply"),
                     QString::fromLatin1(reply)};
    if (!paced) args << QStringLiteral("--unpaced");
    sim.start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"), args);
    // The child's first output is taken as the sign that it is ready; opening the port before that
    // would race with its start.
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        out << "polling:  qokest-sim did not start\n";
        return;
    }
    Link l;
    if (!l.open(ini, 2)) {
        out << "polling:  cannot open the simulated module\n";
        return;
    }
    const qint64 period_ms = 25;  // 40 a second, as the diagnostics timer polls
    int good = 0, bad = 0;
    // Both baselines are read after the child's start and the port's opening, so neither cost
    // enters the figures.
    const double cpu0 = cpu_seconds();
    const double sim_cpu0 = other_cpu_seconds(sim.processId());
    QElapsedTimer wall;
    wall.start();
    qint64 next = 0;
    while (wall.elapsed() < qint64(seconds * 1000)) {
        // Leftovers of a late or damaged reply would otherwise be taken for the start of the next
        // one and spoil that exchange too.
        l.link.discard_input();
        l.link.command_send(0x01, 0, 0);
        const QByteArray r = l.link.rs232_in(256, 2.0);
        (r.size() == 256 && r == reply) ? ++good : ++bad;
        // Deadlines advance by a fixed 25 ms from the start, not from the end of each exchange, so
        // an overrun is made up. If the first exchange ends at 30 ms there is no wait; if the
        // second ends at 40 ms, it waits 10 ms to reach 50. Paced, 256 bytes alone take about 22
        // ms of each period.
        next += period_ms;
        const qint64 idle = next - wall.elapsed();
        if (idle > 0) QTest::qWait(int(idle));
    }
    const double w = double(wall.nsecsElapsed()) / 1e9;
    const double c = cpu_seconds() - cpu0;
    const double sc = other_cpu_seconds(sim.processId()) - sim_cpu0;
    // arg() fills the lowest-numbered place left, so the calls follow the numbers, not the printed
    // order: %8 is printed first but filled last.
    out << QStringLiteral(
               "polling:  %8: %1 exchanges (%2 bad) in %3 s = %4/s; program CPU %5 s = %6 % of one core"
               " (qokest-sim %7 %)\n")
               .arg(good + bad)
               .arg(bad)
               .arg(w, 0, 'f', 2)
               .arg(double(good + bad) / w, 0, 'f', 1)
               .arg(c, 0, 'f', 3)
               .arg(100.0 * c / w, 0, 'f', 2)
               .arg(100.0 * sc / w, 0, 'f', 2)
               .arg(paced ? QStringLiteral("paced 115200") : QStringLiteral("unpaced"));
    l.port.setPortOpen(false);
    sim.terminate();
    sim.waitForFinished(5000);
}

qint64 steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void latency(const QString& ini, SimModule& sim, bool paced) {
    ini_write(ini, "RS232", "DEVICE_1", sim.device_path());
    LinkRunner runner;
    Link l;
    // The port is moved before it is opened, so that opening, exchanges and closing all run on the
    // runner's thread.
    l.port.moveToThread(runner.thread());
    if (!runner.run([&] { return l.open(ini, 1); })) return;
    QByteArray reply(256, 'L');
    reply[0] = 0x01;
    sim.identify_reply = reply;
    sim.paced = paced;
    std::atomic<qint64> last_byte_ns{0};
    // Only a signal that leaves nothing more to send sets the stamp, so a reply sent in pieces is
    // timed from its last one. Without a context object the lambda runs directly in the emitting
    // thread, with no queueing delay in the figure.
    const auto conn = QObject::connect(&sim, &SimModule::sent, [&] {
        if (!sim.sending()) last_byte_ns = steady_ns();
    });
    QList<double> us;
    int bad = 0;
    for (int i = 0; i < 200; ++i) {
        qint64 returned = 0;
        const QByteArray r = runner.run([&] {
            l.link.discard_input();
            l.link.command_send(0x01, 0, 0);
            const QByteArray got = l.link.rs232_in(256, 2.0);
            returned = steady_ns();
            return got;
        });
        // A wrong or timed-out reply is counted but not timed, since the stamp may belong to an
        // earlier exchange.
        if (r != reply) {
            ++bad;
            continue;
        }
        us << double(returned - last_byte_ns.load()) / 1000.0;
    }
    // The lambda refers to locals of this function while the module outlives it and is used again
    // by the next call.
    QObject::disconnect(conn);
    runner.run([&] { l.port.setPortOpen(false); });
    std::sort(us.begin(), us.end());
    if (us.isEmpty()) return;
    // Picks from the sorted list by rank: with 200 samples, 0.5 gives index 100 and 0.9 index 180.
    // The qMin keeps a q of 1.0 on the last element.
    auto at = [&](double q) { return us[qMin(us.size() - 1, qsizetype(q * double(us.size())))]; };
    out << QStringLiteral(
               "latency:  %1: last byte written -> rs232_in returned, %2 exchanges (%3 bad): "
               "median %4 us, 90 % %5 us, max %6 us\n")
               .arg(paced ? QStringLiteral("paced 115200") : QStringLiteral("unpaced"))
               .arg(us.size())
               .arg(bad)
               .arg(at(0.5), 0, 'f', 0)
               .arg(at(0.9), 0, 'f', 0)
               .arg(us.last(), 0, 'f', 0);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double seconds = 10.0;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
    // Text that is not a number converts to 0 and so becomes 1 second, which keeps the polling
    // loop and its divisions by wall time meaningful.
    if (at > 0 && at + 1 < args.size()) seconds = qMax(1.0, args[at + 1].toDouble());

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    SimModule sim;
    if (!dir.isValid() || !sim.start()) {
        out << "no pseudo-terminal\n";
        return 1;
    }
    silence(ini, sim);
    polling(dir.path(), seconds, true);
    polling(dir.path(), seconds / 2, false);
    latency(ini, sim, true);
    latency(ini, sim, false);
    out << "targets: waiting under 2 % of one core; a reply seen within 1 ms\n";
    return 0;
}
