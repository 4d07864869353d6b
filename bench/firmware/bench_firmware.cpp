// The firmware transfer on the link thread, through the real serial port, against qokest-sim in a
// process of its own paced at 115200 baud (it receives each block in the time the wire needs for
// it, then acknowledges). Measures from the moment the link thread writes the first header byte
// to the simulated module's receipt of the last block's last byte (both on the steady clock; the
// module reports its time with --report-transfer), as a ratio to the wire time of those bytes
// (17 + 53,248 at 11,520 bytes/s = 4.62 s). Target: at most 1.10, median of the runs, on a quiet
// machine and with one busy process (`yes`) per core.
//
// The simulated module is part of the measuring set-up, not of the program: it runs with
// --precedence (its wake-ups go before the busy processes' where the system permits), and its
// own ceiling is printed beside the program's figures: the same transfer by the shortest program
// there can be (ideal_client.h). Each run also says where the time went, per block: the module's
// lateness beyond the wire time, and the turnaround from its acknowledgement to the next block's
// arrival (the program's share). Prints figures only; never fails on a time.
//
// Two more figures: what the check after the last block adds (from the module's receipt of the last
// block's last byte to the update's end: the port's close, the module's restart of --restart-ms
// 500 and the bare identifications until it reports the image's version; target at most 2.5 s), and
// how long a refused image takes to be decided (from the update's start to its end, the file read
// included; the port must never have been opened; target under 50 ms), each quiet and loaded.
//
//   bench_firmware [--runs N] [--quiet | --loaded]
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "bench/firmware/ideal_client.h"
#include "common/scripted_host.h"
#include "firmware/firmware_transfer.h"
#include "link/module_link.h"
#include "platform/serial_port.h"

namespace {
constexpr double kWireBytesPerSecond = 11520.0;
constexpr int kAcknowledgements = 417;  // the header's and each block's but the last
const QByteArray kBootloaderFrame = QByteArray::fromHex("00aa100000");

// The real port, stamping the header's write: the first write after the bootloader request.
class StampingPort : public QtSerialPort {
public:
    std::atomic<qint64> header_written_ns{0};
    std::atomic<int> opens{0};
    void setPortOpen(bool open) override {
        if (open) ++opens;
        QtSerialPort::setPortOpen(open);
    }
    void Output(const QByteArray& bytes) override {
        if (m_after_request && bytes.size() == FirmwareImage::kHeaderBytes) header_written_ns = now_ns();
        m_after_request = bytes == kBootloaderFrame;
        QtSerialPort::Output(bytes);
    }

private:
    bool m_after_request = false;
};

struct Run {
    QString failure;
    double seconds = 0;
    double check_seconds = 0;  // from the last block's receipt to the update's end
    double late_us = 0;        // the module's lateness per acknowledgement
    double turnaround_us = 0;  // acknowledgement to next block, per block
    QString precedence;        // what the waiting thread obtained
};

struct Sim {
    std::unique_ptr<QProcess> process;
    QString terminal;
};

Sim start_sim(const QString& ini, const QString& variant) {
    Sim sim;
    sim.process = std::make_unique<QProcess>();
    sim.process->start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"),
                       {QStringLiteral("--ini"), ini, QStringLiteral("--port"), QStringLiteral("1"),
                        QStringLiteral("--variant"), variant, QStringLiteral("--report-transfer"),
                        QStringLiteral("--precedence")});
    if (!sim.process->waitForStarted(5000) || !sim.process->waitForReadyRead(5000)) return {};
    sim.terminal = QString::fromLocal8Bit(sim.process->readLine().trimmed());
    return sim;
}

// "transfer <header ns> <last byte ns> <blocks> <late ns> <turnaround ns>", after the transfer.
QList<QByteArray> read_report(QProcess& sim) {
    QByteArray report;
    for (int i = 0; i < 50 && !report.startsWith("transfer "); ++i) {
        if (!sim.canReadLine()) sim.waitForReadyRead(100);
        if (sim.canReadLine()) report = sim.readLine().trimmed();
    }
    sim.terminate();
    sim.waitForFinished(5000);
    return report.split(' ');
}

Run finish_run(const QList<QByteArray>& fields, qint64 header_written_ns, QString precedence,
               qint64 ended_ns = 0) {
    if (fields.size() != 6 || fields[3].toInt() != 416) return {QStringLiteral("no report of 416 blocks")};
    Run run;
    if (ended_ns > 0) run.check_seconds = double(ended_ns - fields[2].toLongLong()) / 1e9;
    run.seconds = double(fields[2].toLongLong() - header_written_ns) / 1e9;
    run.late_us = double(fields[4].toLongLong()) / 1e3 / kAcknowledgements;
    run.turnaround_us = double(fields[5].toLongLong()) / 1e3 / 416;
    run.precedence = std::move(precedence);
    return run;
}

Run program_once(const QString& variant) {
    QTemporaryDir dir;
    if (!dir.isValid()) return {QStringLiteral("no temporary folder")};
    const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    Sim sim = start_sim(ini, variant);
    if (!sim.process) return {QStringLiteral("no qokest-sim")};

    StampingPort* port = nullptr;
    ModuleLink link(
        [&] {
            auto made = std::make_unique<StampingPort>();
            made->set_settings_file(ini);
            port = made.get();
            return made;
        },
        QStringLiteral("V1.01a"));
    link.set_port_number(1);
    FirmwareTransfer::Outcome outcome = FirmwareTransfer::Outcome::Ignored;
    qint64 ended_ns = 0;
    QEventLoop loop;
    QObject::connect(&link, &ModuleLink::exchangeFinished, &loop, &QEventLoop::quit);
    link.start(Exchange::Firmware, [&](ModuleLink::Context& context) {
        FirmwareTransfer transfer(context.link);
        transfer.allow_placeholder = true;      // the built-in images are placeholders
        outcome = transfer.firmware_update(1);  // with the check after the last block
        ended_ns = context.link.port().now_ns();
    });
    loop.exec();

    const QList<QByteArray> fields = read_report(*sim.process);
    if (outcome != FirmwareTransfer::Outcome::Succeeded) return {QStringLiteral("the update failed")};
    return finish_run(fields, port->header_written_ns.load(), port->prompt_description(), ended_ns);
}

Run ideal_once(const QString& variant) {
    QTemporaryDir dir;
    Sim sim = start_sim(dir.filePath(QStringLiteral("quillon.ini")), variant);
    if (!sim.process) return {QStringLiteral("no qokest-sim")};
    const IdealRun ideal = ideal_transfer(sim.terminal);
    const QList<QByteArray> fields = read_report(*sim.process);
    if (!ideal.failure.isEmpty()) return {ideal.failure};
    return finish_run(fields, ideal.header_written_ns, ideal.precedence);
}

QString load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromLatin1(fields.value(0)), QString::fromLatin1(fields.value(1)),
             QString::fromLatin1(fields.value(2)));
}

// Runs `once` `runs` times (Ta and Ri modules in turn) and prints each run and the median.
bool measure(QTextStream& out, const QString& what, int runs, double wire_seconds,
             const std::function<Run(const QString&)>& once) {
    std::vector<double> ratios;
    std::vector<double> checks;
    for (int i = 0; i < runs; ++i) {
        const QString variant = i % 2 ? QStringLiteral("Ri") : QStringLiteral("Ta");
        const Run run = once(variant);
        if (!run.failure.isEmpty()) {
            out << "  " << what << " run " << i + 1 << " (" << variant << "): " << run.failure << Qt::endl;
            return false;
        }
        const double ratio = run.seconds / wire_seconds;
        ratios.push_back(ratio);
        if (run.check_seconds > 0) checks.push_back(run.check_seconds);
        out << "  " << what << " run " << i + 1 << " (" << variant
            << "): " << QString::number(run.seconds, 'f', 3) << " s, ratio " << QString::number(ratio, 'f', 3)
            << "; per block: module late " << QString::number(run.late_us, 'f', 0) << " us, turnaround "
            << QString::number(run.turnaround_us, 'f', 0) << " us; " << run.precedence;
        if (run.check_seconds > 0)
            out << "; the check adds " << QString::number(run.check_seconds, 'f', 3) << " s";
        out << Qt::endl;
    }
    std::sort(ratios.begin(), ratios.end());
    out << "  " << what << ": median ratio " << QString::number(ratios[ratios.size() / 2], 'f', 3)
        << ", worst " << QString::number(ratios.back(), 'f', 3) << Qt::endl;
    if (!checks.empty()) {
        std::sort(checks.begin(), checks.end());
        out << "  " << what << ": the check after the last block adds median "
            << QString::number(checks[checks.size() / 2], 'f', 3) << " s, worst "
            << QString::number(checks.back(), 'f', 3) << " s (target at most 2.5 s)" << Qt::endl;
    }
    return true;
}

// Refused images: each is decided before the port is opened; the time from the update's start to
// its end, the file's read included.
bool refusals(QTextStream& out, int runs) {
    QTemporaryDir dir;
    const QByteArray sound = FirmwareImage::built_in(FirmwareImage::kInfraredResource).bytes();
    auto with = [](QByteArray bytes, int offset, const QByteArray& part) {
        bytes.replace(offset, part.size(), part);
        return bytes;
    };
    const std::pair<const char*, QByteArray> images[] = {
        {"cut short at 1,000 bytes", sound.left(1000)},
        {"cut short by one byte", sound.left(sound.size() - 1)},
        {"35-byte text", QByteArray("This is no firmware image at all.\r\n")},
        {"length 0", with(sound, 12, QByteArray(4, '\0'))},
        {"length over 1 MiB", with(sound, 12, QByteArray::fromHex("00100001"))},
        {"version field 1.01", with(sound, 4, "1.01")},
        {"placeholder not allowed", sound},
    };
    bool ok = true;
    for (const auto& [name, bytes] : images) {
        const QString path = dir.filePath(QStringLiteral("image.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
        file.close();
        std::vector<double> ms;
        int opened = 0;
        for (int i = 0; i < runs * 20; ++i) {
            StampingPort port;
            TestHost host;
            SerialLink link(port, host);
            link.port_number = 1;
            host.scripted.file_answers << path;
            FirmwareTransfer transfer(link);
            const qint64 start = port.now_ns();
            const FirmwareTransfer::Outcome outcome = transfer.firmware_update(2);
            ms.push_back(double(port.now_ns() - start) / 1e6);
            opened += port.opens;
            if (outcome != FirmwareTransfer::Outcome::ImageRefused) ok = false;
        }
        std::sort(ms.begin(), ms.end());
        out << "  refused, " << name << ": median " << QString::number(ms[ms.size() / 2], 'f', 3)
            << " ms, worst " << QString::number(ms.back(), 'f', 3) << " ms over " << ms.size()
            << " updates; port opened " << opened << " times (target under 50 ms, never opened)" << Qt::endl;
        if (opened != 0) ok = false;
    }
    return ok;
}

bool phase(QTextStream& out, int runs, double wire_seconds) {
    out << "load average (1, 5, 15 min) before: " << load_average() << Qt::endl;
    const bool ok = refusals(out, runs) &&
                    measure(out, QStringLiteral("module's ceiling"), runs, wire_seconds, ideal_once) &&
                    measure(out, QStringLiteral("link thread"), runs, wire_seconds, program_once);
    out << "load average after: " << load_average() << Qt::endl;
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    int runs = 3;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    if (at > 0 && at + 1 < args.size()) runs = qMax(1, args[at + 1].toInt());
    const bool quiet = !args.contains(QStringLiteral("--loaded"));
    const bool loaded = !args.contains(QStringLiteral("--quiet"));

    const FirmwareImage image = FirmwareImage::built_in(FirmwareImage::kInfraredResource);
    const double wire_bytes = FirmwareImage::kHeaderBytes + image.payload_length();
    const double wire_seconds = wire_bytes / kWireBytesPerSecond;
    out << "firmware transfer on the link thread, built-in image, qokest-sim paced at 115200 baud\n";
    out << "from the first header byte written to the module's receipt of the last block's last byte\n";
    out << "wire time of " << wire_bytes << " bytes: " << QString::number(wire_seconds, 'f', 3)
        << " s; target: median ratio at most 1.10, quiet and loaded\n";

    if (quiet) {
        out << "== quiet ==" << Qt::endl;
        if (!phase(out, runs, wire_seconds)) return 1;
    }
    if (loaded) {
        const int cores = qMax(1, QThread::idealThreadCount());
        out << "== loaded: " << cores << " busy processes (yes > /dev/null), one per core ==" << Qt::endl;
        std::vector<std::unique_ptr<QProcess>> busy;
        for (int i = 0; i < cores; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setStandardOutputFile(QProcess::nullDevice());
            p->start(QStringLiteral("yes"), QStringList());
            busy.push_back(std::move(p));
        }
        QThread::msleep(500);
        const bool ok = phase(out, runs, wire_seconds);
        for (auto& p : busy) {
            p->kill();
            p->waitForFinished();
        }
        if (!ok) return 1;
    }
    return 0;
}
