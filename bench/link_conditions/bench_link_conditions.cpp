// Every exchange of quillon-cli over the links users have, end to end: the program talks to a
// pseudo-terminal behind which a proxy (in this process) delays, jitters, bunches, drops or cuts
// the bytes on their way to and from a qokest-sim process.
//
// Conditions (each way): direct; 16 ms chunks (a USB adapter's latency timer); 45 ms ± 10 ms
// (Bluetooth); 120 ms; 300 ms with [RS232] REPLY_LIMIT_MS=1000 and a selected port; 0.05 % of the
// bytes lost; a hang-up in the middle of the exchange; a module that stops answering in the middle.
// Exchanges: identify, read, write, the production test (test), diagnostics (record, 5 s: polls/s),
// firmware update (flash). Each cell: the exit status and the command's time (for the hang-up: the
// time from the hang-up to the program's end).
//
// Targets (printed beside the figures; nothing fails on a time):
// - every exchange succeeds at 45 ± 10 ms and 120 ms with the defaults, and at 300 ms with
//   REPLY_LIMIT_MS=1000 on a selected port;
// - polls/s >= 0.9 x min(40, 1 / (2 x one-way delay + 22.7 ms)) up to 120 ms;
// - a hang-up is told within 1.5 s;
// - identification on a direct link: at most 0.02 s from the request to the reply taken (from the
//   link log that --trace writes).
//
//   bench_link_conditions [--only NAME | --polls]
//   bench_link_conditions --serve MODULE_DEVICE LINK ONE_WAY_MS JITTER_MS
//       only the proxy, until terminated: LINK names the delayed side (to look at the window over a
//       slow link)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "common/scripted_host.h"
#include "diagnostics/diagnostics_poller.h"
#include "link/module_connection.h"
#include "link/port_double.h"
#include "link/serial_link.h"

namespace {
const QString kProgramDir = QStringLiteral(QUILLON_PROGRAM_DIR);
using Clock = std::chrono::steady_clock;

struct Condition {
    QString name;
    int one_way_ms = 0;
    int jitter_ms = 0;
    int chunk_ms = 0;
    double loss = 0.0;
    bool hang_up = false;     // the link is cut in the middle of the exchange
    bool black_hole = false;  // the module's bytes stop arriving in the middle of the exchange
    int reply_limit_ms = 0;   // > 0: [RS232] REPLY_LIMIT_MS in the settings, and a selected port
};

// Between the program's pseudo-terminal and the simulated module's: each byte is held for the
// condition's time on its way, in order.
class Proxy {
public:
    // `link`: the name the program opens; a hang-up removes it, as a device node goes with its cable.
    Proxy(const QString& module_device, const Condition& c, int cut_after, QString link = QString())
        : m_c(c), m_cut_after(cut_after), m_link(std::move(link)) {
        // Close-on-exec: a program started later must not hold the terminal open (a hang-up would
        // never reach it).
        m_module =
            ::open(QFile::encodeName(module_device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_module < 0 || m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        m_path = QString::fromLocal8Bit(::ptsname(m_master));
        // Keeps the program's side alive between its opens (a master alone reads EIO).
        m_keep = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        for (int fd : {m_module, m_keep}) {
            termios tio{};
            ::tcgetattr(fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~Proxy() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (int fd : {m_module, m_master, m_keep})
            if (fd >= 0) ::close(fd);
    }
    const QString& path() const { return m_path; }
    // When the link was cut (or went silent), if it was.
    std::optional<Clock::time_point> cut_at() {
        std::lock_guard lock(m_mutex);
        return m_cut_at;
    }

private:
    struct Pending {
        Clock::time_point due;
        QByteArray bytes;
    };

    Clock::time_point due_for(Clock::time_point now, Clock::time_point last) {
        auto due = now + std::chrono::milliseconds(m_c.one_way_ms);
        if (m_c.jitter_ms > 0) {
            std::uniform_int_distribution<int> jitter(-m_c.jitter_ms * 1000, m_c.jitter_ms * 1000);
            due += std::chrono::microseconds(jitter(m_random));
        }
        if (m_c.chunk_ms > 0) {
            // The adapter hands its bytes on at the next tick of its latency timer.
            const auto tick = std::chrono::milliseconds(m_c.chunk_ms);
            const auto since = due.time_since_epoch();
            due = Clock::time_point((since + tick - std::chrono::nanoseconds(1)) / tick * tick);
        }
        return std::max(due, last);
    }

    void take(int from, std::deque<Pending>& queue, bool to_program) {
        char buffer[4096];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) return;
        QByteArray bytes;
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        for (ssize_t i = 0; i < n; ++i)
            if (m_c.loss <= 0 || chance(m_random) >= m_c.loss) bytes.append(buffer[i]);
        if (to_program && m_cut_after >= 0) {
            if (m_forwarded >= m_cut_after) return;
            const qsizetype room = m_cut_after - m_forwarded;
            if (bytes.size() >= room) {
                bytes.truncate(room);
                std::lock_guard lock(m_mutex);
                m_cut_pending = true;
            }
            m_forwarded += bytes.size();
        }
        const auto now = Clock::now();
        const auto last = queue.empty() ? now : queue.back().due;
        queue.push_back({due_for(now, last), bytes});
    }

    void give(int to, std::deque<Pending>& queue, bool to_program) {
        const auto now = Clock::now();
        while (!queue.empty() && queue.front().due <= now) {
            const QByteArray& bytes = queue.front().bytes;
            if (!bytes.isEmpty()) [[maybe_unused]]
                const ssize_t w = ::write(to, bytes.constData(), size_t(bytes.size()));
            queue.pop_front();
            if (to_program && queue.empty() && m_cut_pending && !m_cut_at) {
                std::lock_guard lock(m_mutex);
                m_cut_at = Clock::now();
                if (m_c.hang_up) {
                    if (!m_link.isEmpty()) QFile::remove(m_link);
                    ::close(m_master);
                    ::close(m_keep);
                    m_master = m_keep = -1;
                }
            }
        }
    }

    void run() {
        std::deque<Pending> to_module, to_program;
        while (!m_stop) {
            if (m_master < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            int timeout_ms = 5;
            const auto now = Clock::now();
            for (const auto* q : {&to_module, &to_program})
                if (!q->empty())
                    timeout_ms = std::min<int>(
                        timeout_ms,
                        int(std::max<qint64>(
                            0, std::chrono::duration_cast<std::chrono::milliseconds>(q->front().due - now)
                                   .count())));
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_module, POLLIN, 0}};
            ::poll(fds, 2, timeout_ms);
            if (fds[0].revents & POLLIN) take(m_master, to_module, false);
            if (fds[1].revents & POLLIN) take(m_module, to_program, true);
            give(m_module, to_module, false);
            give(m_master, to_program, true);
        }
    }

    Condition m_c;
    int m_cut_after;
    QString m_link;
    qsizetype m_forwarded = 0;
    bool m_cut_pending = false;
    int m_module = -1;
    int m_master = -1;
    int m_keep = -1;
    QString m_path;
    std::mt19937 m_random{27};
    std::atomic_bool m_stop{false};
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_cut_at;
    std::thread m_thread;
};

struct Exchange {
    QString name;
    QStringList args;  // after the device options; %DIR% is the run's folder
    int cut_after;     // bytes towards the program before a cut (the middle of the exchange)
};

struct Outcome {
    int exit = -1;
    double seconds = 0;
    double after_cut = -1;
    QByteArray out;
    QByteArray err;
};

std::unique_ptr<QProcess> start_sim(const QString& link) {
    auto sim = std::make_unique<QProcess>();
    sim->start(kProgramDir + QStringLiteral("/qokest-sim"),
               {QStringLiteral("--link"), link, QStringLiteral("--demo")});
    if (!sim->waitForReadyRead(10000)) return nullptr;
    sim->readLine();
    return sim;
}

void stop(QProcess& p) {
    p.terminate();
    if (!p.waitForFinished(3000)) p.kill();
    p.waitForFinished();
}

Outcome run_cli(const Condition& c, const Exchange& e, const QString& module, const QString& dir) {
    const QString link = dir + QStringLiteral("/ttyLINK");
    Proxy proxy(module, c, (c.hang_up || c.black_hole) ? e.cut_after : -1, link);
    QFile::remove(link);
    QFile::link(proxy.path(), link);
    QStringList args;
    if (c.reply_limit_ms > 0) {
        const QString ini = dir + QStringLiteral("/quillon.ini");
        QFile file(ini);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QStringLiteral("[RS232]\r\nDEVICE_1=%1\r\nREPLY_LIMIT_MS=%2\r\n")
                       .arg(link)
                       .arg(c.reply_limit_ms)
                       .toUtf8());
        file.close();
        args << QStringLiteral("--settings") << ini << QStringLiteral("--port") << QStringLiteral("1");
    } else {
        args << QStringLiteral("--device") << link;
    }
    for (const QString& a : e.args) args << QString(a).replace(QStringLiteral("%DIR%"), dir);
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
    cli.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    cli.start(kProgramDir + QStringLiteral("/quillon-cli"), args);
    // A firmware update over 300 ms each way takes over four minutes (416 acknowledgements).
    if (!cli.waitForFinished(600000)) {
        cli.kill();
        cli.waitForFinished();
    }
    const auto end = Clock::now();
    Outcome o;
    o.seconds = double(clock.nsecsElapsed()) / 1e9;
    o.exit = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    o.out = cli.readAllStandardOutput();
    o.err = cli.readAllStandardError();
    if (const auto cut = proxy.cut_at()) o.after_cut = std::chrono::duration<double>(end - *cut).count();
    return o;
}

// From a link log: the request 00 aa 01 00 00 to the moment the 18th byte of its reply was taken.
double identification_seconds(const QString& trace) {
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    double request = -1;
    int received = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 3) continue;
        if (f[1] == "tx" && line.endsWith("tx 00 aa 01 00 00")) {
            request = f[0].toDouble();
            received = 0;
        } else if (f[1] == "rx" && request >= 0) {
            received += int(f.size() - 2);
            if (received >= 18) return f[0].toDouble() - request;
        }
    }
    return -1;
}

// Diagnostics on the in-memory port in virtual time: the module answers each request after the
// round trip (2 x one-way delay) plus its 256 bytes at 115200 baud. Polls per second over 10 s of
// polling, after the start.
double virtual_polls_per_second(int one_way_ms) {
    PortDouble port;
    TestHost host;
    SerialLink link(port, host);
    ModuleConnection connection(link, QStringLiteral("V1.01a"));
    connection.firmware_page_active = [] { return false; };
    link.port_number = 1;
    port.ns_per_byte = PortDouble::kNsPerByteAt115200;
    std::atomic_bool stop{false};
    port.set_cancel_flag(&stop);
    const qint64 round_trip = 2 * qint64(one_way_ms) * SerialPort::kNsPerMs;
    port.on_write = [&](PortDouble& p, const QByteArray& bytes) {
        if (bytes.size() != 5) return;
        if (bytes[2] == 0x01) p.deliver(QByteArray(1, '\x01') + "Qo-Ta-Kest V1.01a", round_trip);
        if (bytes[2] == 0x02) p.deliver(QByteArray(1, '\x02') + QByteArray(255, '\0'), round_trip);
    };
    PollControls controls;
    SharedRecording recording;
    DiagnosticsPoller poller(link, controls, recording);
    poller.keep_poll_starts = true;
    constexpr qint64 kS = 1000 * SerialPort::kNsPerMs;
    port.at(15 * kS, [&] { stop = true; });
    poller.run(connection);
    int polls = 0;
    for (qint64 t : poller.poll_starts)
        if (t >= 3 * kS && t < 13 * kS) ++polls;
    return polls / 10.0;
}

volatile sig_atomic_t g_terminated = 0;

int serve(const QStringList& a) {
    if (a.size() < 4) return 2;
    Condition c;
    c.name = QStringLiteral("serve");
    c.one_way_ms = a[2].toInt();
    c.jitter_ms = a[3].toInt();
    Proxy proxy(a[0], c, -1);
    if (proxy.path().isEmpty()) return 1;
    QFile::remove(a[1]);
    if (!QFile::link(proxy.path(), a[1])) return 1;
    ::signal(SIGTERM, [](int) { g_terminated = 1; });
    ::signal(SIGINT, [](int) { g_terminated = 1; });
    QTextStream(stdout) << a[1] << " -> " << proxy.path() << Qt::endl;
    while (!g_terminated) ::pause();
    QFile::remove(a[1]);
    return 0;
}

double polls_target(int one_way_ms) {
    return 0.9 * std::min(40.0, 1.0 / (2.0 * one_way_ms / 1000.0 + 0.0227));
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString only;
    const QStringList arguments = app.arguments();
    if (const qsizetype i = arguments.indexOf(QStringLiteral("--serve")); i >= 0)
        return serve(arguments.mid(i + 1));
    if (const qsizetype i = arguments.indexOf(QStringLiteral("--only")); i >= 0)
        only = arguments.value(i + 1);
    QTextStream out(stdout);

    const QList<Condition> conditions = {
        {QStringLiteral("direct")},
        {QStringLiteral("16 ms chunks"), 0, 0, 16},
        {QStringLiteral("45 ms ± 10 ms"), 45, 10},
        {QStringLiteral("120 ms"), 120},
        {QStringLiteral("300 ms, limit 1000"), 300, 0, 0, 0.0, false, false, 1000},
        {QStringLiteral("0.05 % lost"), 0, 0, 0, 0.0005},
        {QStringLiteral("hang-up"), 0, 0, 0, 0.0, true},
        {QStringLiteral("stops answering"), 0, 0, 0, 0.0, false, true},
    };
    // Bytes towards the program before a cut: half an identification, or in the middle of what
    // follows the identification (18 bytes).
    const QList<Exchange> exchanges = {
        {QStringLiteral("identify"), {QStringLiteral("identify")}, 9},
        {QStringLiteral("read"),
         {QStringLiteral("read"), QStringLiteral("-o"), QStringLiteral("%DIR%/m.qo-kest")},
         18 + 128},
        {QStringLiteral("write"), {QStringLiteral("write"), QStringLiteral("%DIR%/m.qo-kest")}, 18 + 128},
        {QStringLiteral("record 5 s"),
         {QStringLiteral("--json"), QStringLiteral("record"), QStringLiteral("-o"),
          QStringLiteral("%DIR%/r.dat"), QStringLiteral("--seconds"), QStringLiteral("5")},
         18 + 256 * 10 + 100},
        {QStringLiteral("test"),
         {QStringLiteral("test"), QStringLiteral("--seconds"), QStringLiteral("40")},
         18 + 256 * 10 + 100},
        {QStringLiteral("flash"), {QStringLiteral("flash"), QStringLiteral("--allow-placeholder")}, 18 + 20},
    };

    if (arguments.contains(QStringLiteral("--polls")) || only.isEmpty()) {
        out << "polls/s by one-way delay on the in-memory port, virtual time (10 s of polling)\n";
        for (int delay : {0, 5, 10, 20, 30, 45, 60, 90, 120}) {
            const double polls = virtual_polls_per_second(delay);
            out << QStringLiteral("  %1 ms  %2 polls/s  target >= %3  %4\n")
                       .arg(delay, 3)
                       .arg(polls, 5, 'f', 1)
                       .arg(polls_target(delay), 4, 'f', 1)
                       .arg(polls >= polls_target(delay) ? QStringLiteral("met") : QStringLiteral("MISSED"));
        }
        out << '\n';
        out.flush();
        // The poll rate against the one-way delay (record, 5 s each).
        QTemporaryDir dir;
        const QString module = dir.filePath(QStringLiteral("ttyMODULE"));
        auto sim = start_sim(module);
        out << "polls/s by one-way delay (quillon-cli record, 5 s; target 0.9 x min(40, 1 / (2 x delay + "
               "22.7 ms)))\n";
        for (int delay : {0, 5, 10, 20, 30, 45, 60, 90, 120}) {
            Condition c;
            c.one_way_ms = delay;
            const Outcome o =
                run_cli(c,
                        {QStringLiteral("record"),
                         {QStringLiteral("--json"), QStringLiteral("record"), QStringLiteral("-o"),
                          QStringLiteral("%DIR%/r.dat"), QStringLiteral("--seconds"), QStringLiteral("5")},
                         -1},
                        module, dir.path());
            const QJsonObject j = QJsonDocument::fromJson(o.out).object();
            const double s = j.value(QStringLiteral("seconds")).toDouble();
            const double polls = s > 0 ? j.value(QStringLiteral("frames")).toDouble() / s : 0;
            out << QStringLiteral("  %1 ms  exit %2  %3 polls/s  target >= %4  %5\n")
                       .arg(delay, 3)
                       .arg(o.exit)
                       .arg(polls, 5, 'f', 1)
                       .arg(polls_target(delay), 4, 'f', 1)
                       .arg(polls >= polls_target(delay) ? QStringLiteral("met") : QStringLiteral("MISSED"));
            out.flush();
        }
        if (sim) stop(*sim);
        out << '\n';
        if (arguments.contains(QStringLiteral("--polls"))) return 0;
    }

    out << "link conditions: quillon-cli through a proxy to qokest-sim --demo on pseudo-terminals\n"
        << "cell: exit status, seconds (hang-up / stops answering: seconds from the cut to the end)\n\n";
    for (const Condition& c : conditions) {
        if (!only.isEmpty() && c.name != only) continue;
        QTemporaryDir dir;
        const QString module = dir.filePath(QStringLiteral("ttyMODULE"));
        auto sim = start_sim(module);
        if (!sim) {
            out << c.name << ": qokest-sim did not start\n";
            continue;
        }
        out << c.name << '\n';
        // A module read first, so that write has a project to send whatever the condition.
        {
            Condition plain;
            run_cli(plain, exchanges[1], module, dir.path());
        }
        for (const Exchange& e : exchanges) {
            const Outcome o = run_cli(c, e, module, dir.path());
            QString cell =
                QStringLiteral("  %1 exit %2  %3 s").arg(e.name, -11).arg(o.exit).arg(o.seconds, 0, 'f', 2);
            if (o.after_cut >= 0)
                cell += QStringLiteral("  (%1 s after the cut)").arg(o.after_cut, 0, 'f', 2);
            if (e.name.startsWith(QLatin1String("record")) && o.exit == 0) {
                const QJsonObject j = QJsonDocument::fromJson(o.out).object();
                const double s = j.value(QStringLiteral("seconds")).toDouble();
                const double frames = j.value(QStringLiteral("frames")).toDouble();
                const double polls = s > 0 ? frames / s : 0;
                // "seconds" is the last frame's time: a run whose frames stopped says so.
                if (c.hang_up || c.black_hole)
                    cell += QStringLiteral("  %1 frames, the last at %2 s").arg(frames).arg(s, 0, 'f', 2);
                else
                    cell += QStringLiteral("  %1 polls/s").arg(polls, 0, 'f', 1);
                if (!c.hang_up && !c.black_hole && c.loss == 0 && c.chunk_ms == 0 && c.one_way_ms <= 120)
                    cell += QStringLiteral(" (target >= %1)").arg(polls_target(c.one_way_ms), 0, 'f', 1);
            }
            if (o.exit != 0) {
                // The failure's own line (progress lines may come before it).
                QByteArray why;
                for (const QByteArray& line : o.err.split('\n'))
                    if (line.startsWith("quillon-cli: ") && !line.contains("link log kept")) why = line;
                cell += QStringLiteral("  ") + QString::fromUtf8(why.left(140));
            }
            out << cell << '\n';
            out.flush();
        }
        if (c.name == QLatin1String("direct")) {
            QVector<double> times;
            for (int i = 0; i < 10; ++i) {
                const QString trace = dir.filePath(QStringLiteral("trace.log"));
                run_cli(c,
                        {QStringLiteral("identify"),
                         {QStringLiteral("--trace"), trace, QStringLiteral("identify")},
                         -1},
                        module, dir.path());
                times << identification_seconds(trace);
            }
            std::sort(times.begin(), times.end());
            out << QStringLiteral(
                       "  identification, request to reply taken (link log, 10 runs): median %1 s, max %2 s "
                       "(target <= 0.02 s)\n")
                       .arg(times[5], 0, 'f', 4)
                       .arg(times.last(), 0, 'f', 4);
        }
        stop(*sim);
        out << '\n';
        out.flush();
    }
    return 0;
}
