// quillon-cli as a production line uses it, first on a quiet machine, then with one busy process per
// core:
// - N `quillon-cli flash` processes in parallel (N = the cores, at most 8), each against a qokest-sim
//   process of its own on a pseudo-terminal that receives and answers at the pace of a 115200-baud
//   wire. The transfer is timed by the simulated module itself (--report-transfer): from the
//   arrival of the image header to the arrival of the last block's last byte, against the wire time
//   of those 53,265 bytes (4.62 s). Target: each at most 1.15 x wire time. The whole command (start
//   to exit, with the identification and its settling waits) is printed beside it.
// - `identify` on a port where no module answers (a silent simulated module; and a device that does
//   not exist). Target: at most 1 s.
// - `ports`, process start to exit. Target: below 100 ms.
// Prints figures only; never fails on a time.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <memory>
#include <vector>

namespace {
constexpr double kWireSeconds = 53265.0 / 11520.0;
const QString kProgramDir = QStringLiteral(QUILLON_PROGRAM_DIR);
const QString kCli = kProgramDir + QStringLiteral("/quillon-cli");

using Process = std::unique_ptr<QProcess>;

// A qokest-sim process serving `link`; returned once it serves (it prints its terminal then).
Process start_sim(const QString& link, const QStringList& extra = {}) {
    auto sim = std::make_unique<QProcess>();
    sim->start(kProgramDir + QStringLiteral("/qokest-sim"),
               QStringList{QStringLiteral("--link"), link} + extra);
    if (!sim->waitForReadyRead(10000)) return nullptr;
    sim->readLine();
    return sim;
}

void stop(QProcess& p) {
    p.terminate();
    if (!p.waitForFinished(3000)) p.kill();
    p.waitForFinished();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double run_seconds(const QStringList& args, int* exit_code = nullptr) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(kCli, args);
    p.waitForFinished(20000);
    if (exit_code) *exit_code = p.exitCode();
    return double(t.nsecsElapsed()) / 1e9;
}

// The transfer instants a sim printed: "transfer <header ns> <last block ns> <blocks>".
bool transfer_seconds(QProcess& sim, double* seconds, int* blocks) {
    if (!sim.canReadLine()) sim.waitForReadyRead(2000);
    const QList<QByteArray> words = sim.readAll().trimmed().split(' ');
    if (words.size() != 4 || words[0] != "transfer") return false;
    *seconds = double(words[2].toLongLong() - words[1].toLongLong()) / 1e9;
    *blocks = words[3].toInt();
    return true;
}

void flash_parallel(QTextStream& out, const QTemporaryDir& dir, int n) {
    std::vector<Process> sims;
    for (int i = 0; i < n; ++i) {
        Process sim =
            start_sim(dir.filePath(QStringLiteral("module%1").arg(i)), {QStringLiteral("--report-transfer")});
        if (!sim) {
            out << "  qokest-sim did not start\n";
            return;
        }
        sims.push_back(std::move(sim));
    }
    std::vector<Process> flashes;
    std::vector<QElapsedTimer> clocks(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<QProcess>();
        clocks[size_t(i)].start();
        p->start(kCli,
                 {QStringLiteral("flash"), QStringLiteral("--json"), QStringLiteral("--allow-placeholder"),
                  QStringLiteral("--device"), dir.filePath(QStringLiteral("module%1").arg(i))});
        flashes.push_back(std::move(p));
    }
    std::vector<double> whole(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        flashes[size_t(i)]->waitForFinished(120000);
        whole[size_t(i)] = double(clocks[size_t(i)].nsecsElapsed()) / 1e9;
    }
    std::vector<double> ratios;
    for (int i = 0; i < n; ++i) {
        double seconds = 0;
        int blocks = 0;
        const bool reported = transfer_seconds(*sims[size_t(i)], &seconds, &blocks);
        const QString transfer = reported ? QStringLiteral("transfer %1 s = %2 x wire time (%3 blocks)")
                                                .arg(seconds, 0, 'f', 3)
                                                .arg(seconds / kWireSeconds, 0, 'f', 3)
                                                .arg(blocks)
                                          : QStringLiteral("no transfer reported");
        if (reported) ratios.push_back(seconds / kWireSeconds);
        out << QStringLiteral("  instance %1: exit %2, %3; whole command %4 s\n")
                   .arg(i)
                   .arg(flashes[size_t(i)]->exitCode())
                   .arg(transfer)
                   .arg(whole[size_t(i)], 0, 'f', 2);
    }
    if (!ratios.empty())
        out << QStringLiteral("  transfer: median %1, worst %2 x wire time (target each at most 1.15)\n")
                   .arg(median(ratios), 0, 'f', 3)
                   .arg(*std::max_element(ratios.begin(), ratios.end()), 0, 'f', 3);
    for (auto& s : sims) stop(*s);
}

// The system's load average over the last minute, so that figures from a shared machine can be
// read for what they are.
QString load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().split(' ').value(0));
}

void measure(QTextStream& out, int n) {
    QTemporaryDir dir;
    out << "load average before: " << load_average() << "\n";
    out << "flash: " << n
        << " quillon-cli processes in parallel, one paced qokest-sim process each, wire time "
        << QString::number(kWireSeconds, 'f', 3) << " s\n";
    flash_parallel(out, dir, n);

    Process silent = start_sim(dir.filePath(QStringLiteral("silent")), {QStringLiteral("--silent")});
    std::vector<double> identify;
    int exit_code = -1;
    for (int run = 0; run < 3 && silent; ++run)
        identify.push_back(run_seconds(
            {QStringLiteral("identify"), QStringLiteral("--device"), dir.filePath(QStringLiteral("silent"))},
            &exit_code));
    if (silent) stop(*silent);
    out << QStringLiteral("identify, silent module: exit %1, median %2 s of 3 (target at most 1 s)\n")
               .arg(exit_code)
               .arg(median(identify), 0, 'f', 3);
    identify.clear();
    for (int run = 0; run < 3; ++run)
        identify.push_back(run_seconds(
            {QStringLiteral("identify"), QStringLiteral("--device"), dir.filePath(QStringLiteral("gone"))},
            &exit_code));
    out << QStringLiteral("identify, no such device: exit %1, median %2 s of 3 (target at most 1 s)\n")
               .arg(exit_code)
               .arg(median(identify), 0, 'f', 3);

    std::vector<double> ports;
    for (int run = 0; run < 5; ++run) ports.push_back(run_seconds({QStringLiteral("ports")}) * 1000.0);
    out << QStringLiteral("ports: median %1 ms of 5, process start to exit (target below 100 ms)\n")
               .arg(median(ports), 0, 'f', 1);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int cores = std::max(1, QThread::idealThreadCount());
    const int n = std::min(cores, 8);

    out << "== quiet ==\n" << Qt::flush;
    measure(out, n);

    out << "== loaded: " << cores << " busy processes, one per core ==\n" << Qt::flush;
    std::vector<Process> busy;
    for (int i = 0; i < cores; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        busy.push_back(std::move(p));
    }
    measure(out, n);
    for (auto& p : busy) {
        p->kill();
        p->waitForFinished();
    }
    return 0;
}
