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
#include <QTest>
#include <QTextStream>

#include "common/scripted_host.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/diagnostics_run.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "link/module_link.h"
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

    ScriptedDialogs dialogs;
    ModuleLink link(
        [ini] {
            auto port = std::make_unique<QtSerialPort>();
            port->set_settings_file(ini);
            return port;
        },
        QStringLiteral("V1.01a"));
    link.set_dialogs(&dialogs);
    link.set_port_number(1);
    link.set_active_page(1);  // the diagnostics page
    QGroupBox fra_diagnose;
    DiagnosticsPage page(&fra_diagnose);
    fra_diagnose.show();  // a visible page: the repaints are part of the cost
    bool test_mode = false;
    DiagnosticsRun run(link, page, test_mode);
    const auto wait_until = [](const std::function<bool()>& done, double seconds) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < seconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };

    // 1. Live diagnostics on the link thread, the window thread showing every frame.
    run.diagnose_start_stop();
    if (!wait_until([&] { return run.running() || !link.busy(); }, 10) || !run.running()) {
        out() << "diagnostics did not start\n";
        return 1;
    }
    const quint64 polls_before = run.good_polls();
    const double cpu_before = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(int(run_seconds * 1000));
    const double elapsed = clock.elapsed() / 1000.0;
    const double cpu = cpu_seconds() - cpu_before;
    const quint64 polls = run.good_polls() - polls_before;
    const bool ended_by_itself = !run.running();
    run.diagnose_start_stop();
    wait_until([&] { return !link.busy(); }, 10);
    out() << "live diagnostics for " << elapsed << " s: " << polls << " good polls, "
          << QString::number(polls / elapsed, 'f', 1) << " good polls/s (ceiling 40), failed polls: "
          << (ended_by_itself || !dialogs.messages.isEmpty() ? "ended the run" : "none") << "\n";
    out() << "CPU of this process: " << QString::number(100.0 * cpu / elapsed, 'f', 1) << " % of one core\n";

    // The time one poll takes on the link thread, from the request to the complete reply, polls
    // back to back (no timer between them).
    {
        constexpr int kPolls = 100;
        QList<qint64> times;
        link.start(Exchange::Other, [&](ModuleLink::Context& context) {
            context.connection.rs232_port_open();
            if (!context.port.PortOpen()) return;
            DiagnosticsPoller& poller = run.poller();
            for (int k = 0; k < kPolls; ++k) {
                QElapsedTimer one;
                one.start();
                if (!poller.diagnose_poll()) break;
                times << one.nsecsElapsed();
            }
            context.link.rs232_port_close();
        });
        wait_until([&] { return !link.busy(); }, 60);
        qint64 total = 0;
        qint64 worst = 0;
        int over_tick = 0;
        for (const qint64 ns : times) {
            total += ns;
            worst = qMax(worst, ns);
            if (ns > DiagnosticsRun::kTimerIntervalMs * 1000000LL) ++over_tick;
        }
        if (!times.isEmpty())
            out() << "one poll (request to complete reply): "
                  << QString::number(total / 1e6 / double(times.size()), 'f', 2) << " ms on average, worst "
                  << QString::number(worst / 1e6, 'f', 2) << " ms, " << over_tick << " of " << times.size()
                  << " longer than a tick\n";
        else
            out() << "one poll: the module did not answer\n";
    }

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

        dialogs.file_answers << path;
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
