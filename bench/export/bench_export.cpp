// Benchmark of the CSV export. Prints figures; never fails on a time.
// - One hour at 40 polls/s (144,000 frames, 36 MiB) with its time file, exported in this process
//   with write_csv into a file on disk: three rounds.
// - The same hour and a large sparse recording (default 8 GiB, --sparse-gib N), each exported by
//   `quillon-cli export-csv` as its own process: wall time, bytes per second of recording and the
//   child's peak resident memory (getrusage of the waited-for child). Target: below 64 MB for any
//   recording.
// Run it quiet and with one busy process per core (--loaded starts them itself).
//
//   bench_export [--sparse-gib N] [--loaded]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtEndian>
#include <memory>
#include <vector>

#include "diagnostics/values/csv_export.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/recording.h"

namespace {
// Runs the command line's export as a child; its wall time and peak resident memory in KiB.
bool cli_export(const QString& recording, const QString& csv, double* seconds, long* peak_kib) {
    const QByteArray program = QByteArrayLiteral(QUILLON_PROGRAM_DIR "/quillon-cli");
    const QByteArray in = QFile::encodeName(recording);
    const QByteArray out = QFile::encodeName(csv);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.constData(), program.constData(), "export-csv", in.constData(), "-o", out.constData(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return false;
    *seconds = double(clock.nsecsElapsed()) / 1e9;
    *peak_kib = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QString load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().split(' ').value(0));
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const int gib_at = int(args.indexOf(QStringLiteral("--sparse-gib")));
    const qint64 sparse_gib = gib_at >= 0 ? args.value(gib_at + 1).toLongLong() : 8;

    std::vector<std::unique_ptr<QProcess>> busy;
    if (args.contains(QStringLiteral("--loaded"))) {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto p = std::make_unique<QProcess>();
            p->setStandardOutputFile(QProcess::nullDevice());
            p->start(QStringLiteral("yes"), QStringList());
            busy.push_back(std::move(p));
        }
        out << "loaded: " << busy.size() << " busy processes (yes > /dev/null), one per core\n";
    } else {
        out << "quiet\n";
    }
    out << "load average before: " << load_average() << "\n" << Qt::flush;

    constexpr int kFrames = 144000;
    // On the disk, not in a memory file system: the sparse recording and its CSV are large.
    QTemporaryDir dir(QStringLiteral("/var/tmp/bench_export-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("hour.dat"));
    {
        RecordingWriter writer;
        if (!writer.open(path)) return 1;
        QByteArray frame(DiagnosticFrame::kBytes, '\0');
        for (int k = 0; k < kFrames; ++k) {
            for (int i = 1; i < frame.size(); ++i) frame[i] = char((k * 7 + i * 13) & 0xFF);
            if (!writer.append(frame, qint64(k) * 25 + (k % 3))) return 1;
        }
        if (!writer.close()) return 1;
    }
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        RecordingReader reader;
        if (!reader.open(path)) return 1;
        QFile csv(dir.filePath(QStringLiteral("hour.csv")));
        if (!csv.open(QIODevice::WriteOnly) || !write_csv(reader, csv)) return 1;
        csv.close();
        out << "in process: CSV export of " << kFrames << " frames (open, decode, format, write "
            << csv.size() / 1048576 << " MiB): " << clock.elapsed() << " ms\n"
            << Qt::flush;
    }
    double seconds = 0;
    long peak = 0;
    for (int round = 0; round < 3; ++round) {
        if (!cli_export(path, dir.filePath(QStringLiteral("hour-cli.csv")), &seconds, &peak)) {
            out << "quillon-cli export-csv of the hour failed\n";
            return 1;
        }
        out << QStringLiteral(
                   "quillon-cli export-csv, one hour (36 MiB): %1 ms, %2 MB/s of recording, peak "
                   "resident %3 MB\n")
                   .arg(seconds * 1000, 0, 'f', 0)
                   .arg(36.0 * 1.048576 / seconds, 0, 'f', 1)
                   .arg(double(peak) / 1024.0, 0, 'f', 1)
            << Qt::flush;
    }
    QFile::remove(dir.filePath(QStringLiteral("hour-cli.csv")));

    if (sparse_gib > 0) {
        const QString sparse = dir.filePath(QStringLiteral("sparse.dat"));
        {
            QFile file(sparse);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(sparse_gib << 30)) return 1;
        }
        const bool ok = cli_export(sparse, dir.filePath(QStringLiteral("sparse.csv")), &seconds, &peak);
        const double csv_gb = double(QFileInfo(dir.filePath(QStringLiteral("sparse.csv"))).size()) / 1e9;
        out << QStringLiteral(
                   "quillon-cli export-csv, %1 GiB sparse recording (%2 frames): %3, %4 s, %5 MB/s of "
                   "recording, CSV %6 GB, peak resident %7 MB (target below 64 MB)\n")
                   .arg(sparse_gib)
                   .arg((sparse_gib << 30) / DiagnosticFrame::kBytes)
                   .arg(ok ? QStringLiteral("exit 0") : QStringLiteral("FAILED"))
                   .arg(seconds, 0, 'f', 1)
                   .arg(double(sparse_gib << 30) / 1e6 / seconds, 0, 'f', 1)
                   .arg(csv_gb, 0, 'f', 2)
                   .arg(double(peak) / 1024.0, 0, 'f', 1);
    }
    out << "load average after: " << load_average() << "\n";
    for (auto& p : busy) {
        p->kill();
        p->waitForFinished();
    }
    return 0;
}
