// Benchmark of the charts window on a one-hour recording at 40 polls/s (144,000 frames, 36 MiB)
// with its time file: from the load click to the chart's first completed paint, and from a move of
// the playback slider to the repainted cursor (50 moves unless told). With --live, the share of one core
// that live charts add to diagnostics on the simulated module. Prints figures; never fails on a time. The CSV
// export of the same recording is timed by bench_export.
//   bench_charts [--no-time-file] [--moves n] [--shot file.png] [--language Deutsch|Francais]
//                | --live [seconds] [--server-pid pid] [--shot file.png] [--language ...]
//   (QT_QPA_PLATFORM=offscreen, or under Xvfb)
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/charts_window.h"
#include "app/frm_main.h"
#include "app/lane_strip.h"
#include "app/strip_plot.h"
#include "common/scripted_host.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/recording.h"
#include "platform/ini_file.h"
#include "tests/app/window_controls.h"

namespace {
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// A drive: the servos sweep, the motor runs up and down with its current, outputs switch in
// turn, the inputs follow the buttons, at 40 frames a second.
QByteArray drive_frame(int k) {
    namespace F = DiagnosticFrame;
    QByteArray frame(F::kBytes, '\0');
    const auto put = [&](int offset, int value) { frame[offset] = char(quint8(value & 0xFF)); };
    put(F::kEcho, F::kPollCode);
    const char* firmware = "101a";
    for (int i = 0; i < 4; ++i) put(F::kFirmware + i, firmware[i]);
    const double t = k / 40.0;
    for (int i = 0; i < F::kServoCount; ++i)
        put(F::kServo + i, int(std::lround(150 + 50 * std::sin(t / 4.0 + i * std::numbers::pi / 2))));
    const int speed =
        int(std::lround(100 * std::sin(t / 30.0) * std::min(1.0, std::abs(std::sin(t / 300.0)) * 3)));
    put(F::kSpeed, speed);
    put(F::kPwm, speed * 9 / 10);
    put(F::kBrakePwm, speed == 0 ? 100 : 0);
    put(F::kMotorCurrent, std::abs(speed) / 8 + (k % 7 == 0 ? 2 : 0));
    int lit = 0;
    for (int n = 0; n < F::kOutputCount; ++n) {
        const bool on = n < 2 || (k / 40 + n) % 16 < 3;
        put(F::kOutputs + n, on ? 1 : 0);
        lit += on;
    }
    put(F::kOutputCurrent, lit * 4);
    for (int i = 0; i < F::kDataCount; ++i) put(F::kData + i, (k / 2 + i * 7) % 256);
    put(F::kInputs, (k / 480) % 8);
    put(F::kRoadTrainId, 1);
    return frame;
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

std::vector<int> paint_counts(const std::vector<PaintCounter*>& counters) {
    std::vector<int> counts;
    for (const PaintCounter* c : counters) counts.push_back(c->paints);
    return counts;
}

// Runs the event loop until every watched widget has painted since `before` (at most 5 s).
void wait_for_paints(const std::vector<PaintCounter*>& counters, const std::vector<int>& before) {
    QElapsedTimer limit;
    limit.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        bool all = true;
        for (size_t i = 0; i < counters.size(); ++i) all = all && counters[i]->paints > before[i];
        if (all) return;
        if (limit.elapsed() > 5000) {
            for (size_t i = 0; i < counters.size(); ++i)
                if (counters[i]->paints == before[i])
                    out() << "  (widget " << i << " did not paint within 5 s)\n";
            return;
        }
    }
}

// CPU seconds of this process (all threads) or of the calling thread only.
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of another process (the X server), from /proc; 0 when unknown.
double process_cpu_seconds(qint64 pid) {
    if (pid <= 0) return 0.0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0.0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0.0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Load {
    double process = 0;  // percent of one core: the whole program
    double window = 0;   // the window's thread
    double server = 0;   // the X server, when its process id was given
    double polls = 0;    // good polls per second
};

// What the program (and the X server) used while the event loop ran idle for `seconds`.
Load run_for(frm_main& window, double seconds, qint64 server_pid) {
    const quint64 polls = window.diagnostics().run().good_polls();
    const double process = cpu_seconds(RUSAGE_SELF);
    const double thread = cpu_seconds(RUSAGE_THREAD);
    const double server = process_cpu_seconds(server_pid);
    QElapsedTimer clock;
    clock.start();
    // The event loop sleeps until something happens, as the program's own does.
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = double(clock.elapsed()) / 1000.0;
    return {100.0 * (cpu_seconds(RUSAGE_SELF) - process) / elapsed,
            100.0 * (cpu_seconds(RUSAGE_THREAD) - thread) / elapsed,
            100.0 * (process_cpu_seconds(server_pid) - server) / elapsed,
            double(window.diagnostics().run().good_polls() - polls) / elapsed};
}

QString percent(double value) {
    return QString::number(value, 'f', 2) + QStringLiteral(" %");
}

// Live diagnostics on the simulated module, first without the charts, then with them open.
int bench_live(const QTemporaryDir& dir, double seconds, qint64 server_pid, const QString& shot) {
    const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    QProcess sim;
    sim.start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"),
              {QStringLiteral("--demo"), QStringLiteral("--ini"), ini, QStringLiteral("--port"),
               QStringLiteral("1")});
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) {
        out() << "cannot start " << QUILLON_PROGRAM_DIR "/qokest-sim (build the target qokest-sim)\n";
        return 1;
    }
    ScriptedDialogs dialogs;
    frm_main window(dir.path());
    window.set_dialogs(&dialogs);
    window.start_up();
    window.link().set_port_number(1);
    window.show();
    window.set_active_page(1);
    window.diagnostics().diagnose_start_stop();
    // The start (identification on the link thread) ends a moment later.
    QElapsedTimer starting;
    starting.start();
    while (!window.diagnostics().diagnostics_running() && window.link().busy() && starting.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!window.diagnostics().diagnostics_running()) {
        out() << "diagnostics did not start\n";
        return 1;
    }
    run_for(window, 2.0, server_pid);  // settle
    const Load without = run_for(window, seconds, server_pid);
    window.diagnostics().show_charts();
    window.diagnostics().charts()->resize(1200, 800);
    run_for(window, 2.0, server_pid);
    const Load with = run_for(window, seconds, server_pid);
    if (!shot.isEmpty()) window.diagnostics().charts()->grab().save(shot);
    window.diagnostics().diagnose_start_stop();
    // One redraw of the live minute, and the paint it causes.
    ChartsWindow& charts = *window.diagnostics().charts();
    const int kRedraws = qEnvironmentVariableIntValue("BENCH_REDRAWS") > 0
                             ? qEnvironmentVariableIntValue("BENCH_REDRAWS")
                             : 50;
    double redraw_ms = 0;
    double paint_ms = 0;
    for (int k = 0; k < kRedraws; ++k) {
        QElapsedTimer clock;
        clock.start();
        charts.redraw();
        redraw_ms += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        charts.repaint();
        paint_ms += double(clock.nsecsElapsed()) / 1e6;
    }
    out() << "One live redraw (" << charts.samples().size() << " samples): " << redraw_ms / kRedraws
          << " ms, its paint: " << paint_ms / kRedraws << " ms\n";
    out() << "Live diagnostics on " << QGuiApplication::platformName() << ", " << seconds
          << " s each (percent of one core):\n";
    for (const auto& [name, load] :
         {std::pair{"without charts", without}, std::pair{"charts open   ", with}}) {
        out() << "  " << name << ": program " << percent(load.process) << ", window thread "
              << percent(load.window);
        if (server_pid > 0) out() << ", X server " << percent(load.server);
        out() << ", " << QString::number(load.polls, 'f', 1) << " polls/s\n";
    }
    out() << "  the charts add " << percent(with.process - without.process) << " to the program";
    if (server_pid > 0) out() << " and " << percent(with.server - without.server) << " to the X server";
    out() << " (target < 3 %)\n";
    sim.terminate();
    sim.waitForFinished(3000);
    return 0;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool with_time_file = !args.contains(QStringLiteral("--no-time-file"));
    const qsizetype shot_at = args.indexOf(QStringLiteral("--shot"));
    const QString shot = shot_at > 0 && shot_at + 1 < args.size() ? args[shot_at + 1] : QString();
    constexpr int kFrames = 144000;

    // The window's language: English unless told (Deutsch, Francais), for screenshots.
    const qsizetype language_at = args.indexOf(QStringLiteral("--language"));
    const QString language =
        language_at > 0 && language_at + 1 < args.size() ? args[language_at + 1] : QStringLiteral("English");
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(QUILLON_PROGRAM_DIR "/") + language + QStringLiteral(".lang"),
                dir.filePath(language + QStringLiteral(".lang")));
    const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    ini_write(ini, QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), language);
    ini_write(ini, QStringLiteral("UPDATES"), QStringLiteral("MODE"), QStringLiteral("1"));
    ini_write(ini, QStringLiteral("CHARTS"), QStringLiteral("GEOMETRY"), QString());
    const qsizetype live_at = args.indexOf(QStringLiteral("--live"));
    if (live_at > 0) {
        const double seconds = live_at + 1 < args.size() ? args[live_at + 1].toDouble() : 0.0;
        const qsizetype server_at = args.indexOf(QStringLiteral("--server-pid"));
        const qint64 server_pid =
            server_at > 0 && server_at + 1 < args.size() ? args[server_at + 1].toLongLong() : 0;
        return bench_live(dir, seconds > 0 ? seconds : 20.0, server_pid, shot);
    }
    const QString path = dir.filePath(QStringLiteral("drive.dat"));
    {
        RecordingWriter writer;
        if (!writer.open(path)) return 1;
        // Replies complete 25 ms apart with a little jitter, as polls do.
        for (int k = 0; k < kFrames; ++k)
            if (!writer.append(drive_frame(k), qint64(k) * 25 + (k * 7919) % 5)) return 1;
        if (!writer.close()) return 1;
    }
    if (!with_time_file) QFile::remove(time_file_path(path));

    ScriptedDialogs dialogs;
    frm_main window(dir.path());
    window.set_dialogs(&dialogs);
    window.start_up();
    window.show();
    window.diagnostics().show_charts();
    ChartsWindow& charts = *window.diagnostics().charts();
    charts.resize(1200, 800);
    QCoreApplication::processEvents();

    std::vector<PaintCounter*> counters;
    for (int s = 0; s < charts.strip_count(); ++s) {
        counters.push_back(new PaintCounter);
        charts.strip(s)->installEventFilter(counters.back());
    }
    counters.push_back(new PaintCounter);
    charts.lane_strip()->installEventFilter(counters.back());

    out() << "Recording: " << kFrames << " frames, " << (with_time_file ? "with" : "without")
          << " time file; charts window 1200 x 800 on " << QGuiApplication::platformName() << "\n";
    for (int round = 0; round < 3; ++round) {
        dialogs.file_answers << path;
        QElapsedTimer clock;
        clock.start();
        const std::vector<int> before = paint_counts(counters);
        window.diagnostics().page().cmd_diagnose_play->click();
        const double loaded = double(clock.nsecsElapsed()) / 1e6;
        wait_for_paints(counters, before);
        out() << "Load click to the charts' first completed paint: " << clock.nsecsElapsed() / 1e6
              << " ms (target < 200 ms; the click's own work " << loaded << " ms)\n";
    }

    {
        QElapsedTimer clock;
        clock.start();
        charts.load_playback();
        const double load = double(clock.nsecsElapsed()) / 1e6;
        charts.redraw();
        const double redraw = double(clock.nsecsElapsed()) / 1e6 - load;
        charts.repaint();
        const double paint = double(clock.nsecsElapsed()) / 1e6 - load - redraw;
        out() << "  of which: samples and first redraw " << load << " ms, a redraw " << redraw
              << " ms, a whole repaint " << paint << " ms\n";
    }
    QSlider& slider = *window.diagnostics().page().sli_diagnose;
    QRandomGenerator random(17);
    std::vector<double> moves;
    std::vector<double> works;
    const qsizetype moves_at = args.indexOf(QStringLiteral("--moves"));
    const int move_count = moves_at > 0 && moves_at + 1 < args.size() ? args[moves_at + 1].toInt() : 50;
    for (int m = 0; m < move_count; ++m) {
        const int value = int(random.bounded(slider.minimum(), slider.maximum() + 1));
        QElapsedTimer clock;
        clock.start();
        const std::vector<int> before = paint_counts(counters);
        slider.setValue(value);
        works.push_back(double(clock.nsecsElapsed()) / 1e6);
        wait_for_paints(counters, before);
        moves.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    out() << "Slider move to the repainted cursor (" << move_count << " moves): median "
          << percentile(moves, 0.5) << " ms, p95 " << percentile(moves, 0.95) << " ms, max "
          << *std::max_element(moves.begin(), moves.end())
          << " ms (target < 16 ms; the move's own work: median " << percentile(works, 0.5) << " ms)\n";

    if (!shot.isEmpty()) {
        const std::vector<int> before = paint_counts(counters);
        slider.setValue(slider.maximum() / 3);
        wait_for_paints(counters, before);
        charts.grab().save(shot);
        out() << "Screenshot: " << shot << "\n";
    }
    out().flush();
    return 0;
}
