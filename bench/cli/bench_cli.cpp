// quillon-cli as a production line uses it: N `quillon-cli flash` processes in parallel (N = the
// cores, at most 8), each against a qokest-sim process of its own that answers at the pace of a
// 115200-baud wire. Prints each instance's whole run (start to exit: identification with its 1 s
// settling wait, bootloader start, banner, header, 416 blocks) and its ratio to the wire time of the
// image (53,265 bytes = 4.62 s); then `identify` on a port with no module (a silent module) and
// `ports`. Prints figures only; never fails on a time.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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

// A qokest-sim process serving `link`; started when the link exists.
std::unique_ptr<QProcess> start_sim(const QString& link, const QStringList& extra = {}) {
    auto sim = std::make_unique<QProcess>();
    sim->start(kProgramDir + QStringLiteral("/qokest-sim"),
               QStringList{QStringLiteral("--link"), link} + extra);
    if (!sim->waitForReadyRead(10000)) return nullptr;  // it prints its terminal once it serves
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
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString cli = kProgramDir + QStringLiteral("/quillon-cli");
    const int n = std::clamp(QThread::idealThreadCount(), 1, 8);

    std::vector<std::unique_ptr<QProcess>> sims;
    for (int i = 0; i < n; ++i) {
        auto sim = start_sim(dir.filePath(QStringLiteral("module%1").arg(i)));
        if (!sim) {
            out << "qokest-sim did not start\n";
            return 1;
        }
        sims.push_back(std::move(sim));
    }
    out << "flash: " << n << " quillon-cli processes in parallel, one paced qokest-sim each, wire time "
        << QString::number(kWireSeconds, 'f', 2) << " s\n";
    std::vector<std::unique_ptr<QProcess>> flashes;
    std::vector<QElapsedTimer> clocks(static_cast<size_t>(n));
    std::vector<double> seconds(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<QProcess>();
        clocks[size_t(i)].start();
        p->start(cli,
                 {QStringLiteral("flash"), QStringLiteral("--json"), QStringLiteral("--allow-placeholder"),
                  QStringLiteral("--device"), dir.filePath(QStringLiteral("module%1").arg(i))});
        flashes.push_back(std::move(p));
    }
    for (int i = 0; i < n; ++i) {
        flashes[size_t(i)]->waitForFinished(120000);
        seconds[size_t(i)] = clocks[size_t(i)].elapsed() / 1000.0;
    }
    for (int i = 0; i < n; ++i) {
        const QProcess& p = *flashes[size_t(i)];
        out << QStringLiteral("  instance %1: exit %2, %3 s, %4 x wire time\n")
                   .arg(i)
                   .arg(p.exitCode())
                   .arg(seconds[size_t(i)], 0, 'f', 2)
                   .arg(seconds[size_t(i)] / kWireSeconds, 0, 'f', 2);
    }
    out << QStringLiteral("  median %1 x wire time (the whole command, connection included)\n")
               .arg(median(seconds) / kWireSeconds, 0, 'f', 2);
    for (auto& s : sims) stop(*s);

    // identify where nothing answers: a silent module.
    auto silent = start_sim(dir.filePath(QStringLiteral("silent")), {QStringLiteral("--silent")});
    std::vector<double> identify;
    for (int run = 0; run < 3 && silent; ++run) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(cli, {QStringLiteral("identify"), QStringLiteral("--device"),
                      dir.filePath(QStringLiteral("silent"))});
        p.waitForFinished(10000);
        identify.push_back(t.elapsed() / 1000.0);
        if (run == 0) out << "identify, silent module: exit " << p.exitCode() << "\n";
    }
    if (silent) stop(*silent);
    out << QStringLiteral("  median %1 s (target at most 1 s)\n").arg(median(identify), 0, 'f', 3);

    std::vector<double> ports;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(cli, {QStringLiteral("ports")});
        p.waitForFinished(10000);
        ports.push_back(t.elapsed());
    }
    out << QStringLiteral("ports: median %1 ms, process start to exit (target below 100 ms)\n")
               .arg(median(ports), 0, 'f', 1);
    return 0;
}
