// Benchmark of live diagnostics: poll rate and CPU against the simulated module (a separate
// process, paced at 115200 baud), the cost of one display update, and loading and stepping through
// a one-hour recording. Prints figures; never fails on a time.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextStream>

#include "common/event_wait.h"
#include "common/scripted_host.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/diagnostics_run.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "link/serial_link.h"
#include "platform/serial_port.h"

namespace {
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

QByteArray demo_frame(int k) {
    QByteArray frame(DiagnosticFrame::kBytes, '\0');
    for (int i = 1; i < frame.size(); ++i) frame[i] = char((k * 7 + i * 13) & 0xFF);
    return frame;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double run_seconds = argc > 1 ? QString::fromLatin1(argv[1]).toDouble() : 20.0;
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("quillon.ini"));

    // The simulated module runs in its own process, so its CPU is not counted here.
    QProcess sim;
    sim.start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"),
              {QStringLiteral("--demo"), QStringLiteral("--ini"), ini});
    if (!sim.waitForStarted() || !sim.waitForReadyRead(5000)) {
        out() << "cannot start " << QUILLON_PROGRAM_DIR "/qokest-sim (build the target qokest-sim)\n";
        return 1;
    }

    TestHost host;
    SerialPort port;
    port.set_settings_file(ini);
    SerialLink link(port, host);
    QGroupBox fra_diagnose;
    DiagnosticsPage page(&fra_diagnose);
    fra_diagnose.show();  // a visible page: the repaints are part of the cost
    bool test_mode = false;
    DiagnosticsRun run(link, page, test_mode);
    run.rs232_port_open = [&] {
        port.setCommPort(1);
        port.setPortOpen(true);
        return port.PortOpen();
    };

    // 1. Live diagnostics.
    run.diagnose_start_stop();
    if (!run.running()) {
        out() << "diagnostics did not start\n";
        return 1;
    }
    const quint64 polls_before = run.good_polls;
    const double cpu_before = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    wait_seconds(run_seconds);
    const double elapsed = clock.elapsed() / 1000.0;
    const double cpu = cpu_seconds() - cpu_before;
    const quint64 polls = run.good_polls - polls_before;
    // The time one poll takes, from the request to the displayed reply, polls back to back.
    run.Timer1.stop();
    {
        constexpr int kPolls = 100;
        qint64 total = 0;
        qint64 worst = 0;
        int over_tick = 0;
        for (int k = 0; k < kPolls; ++k) {
            QElapsedTimer one;
            one.start();
            run.diagnose_poll();
            const qint64 ns = one.nsecsElapsed();
            total += ns;
            worst = qMax(worst, ns);
            if (ns > DiagnosticsRun::kTimerIntervalMs * 1000000LL) ++over_tick;
        }
        out() << "one poll (request to displayed reply): " << QString::number(total / 1e6 / kPolls, 'f', 2)
              << " ms on average, worst " << QString::number(worst / 1e6, 'f', 2) << " ms, " << over_tick
              << " of " << kPolls << " longer than a tick\n";
    }
    run.Timer1.start();
    run.diagnose_start_stop();
    out() << "live diagnostics for " << elapsed << " s: " << polls << " good polls, "
          << QString::number(polls / elapsed, 'f', 1)
          << " polls/s (ceiling 40), failed polls: " << (host.scripted.messages.isEmpty() ? "none" : "ended")
          << "\n";
    out() << "CPU of this process: " << QString::number(100.0 * cpu / elapsed, 'f', 1) << " % of one core\n";

    // 2. One display update (four bars, texts, 19 indicators, the data box).
    {
        constexpr int kRounds = 2000;
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < kRounds; ++k) run.diagnose_display(demo_frame(k));
        out() << "one display update: " << QString::number(t.nsecsElapsed() / 1000.0 / kRounds, 'f', 1)
              << " us\n";
    }

    // 3. A one-hour recording: 72,000 frames, loaded and stepped through with the slider.
    {
        constexpr int kFrames = 72000;
        const QString path = dir.filePath(QStringLiteral("hour.dat"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        QByteArray block;
        for (int k = 0; k < kFrames; ++k) block += demo_frame(k);
        file.write(block);
        file.close();
        block.clear();

        host.scripted.file_answers << path;
        QElapsedTimer t;
        t.start();
        run.cmd_diagnose_play_Click();
        const double load_ms = t.nsecsElapsed() / 1e6;
        out() << "load a one-hour recording (" << run.playback_frames() << " frames, "
              << QFile(path).size() / (1024 * 1024) << " MiB): " << QString::number(load_ms, 'f', 2)
              << " ms\n";

        constexpr int kSteps = 2000;
        qint64 worst = 0;
        t.start();
        for (int s = 0; s < kSteps; ++s) {
            QElapsedTimer one;
            one.start();
            const int position = 1 + int((qint64(s) * 7919) % kFrames);  // jumps all over the file
            page.sli_diagnose->setValue(position);
            worst = qMax(worst, one.nsecsElapsed());
        }
        out() << "slider step: " << QString::number(t.nsecsElapsed() / 1000.0 / kSteps, 'f', 1)
              << " us on average, worst " << QString::number(worst / 1000.0, 'f', 1) << " us\n";
    }

    sim.terminate();
    sim.waitForFinished(3000);
    return 0;
}
