// Live diagnostics and a firmware update through the whole window, as a user runs them: qokest-sim
// as a separate process (paced at 115200 baud, the demo module's values, or with `--changing` every
// displayed value changing on every poll), the real main window on the display given (Xvfb) or
// offscreen, diagnostics on the diagnostics page. Prints, per run and as the median of the runs:
// good polls per second, the sim's own ceiling (good polls per second of a bare client polling on
// Timer1's schedule, before the window starts), the CPU of this process (the window and its link
// thread: utime + stime) in percent of one core, how long key presses posted to the window wait
// in its event queue (the queue X11 input goes through) during diagnostics and during an update,
// and the machine's load average when each run ended. `--load` adds one busy process per core.
// Never fails on a time.
//
//   bench_window [--seconds S] [--runs N] [--load] [--changing]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "link/serial_link.h"
#include "platform/ini_file.h"
#include "platform/serial_port.h"
#include "tests/app/window_controls.h"

namespace {
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Serves the window's events for `ms` while sleeping in between (the bench must not spend CPU of its
// own: it measures this process).
void serve_for(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The first three fields of /proc/loadavg (1, 5 and 15 minutes).
QString load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2])
                              : QStringLiteral("?");
}

// Good polls per second that the sim answers a bare client polling on Timer1's schedule (the next
// poll at the later of its 25 ms slot and the end of the previous one), blocking on this thread:
// what no window can beat.
double sim_ceiling(const QString& ini, double seconds) {
    TestHost host;
    QtSerialPort port;
    SerialLink link(port, host);
    port.set_settings_file(ini);
    port.setCommPort(1);
    port.setPortOpen(true);
    if (!port.PortOpen()) {
        out() << "sim ceiling: cannot open " << port.device_for_port(1) << Qt::endl;
        return 0.0;
    }
    constexpr qint64 kSlotNs = 25'000'000;
    const qint64 start = port.now_ns();
    const qint64 end = start + qint64(seconds * 1e9);
    qint64 slot = start;
    quint64 good = 0;
    while (port.now_ns() < end) {
        port.pause_until(slot);
        link.discard_input();
        link.command_send(DiagnosticFrame::kPollCode, 0, 0);
        const QByteArray reply = link.rs232_in(DiagnosticFrame::kBytes, 1.0);
        if (reply.size() >= DiagnosticFrame::kBytes && reply_echoes(link.last_command, reply)) ++good;
        slot = qMax(slot + kSlotNs, port.now_ns());
    }
    const double elapsed = double(port.now_ns() - start) / 1e9;
    port.setPortOpen(false);
    return double(good) / elapsed;
}

template <typename T>
T median(std::vector<T> values) {
    if (values.empty()) return T{};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Posts a key press to the window every 20 ms and records how long each waited before the window's
// event filters saw it. Shift does nothing in the window, so the probe changes nothing it measures.
class KeyProbe : public QObject {
public:
    explicit KeyProbe(QWidget& target) : m_target(target) {
        target.installEventFilter(this);
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_posted.start();
            m_waiting = true;
            QCoreApplication::postEvent(&m_target,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier));
        });
    }
    void start() {
        latencies_ms.clear();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    std::vector<double> latencies_ms;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_target && event->type() == QEvent::KeyPress && m_waiting &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift) {
            m_waiting = false;
            latencies_ms.push_back(double(m_posted.nsecsElapsed()) / 1e6);
        }
        return false;
    }

private:
    QWidget& m_target;
    QTimer m_timer;
    QElapsedTimer m_posted;
    bool m_waiting = false;
};

struct RunFigures {
    double ceiling = 0;
    double polls_per_second = 0;
    double cpu_percent = 0;
    double key_p50_ms = 0;
    double key_p99_ms = 0;
    double key_max_ms = 0;
    double update_seconds = 0;
    double update_key_p99_ms = 0;
    bool update_succeeded = false;
};

class Bench {
public:
    bool set_up(bool changing) {
        if (!m_dir.isValid()) return false;
        const QString lang = QStringLiteral(QUILLON_PROGRAM_DIR "/English.lang");
        if (!QFile::copy(lang, m_dir.filePath(QStringLiteral("English.lang")))) {
            out() << "no English.lang in " << QUILLON_PROGRAM_DIR << Qt::endl;
            return false;
        }
        const QString ini = m_dir.filePath(QStringLiteral("quillon.ini"));
        ini_write(ini, QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), QStringLiteral("English"));
        ini_write(ini, QStringLiteral("UPDATES"), QStringLiteral("MODE"), QStringLiteral("1"));
        ini_write(ini, QStringLiteral("MAKER"), QStringLiteral("HOST"), QStringLiteral("127.0.0.1:1"));
        ini_write(ini, QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"), QStringLiteral("1"));
        m_sim.setProgram(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"));
        QStringList sim_args{QStringLiteral("--demo"),
                             QStringLiteral("--link"),
                             m_dir.filePath(QStringLiteral("sim-port")),
                             QStringLiteral("--ini"),
                             ini,
                             QStringLiteral("--port"),
                             QStringLiteral("1")};
        if (changing) sim_args << QStringLiteral("--changing");
        m_sim.setArguments(sim_args);
        m_sim.start();
        if (!m_sim.waitForReadyRead(10000)) {
            out() << "qokest-sim did not start" << Qt::endl;
            return false;
        }
        m_ceiling = sim_ceiling(ini, 5.0);
        m_window = std::make_unique<frm_main>(m_dir.path());
        m_window->set_dialogs(&m_dialogs);
        m_window->start_up();
        m_probe = std::make_unique<KeyProbe>(*m_window);
        return true;
    }

    ~Bench() {
        if (m_window) {
            if (m_window->diagnostics().diagnostics_running()) m_window->diagnostics().diagnose_start_stop();
            QElapsedTimer clock;
            clock.start();
            while (m_window->link().busy() && clock.elapsed() < 10000) serve_for(20);
            m_window.reset();
        }
        m_sim.terminate();
        m_sim.waitForFinished(3000);
    }

    RunFigures run(int seconds) {
        RunFigures figures;
        figures.ceiling = m_ceiling;
        frm_main& window = *m_window;
        window.set_active_page(1);
        window.diagnostics().diagnose_start_stop();
        // The start (identification, the first settle) is not part of the steady state.
        QElapsedTimer wait;
        wait.start();
        while (!window.diagnostics().diagnostics_running() && wait.elapsed() < 10000) serve_for(10);
        serve_for(1000);
        const quint64 polls_before = window.diagnostics().run().good_polls();
        const double cpu_before = cpu_seconds();
        QElapsedTimer clock;
        clock.start();
        m_probe->start();
        serve_for(qint64(seconds) * 1000);
        m_probe->stop();
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        figures.polls_per_second = double(window.diagnostics().run().good_polls() - polls_before) / wall;
        figures.cpu_percent = 100.0 * (cpu_seconds() - cpu_before) / wall;
        figures.key_p50_ms = percentile(m_probe->latencies_ms, 0.50);
        figures.key_p99_ms = percentile(m_probe->latencies_ms, 0.99);
        figures.key_max_ms = m_probe->latencies_ms.empty() ? 0.0
                                                           : *std::max_element(m_probe->latencies_ms.begin(),
                                                                               m_probe->latencies_ms.end());
        window.diagnostics().diagnose_start_stop();
        while (window.link().busy()) serve_for(10);

        // A firmware update with keys arriving all the time.
        window.set_active_page(2);
        QElapsedTimer update;
        update.start();
        m_probe->start();
        window.firmware().firmware_update(1);
        while (window.link().busy()) serve_for(5);
        m_probe->stop();
        figures.update_seconds = double(update.nsecsElapsed()) / 1e9;
        figures.update_key_p99_ms = percentile(m_probe->latencies_ms, 0.99);
        figures.update_succeeded = window.firmware().last_outcome() == FirmwareTransfer::Outcome::Succeeded;
        window.set_active_page(0);
        return figures;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_sim;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<frm_main> m_window;
    std::unique_ptr<KeyProbe> m_probe;
    double m_ceiling = 0;
};

class Load {
public:
    explicit Load(bool on) {
        if (!on) return;
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) m_children.push_back(pid);
        }
    }
    ~Load() {
        for (const pid_t pid : m_children) kill(pid, SIGKILL);
        for (const pid_t pid : m_children) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> m_children;
};
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int seconds = 60;
    int runs = 3;
    bool load = false;
    bool changing = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) seconds = args[++i].toInt();
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = args[++i].toInt();
        if (args[i] == QLatin1String("--load")) load = true;
        if (args[i] == QLatin1String("--changing")) changing = true;
    }
    out() << "window bench: " << runs << " run(s) of " << seconds << " s, platform "
          << QGuiApplication::platformName() << ", " << sysconf(_SC_NPROCESSORS_ONLN) << " cores, "
          << (load ? "one busy process per core" : "no added load") << ", "
          << (changing ? "every displayed value changing on every poll" : "the demo module's values")
          << ", load average " << load_average() << Qt::endl;
    out() << "nominal ceiling: 40 polls/s (Timer1 every 25 ms; a reply is 256 bytes = 22.2 ms at 115200 baud)"
          << Qt::endl;
    out() << "firmware wire time: 53,265 bytes at 115200 baud = 4.62 s" << Qt::endl;

    Load busy(load);
    std::vector<double> ceiling, polls, cpu, p99, update_s, update_p99;
    for (int r = 0; r < runs; ++r) {
        Bench bench;
        if (!bench.set_up(changing)) return 1;
        const RunFigures f = bench.run(seconds);
        out() << QStringLiteral(
                     "run %1: %2 good polls/s (sim ceiling %10), CPU %3 % of one core, key wait p50 %4 ms "
                     "p99 %5 ms max %6 ms; update %7 s %9 (keys p99 %8 ms); load average %11")
                     .arg(r + 1)
                     .arg(f.polls_per_second, 0, 'f', 2)
                     .arg(f.cpu_percent, 0, 'f', 2)
                     .arg(f.key_p50_ms, 0, 'f', 2)
                     .arg(f.key_p99_ms, 0, 'f', 2)
                     .arg(f.key_max_ms, 0, 'f', 2)
                     .arg(f.update_seconds, 0, 'f', 2)
                     .arg(f.update_key_p99_ms, 0, 'f', 2)
                     .arg(f.update_succeeded ? QStringLiteral("succeeded") : QStringLiteral("FAILED"))
                     .arg(f.ceiling, 0, 'f', 2)
                     .arg(load_average())
              << Qt::endl;
        ceiling.push_back(f.ceiling);
        polls.push_back(f.polls_per_second);
        cpu.push_back(f.cpu_percent);
        p99.push_back(f.key_p99_ms);
        update_s.push_back(f.update_seconds);
        update_p99.push_back(f.update_key_p99_ms);
    }
    out() << QStringLiteral(
                 "median: %1 good polls/s (sim ceiling %6), CPU %2 % of one core, key wait p99 %3 ms; "
                 "update %4 s (keys p99 %5 ms)")
                 .arg(median(polls), 0, 'f', 2)
                 .arg(median(cpu), 0, 'f', 2)
                 .arg(median(p99), 0, 'f', 2)
                 .arg(median(update_s), 0, 'f', 2)
                 .arg(median(update_p99), 0, 'f', 2)
                 .arg(median(ceiling), 0, 'f', 2)
          << Qt::endl;
    return 0;
}
