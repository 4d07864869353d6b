// Soak run: live diagnostics with recording against the simulated module (animated, paced at
// 115200 baud) through the real main window, for a given time (seconds, default 3600). Samples the
// resident memory and the open file descriptors every 60 s (or every `interval` seconds, second
// argument) and prints them, then the start and end figures and the growth. A benchmark: it
// prints figures and never fails on them.
#include <malloc.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "platform/ini_file.h"
#include "sim/sim_module.h"
#include "tests/app/window_controls.h"

namespace {
QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// VmRSS of this process in kB (0 when /proc is not there).
qint64 rss_kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Bytes the program holds on the heap (what a leak makes grow, unlike the allocator's reserve).
qint64 heap_kb() {
    return qint64(mallinfo2().uordblks) / 1024;
}

// Open descriptors of this process (the listing's own descriptor not counted).
int fd_count() {
    const int entries = int(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
    return qMax(0, entries - 1);
}

struct Sample {
    double seconds = 0;
    qint64 rss = 0;
    qint64 heap = 0;
    int fds = 0;
    quint64 polls = 0;
    qint64 recorded = 0;
};
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double duration = argc > 1 ? QString::fromLatin1(argv[1]).toDouble() : 3600.0;
    const double interval = argc > 2 ? QString::fromLatin1(argv[2]).toDouble() : 60.0;

    // A program folder of its own: language files, a quiet start (no update check, no last
    // project), port 1 leading to the simulated module.
    QTemporaryDir folder;
    for (const QString& language : {QStringLiteral("Deutsch"), QStringLiteral("English")}) {
        QString source = QStringLiteral(QUILLON_PROGRAM_DIR "/") + language + QStringLiteral(".lang");
        if (!QFileInfo::exists(source))
            source =
                QStringLiteral(QUILLON_SOURCE_DIR "/resources/lang/") + language + QStringLiteral(".lang");
        QFile::copy(source, folder.filePath(language + QStringLiteral(".lang")));
    }
    SimModule sim;
    sim.diagnostics.animate = true;
    sim.paced = true;
    if (!sim.start()) {
        out() << "no pseudo-terminal available\n";
        return 1;
    }
    const QString ini = folder.filePath(QStringLiteral("quillon.ini"));
    ini_write(ini, QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), QStringLiteral("English"));
    ini_write(ini, QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"), QStringLiteral("1"));
    ini_write(ini, QStringLiteral("UPDATES"), QStringLiteral("MODE"), QStringLiteral("1"));
    ini_write(ini, QStringLiteral("FILES"), QStringLiteral("LASTFILE"), QString());
    ini_write(ini, QStringLiteral("MAKER"), QStringLiteral("HOST"), QStringLiteral("127.0.0.1:1"));
    ini_write(ini, QStringLiteral("RS232"), QStringLiteral("PORT"), QStringLiteral("1"));
    ini_write(ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_1"), sim.device_path());
    const QString recording = folder.filePath(QStringLiteral("soak.dat"));

    ScriptedDialogs dialogs;
    frm_main window(folder.path());
    window.set_dialogs(&dialogs);
    window.link().set_port_number(1);
    sim.firmware_version = ProgramVersion{}.text().toLatin1();
    DiagnosticsRun& run = window.diagnostics().run();

    QElapsedTimer clock;
    QList<Sample> samples;
    int restarts = 0;
    const auto sample = [&] {
        // The simulated module logs every request and byte it receives; that log belongs to the
        // test rig, not to the program measured here, so it is emptied before each sample.
        sim.requests.clear();
        sim.requests.squeeze();
        sim.received.clear();
        sim.received.squeeze();
        Sample s{clock.elapsed() / 1000.0,   rss_kb(), heap_kb(), fd_count(), run.good_polls(),
                 QFileInfo(recording).size()};
        samples.append(s);
        out() << QStringLiteral(
                     "%1 s  rss %2 kB  heap %7 kB  fds %3  good polls %4  recorded %5 bytes  running %6")
                     .arg(s.seconds, 7, 'f', 0)
                     .arg(s.rss)
                     .arg(s.fds)
                     .arg(s.polls)
                     .arg(s.recorded)
                     .arg(run.running() ? "yes" : "no")
                     .arg(s.heap)
              << Qt::endl;
    };
    // Diagnostics on the diagnostics page, recording to the file (appending after a restart
    // would replace it: the recording is started once).
    const auto start_diagnostics = [&](bool record) {
        window.set_active_page(1);
        if (!run.owns_link()) window.diagnostics().diagnose_start_stop();
        // The run starts on the link thread; the recording can begin once the window heard so.
        QElapsedTimer started;
        started.start();
        while (!run.running() && run.owns_link() && started.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (record && run.running() && !run.recording()) {
            dialogs.file_answers.append(recording);
            window.diagnostics().page().cmd_diagnose_record->click();
        }
    };

    QTimer sampler;
    sampler.setInterval(int(interval * 1000));
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        sample();
        if (!run.running()) {  // a run that ended by itself is started again (and counted)
            ++restarts;
            start_diagnostics(false);
        }
    });

    QTimer::singleShot(0, [&] {
        window.start_up();
        clock.start();
        start_diagnostics(true);
        out() << "soak: " << duration << " s of diagnostics with recording to " << recording
              << (run.running() ? "" : " (diagnostics did not start)") << Qt::endl;
        sample();
        sampler.start();
        QTimer::singleShot(int(duration * 1000), [&] {
            sampler.stop();
            sample();
            const quint64 frames = run.record_count();
            if (run.running()) window.diagnostics().diagnose_start_stop();
            const Sample& first = samples.first();
            const Sample& last = samples.last();
            out() << "---\n";
            out() << QStringLiteral(
                         "duration %1 s, good polls %2 (%3 per s), frames recorded %4, file %5 bytes "
                         "(%6), restarts %7, messages %8")
                         .arg(last.seconds, 0, 'f', 0)
                         .arg(last.polls)
                         .arg(last.seconds > 0 ? double(last.polls) / last.seconds : 0.0, 0, 'f', 1)
                         .arg(frames)
                         .arg(QFileInfo(recording).size())
                         .arg(QFileInfo(recording).size() == qint64(frames) * DiagnosticFrame::kBytes
                                  ? "whole frames"
                                  : "size does not match the frames")
                         .arg(restarts)
                         .arg(dialogs.messages.size())
                  << Qt::endl;
            // Memory after the first sample (start-up allocations done) and at the end.
            const Sample& settled = samples.size() > 1 ? samples[1] : first;
            out() << QStringLiteral(
                         "rss start %1 kB, after %2 s %3 kB, end %4 kB, growth %5 kB (%6 kB since %2 s)")
                         .arg(first.rss)
                         .arg(settled.seconds, 0, 'f', 0)
                         .arg(settled.rss)
                         .arg(last.rss)
                         .arg(last.rss - first.rss)
                         .arg(last.rss - settled.rss)
                  << Qt::endl;
            out() << QStringLiteral(
                         "heap in use start %1 kB, after %2 s %3 kB, end %4 kB, growth %5 kB since %2 s")
                         .arg(first.heap)
                         .arg(settled.seconds, 0, 'f', 0)
                         .arg(settled.heap)
                         .arg(last.heap)
                         .arg(last.heap - settled.heap)
                  << Qt::endl;
            out() << QStringLiteral("fds start %1, end %2, growth %3")
                         .arg(first.fds)
                         .arg(last.fds)
                         .arg(last.fds - first.fds)
                  << Qt::endl;
            for (const auto& m : dialogs.messages) out() << "message: " << m.text << Qt::endl;
            QCoreApplication::quit();
        });
    });
    return app.exec();
}
