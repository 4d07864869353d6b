// The firmware transfer against the simulated module at the pace of a 115200-baud wire: the module
// receives each block in the time the wire needs for it and acknowledges at once. Prints the time
// from the header to the last block as a ratio to the wire time of those bytes (17 + 53,248 at
// 11,520 bytes/s). Target: at most 1.15. Prints figures only; never fails on a time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

#include "common/scripted_host.h"
#include "firmware/firmware_transfer.h"
#include "platform/ini_file.h"
#include "sim/sim_module.h"

namespace {
constexpr double kWireBytesPerSecond = 11520.0;
constexpr int kRuns = 3;

struct Run {
    bool ok = false;
    double seconds = 0;
};

Run transfer_once(const QByteArray& module_name) {
    QTemporaryDir dir;
    SimModule sim;
    sim.module_name = module_name;
    sim.paced = true;
    if (!dir.isValid() || !sim.start()) return {};
    const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    ini_write(ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_1"), sim.device_path());
    SerialPort port;
    port.set_settings_file(ini);
    TestHost host;
    SerialLink link(port, host);
    link.port_number = 1;
    FirmwareTransfer transfer(link);
    transfer.allow_placeholder = true;  // the built-in images are placeholders

    // From the header written (text 135 logged right after it) to the last block written (text 137).
    QElapsedTimer clock;
    double seconds = 0;
    QObject::connect(&transfer, &FirmwareTransfer::logChanged, [&](const QString& log) {
        if (log.endsWith(QStringLiteral("<135>"))) clock.start();
        if (log.endsWith(QStringLiteral("<137>")) && clock.isValid()) seconds = clock.nsecsElapsed() / 1e9;
    });
    const bool ok = transfer.firmware_update(1) == FirmwareTransfer::Outcome::Succeeded &&
                    sim.bootloader.blocks.size() == 416;
    return {ok, seconds};
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const FirmwareImage image = FirmwareImage::built_in(FirmwareImage::kInfraredResource);
    const double wire_bytes = FirmwareImage::kHeaderBytes + image.payload_length();
    const double wire_seconds = wire_bytes / kWireBytesPerSecond;
    out << "firmware transfer, built-in image, module paced at 115200 baud, immediate acknowledgements\n";
    out << "wire time of " << wire_bytes << " bytes: " << QString::number(wire_seconds, 'f', 3) << " s\n";
    QList<double> ratios;
    for (const QByteArray name : {QByteArray("Qo-Ta-Kest"), QByteArray("Qo-Ri-Kest")}) {
        for (int i = 0; i < kRuns; ++i) {
            const Run run = transfer_once(name);
            if (!run.ok) {
                out << name << " run " << i + 1 << ": transfer failed\n";
                return 1;
            }
            const double ratio = run.seconds / wire_seconds;
            ratios << ratio;
            out << name << " run " << i + 1 << ": " << QString::number(run.seconds, 'f', 3) << " s, ratio "
                << QString::number(ratio, 'f', 3) << "\n";
        }
    }
    std::sort(ratios.begin(), ratios.end());
    out << "median ratio " << QString::number(ratios[ratios.size() / 2], 'f', 3)
        << " (target at most 1.15)\n";
    return 0;
}
