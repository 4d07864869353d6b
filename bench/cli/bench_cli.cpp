// quillon-cli as a production line uses it, first on a quiet machine, then with one busy process
// (`yes`) per core:
// - N `quillon-cli flash` processes in parallel (N = the cores, at most 8), each against a qokest-sim
//   process of its own on a pseudo-terminal that receives and answers at the pace of a 115200-baud
//   wire, three rounds. The transfer is timed by the simulated module itself (--report-transfer):
//   from the arrival of the image header to the receipt of the last block's last byte (once it
//   crossed the wire), against the wire time of those 53,265 bytes (4.62 s). Target: each at most
//   1.15 x wire time. The whole command (start to exit, with the identification and its settling
//   waits) is printed beside it, and per block where the time went: the module's lateness beyond
//   the wire time and the turnaround from its acknowledgement to the next block (the program's).
//   The simulated modules are the measuring set-up: they run with --precedence, and their own
//   ceiling (N transfers in parallel by the shortest program there can be) is printed first.
// - `identify` on a port where no module answers (a silent simulated module; and a device that does
//   not exist). Target: at most 1 s.
// - `ports`, process start to exit. Target: below 100 ms.
// - A production line: eight modules (qokest-sim --demo), each flashed and then tested by a shell
//   line of its own, all eight side by side, every run appending its result to one --results file.
//   Printed: the lines written, how many parse as whole JSON objects, the exit codes, the duration
//   of each run from its own object, and the whole line's time. Target: 16 lines, all whole.
//   `--line` runs this part alone.
// Prints figures only; never fails on a time.
//
//   bench_cli [--quiet | --loaded | --line]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "bench/firmware/ideal_client.h"

namespace {
constexpr double kWireSeconds = 53265.0 / 11520.0;
constexpr int kRounds = 3;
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

const QStringList kTimedSim = {QStringLiteral("--report-transfer"), QStringLiteral("--precedence")};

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

// What a sim printed after a transfer: "transfer <header ns> <last byte ns> <blocks> <late ns>
// <turnaround ns>".
struct Transfer {
    double seconds = 0;
    int blocks = 0;
    double late_us = 0;        // the module's lateness per acknowledgement
    double turnaround_us = 0;  // acknowledgement to the next block's arrival, per block
};

bool read_transfer(QProcess& sim, Transfer* t) {
    if (!sim.canReadLine()) sim.waitForReadyRead(2000);
    const QList<QByteArray> words = sim.readAll().trimmed().split(' ');
    if (words.size() != 6 || words[0] != "transfer") return false;
    t->seconds = double(words[2].toLongLong() - words[1].toLongLong()) / 1e9;
    t->blocks = words[3].toInt();
    t->late_us = double(words[4].toLongLong()) / 1e3 / (t->blocks + 1);
    t->turnaround_us = t->blocks > 0 ? double(words[5].toLongLong()) / 1e3 / t->blocks : 0;
    return true;
}

QString transfer_text(const Transfer& t) {
    return QStringLiteral(
               "transfer %1 s = %2 x wire time (%3 blocks; per block: module late %4 us, "
               "turnaround %5 us)")
        .arg(t.seconds, 0, 'f', 3)
        .arg(t.seconds / kWireSeconds, 0, 'f', 3)
        .arg(t.blocks)
        .arg(t.late_us, 0, 'f', 0)
        .arg(t.turnaround_us, 0, 'f', 0);
}

std::vector<Process> start_timed_sims(QTextStream& out, const QTemporaryDir& dir, int n) {
    std::vector<Process> sims;
    for (int i = 0; i < n; ++i) {
        Process sim = start_sim(dir.filePath(QStringLiteral("module%1").arg(i)), kTimedSim);
        if (!sim) {
            out << "  qokest-sim did not start\n";
            return {};
        }
        sims.push_back(std::move(sim));
    }
    return sims;
}

// The simulated modules' own ceiling: n transfers in parallel by the shortest program there can be.
double ideal_parallel(QTextStream& out, const QTemporaryDir& dir, int n) {
    std::vector<Process> sims = start_timed_sims(out, dir, n);
    if (sims.empty()) return 0;
    std::vector<IdealRun> runs(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            runs[size_t(i)] = ideal_detail::transfer(dir.filePath(QStringLiteral("module%1").arg(i)));
        });
    for (auto& t : threads) t.join();
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        Transfer t;
        if (!runs[size_t(i)].failure.isEmpty() || !read_transfer(*sims[size_t(i)], &t)) {
            out << "  module's ceiling, instance " << i << ": " << runs[size_t(i)].failure
                << " no transfer\n";
            continue;
        }
        worst = std::max(worst, t.seconds / kWireSeconds);
        if (i == 0)
            out << "  module's ceiling, instance 0: " << transfer_text(t) << "; the client had "
                << runs[0].precedence << "\n";
    }
    for (auto& s : sims) stop(*s);
    return worst;
}

// One round of n `flash` commands in parallel; the worst ratio.
double flash_parallel(QTextStream& out, const QTemporaryDir& dir, int n) {
    std::vector<Process> sims = start_timed_sims(out, dir, n);
    if (sims.empty()) return 0;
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
        Transfer t;
        const bool reported = read_transfer(*sims[size_t(i)], &t);
        const QString transfer = reported ? transfer_text(t) : QStringLiteral("no transfer reported");
        if (reported) ratios.push_back(t.seconds / kWireSeconds);
        out << QStringLiteral("  instance %1: exit %2, %3; whole command %4 s\n")
                   .arg(i)
                   .arg(flashes[size_t(i)]->exitCode())
                   .arg(transfer)
                   .arg(whole[size_t(i)], 0, 'f', 2);
    }
    const double worst = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    if (!ratios.empty())
        out << QStringLiteral("  transfer: median %1, worst %2 x wire time (target each at most 1.15)\n")
                   .arg(median(ratios), 0, 'f', 3)
                   .arg(worst, 0, 'f', 3);
    for (auto& s : sims) stop(*s);
    return ratios.size() == size_t(n) ? worst : 99;
}

// The system's load average over the last minute, so that figures from a shared machine can be
// read for what they are.
QString load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().split(' ').value(0));
}

// Eight flash + test runs side by side, all appending to one results file.
void line_with_results(QTextStream& out) {
    constexpr int kModules = 8;
    QTemporaryDir dir;
    std::vector<Process> sims;
    for (int i = 0; i < kModules; ++i) {
        Process sim = start_sim(dir.filePath(QStringLiteral("module%1").arg(i)), {QStringLiteral("--demo")});
        if (!sim) {
            out << "line: qokest-sim did not start\n";
            return;
        }
        sims.push_back(std::move(sim));
    }
    const QString results = dir.filePath(QStringLiteral("line.jsonl"));
    QElapsedTimer clock;
    clock.start();
    std::vector<Process> lines;
    for (int i = 0; i < kModules; ++i) {
        auto p = std::make_unique<QProcess>();
        const QString device = dir.filePath(QStringLiteral("module%1").arg(i));
        const QString script =
            QStringLiteral(
                "\"$0\" flash --allow-placeholder --device '%1' --results '%2' >/dev/null 2>&1 && "
                "\"$0\" test --device '%1' --results '%2' >/dev/null 2>&1")
                .arg(device, results);
        p->start(QStringLiteral("sh"), {QStringLiteral("-c"), script, kCli});
        lines.push_back(std::move(p));
    }
    for (auto& p : lines) p->waitForFinished(300000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    for (auto& s : sims) stop(*s);

    QFile file(results);
    if (!file.open(QIODevice::ReadOnly)) {
        out << "line: no results file\n";
        return;
    }
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> rows = bytes.split('\n');
    int whole = 0;
    QMap<QString, int> exits;
    std::vector<double> durations;
    for (const QByteArray& row : rows) {
        if (row.isEmpty()) continue;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(row, &error).object();
        if (error.error != QJsonParseError::NoError || !o.contains(QStringLiteral("command"))) continue;
        ++whole;
        ++exits[QStringLiteral("%1 exit %2")
                    .arg(o.value(QStringLiteral("command")).toString())
                    .arg(o.value(QStringLiteral("exit")).toInt())];
        durations.push_back(o.value(QStringLiteral("duration_s")).toDouble());
    }
    QStringList counted;
    for (auto it = exits.cbegin(); it != exits.cend(); ++it)
        counted << QStringLiteral("%1 x %2").arg(it.value()).arg(it.key());
    out << QStringLiteral(
               "line: %1 modules flashed and tested side by side in %2 s; %3 lines written, %4 "
               "whole and parseable, file ends with a line break: %5 (target 16 of 16)\n")
               .arg(kModules)
               .arg(seconds, 0, 'f', 2)
               .arg(bytes.count('\n'))
               .arg(whole)
               .arg(bytes.endsWith('\n') ? QStringLiteral("yes") : QStringLiteral("no"));
    out << QStringLiteral("  runs: %1; duration_s median %2, longest %3\n")
               .arg(counted.join(QStringLiteral(", ")))
               .arg(median(durations), 0, 'f', 2)
               .arg(durations.empty() ? 0 : *std::max_element(durations.begin(), durations.end()), 0, 'f', 2);
}

void measure(QTextStream& out, int n) {
    QTemporaryDir dir;
    out << "load average before: " << load_average() << "\n";
    out << "flash: " << n
        << " quillon-cli processes in parallel, one paced qokest-sim process each, wire time "
        << QString::number(kWireSeconds, 'f', 3) << " s\n";
    std::vector<double> ceilings;
    for (int round = 0; round < kRounds; ++round) ceilings.push_back(ideal_parallel(out, dir, n));
    out << QStringLiteral(
               "  module's ceiling: worst of %1 in parallel, median of %2 rounds: %3 x wire time\n")
               .arg(n)
               .arg(kRounds)
               .arg(median(ceilings), 0, 'f', 3);
    std::vector<double> worst;
    for (int round = 0; round < kRounds; ++round) {
        out << "  round " << round + 1 << ":\n";
        worst.push_back(flash_parallel(out, dir, n));
    }
    out << QStringLiteral(
               "flash: worst of %1 in parallel, median of %2 rounds: %3 x wire time (target at most "
               "1.15); load average now %4\n")
               .arg(n)
               .arg(kRounds)
               .arg(median(worst), 0, 'f', 3)
               .arg(load_average());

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

    const QStringList args = app.arguments();
    const bool line_only = args.contains(QStringLiteral("--line"));
    if (line_only) {
        // Quiet, then with one busy process per core.
        out << "== quiet ==\nload average before: " << load_average() << "\n" << Qt::flush;
        line_with_results(out);
        out << "== loaded: " << cores << " busy processes (yes > /dev/null), one per core ==\n" << Qt::flush;
        std::vector<Process> busy;
        for (int i = 0; i < cores; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setStandardOutputFile(QProcess::nullDevice());
            p->start(QStringLiteral("yes"), QStringList());
            busy.push_back(std::move(p));
        }
        out << "load average before: " << load_average() << "\n" << Qt::flush;
        line_with_results(out);
        for (auto& p : busy) {
            p->kill();
            p->waitForFinished();
        }
        return 0;
    }
    if (!args.contains(QStringLiteral("--loaded"))) {
        out << "== quiet ==\n" << Qt::flush;
        measure(out, n);
        line_with_results(out);
    }
    if (args.contains(QStringLiteral("--quiet"))) return 0;

    out << "== loaded: " << cores << " busy processes (yes > /dev/null), one per core ==\n" << Qt::flush;
    std::vector<Process> busy;
    for (int i = 0; i < cores; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QStringLiteral("yes"), QStringList());
        busy.push_back(std::move(p));
    }
    measure(out, n);
    line_with_results(out);
    for (auto& p : busy) {
        p->kill();
        p->waitForFinished();
    }
    return 0;
}
