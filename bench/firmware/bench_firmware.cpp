// The firmware transfer on the link thread, through the real serial port, against qokest-sim in a
// process of its own paced at 115200 baud (it takes each block in the time the wire needs for it
// and acknowledges then). Measures from the moment the link thread writes the first header byte
// to the simulated module's receipt of the last block's last byte (both on the steady clock; the
// module reports its time with --report-transfer), as a ratio to the wire time of those bytes
// (17 + 53,248 at 11,520 bytes/s = 4.62 s). Target: at most 1.10. Prints figures only; never fails
// on a time.
//
//   bench_firmware [--runs N]
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "firmware/firmware_transfer.h"
#include "link/module_link.h"
#include "platform/serial_port.h"

namespace {
constexpr double kWireBytesPerSecond = 11520.0;
const QByteArray kBootloaderFrame = QByteArray::fromHex("00aa100000");

// The real port, stamping the header's write: the first write after the bootloader request.
class StampingPort : public QtSerialPort {
public:
    std::atomic<qint64> header_written_ns{0};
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
};

Run transfer_once(const QString& variant) {
    QTemporaryDir dir;
    if (!dir.isValid()) return {QStringLiteral("no temporary folder")};
    const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    QProcess sim;
    sim.start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"),
              {QStringLiteral("--ini"), ini, QStringLiteral("--port"), QStringLiteral("1"),
               QStringLiteral("--variant"), variant, QStringLiteral("--report-transfer")});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) return {QStringLiteral("no qokest-sim")};
    sim.readLine();  // its device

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
    QEventLoop loop;
    QObject::connect(&link, &ModuleLink::exchangeFinished, &loop, &QEventLoop::quit);
    link.start(Exchange::Firmware, [&](ModuleLink::Context& context) {
        FirmwareTransfer transfer(context.link);
        transfer.allow_placeholder = true;  // the built-in images are placeholders
        outcome = transfer.firmware_update(1);
    });
    loop.exec();

    // "transfer <header ns> <last block ns> <blocks>"
    QByteArray report;
    for (int i = 0; i < 50 && !report.startsWith("transfer "); ++i) {
        if (!sim.canReadLine()) sim.waitForReadyRead(100);
        if (sim.canReadLine()) report = sim.readLine().trimmed();
    }
    sim.terminate();
    sim.waitForFinished(5000);
    if (outcome != FirmwareTransfer::Outcome::Succeeded) return {QStringLiteral("the transfer failed")};
    const QList<QByteArray> fields = report.split(' ');
    if (fields.size() != 4 || fields[3].toInt() != 416) return {QStringLiteral("no report of 416 blocks")};
    const qint64 last_block_ns = fields[2].toLongLong();
    return {QString(), double(last_block_ns - port->header_written_ns.load()) / 1e9};
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    int runs = 3;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    if (at > 0 && at + 1 < args.size()) runs = qMax(1, args[at + 1].toInt());

    const FirmwareImage image = FirmwareImage::built_in(FirmwareImage::kInfraredResource);
    const double wire_bytes = FirmwareImage::kHeaderBytes + image.payload_length();
    const double wire_seconds = wire_bytes / kWireBytesPerSecond;
    out << "firmware transfer on the link thread, built-in image, qokest-sim paced at 115200 baud\n";
    out << "from the first header byte written to the module's receipt of the last block's last byte\n";
    out << "wire time of " << wire_bytes << " bytes: " << QString::number(wire_seconds, 'f', 3) << " s\n";
    QList<double> ratios;
    for (const QString variant : {QStringLiteral("Ta"), QStringLiteral("Ri")}) {
        for (int i = 0; i < runs; ++i) {
            const Run run = transfer_once(variant);
            if (!run.failure.isEmpty()) {
                out << variant << " run " << i + 1 << ": " << run.failure << "\n";
                return 1;
            }
            const double ratio = run.seconds / wire_seconds;
            ratios << ratio;
            out << variant << " run " << i + 1 << ": " << QString::number(run.seconds, 'f', 3) << " s, ratio "
                << QString::number(ratio, 'f', 3) << Qt::endl;
        }
    }
    std::sort(ratios.begin(), ratios.end());
    out << "median ratio " << QString::number(ratios[ratios.size() / 2], 'f', 3) << ", worst "
        << QString::number(ratios.last(), 'f', 3) << " (target at most 1.10)\n";
    return 0;
}
