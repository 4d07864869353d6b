#pragma once

#include <QTemporaryDir>

#include "common/scripted_host.h"
#include "link/serial_link.h"
#include "platform/ini_file.h"
#include "platform/serial_port.h"
#include "sim/sim_module.h"

// The real serial stack wired to a simulated module: a settings file in a temporary folder
// points port `port_number` at the module's pseudo-terminal.
struct SimRig {
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    SimModule sim;
    SerialPort port;
    TestHost host;
    SerialLink link{port, host};

    bool start(int port_number = 1) {
        if (!dir.isValid() || !sim.start()) return false;
        if (!ini_write(ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_%1").arg(port_number),
                       sim.device_path()))
            return false;
        port.set_settings_file(ini);
        port.setCommPort(port_number);
        link.port_number = quint8(port_number);
        return true;
    }

    bool start_open(int port_number = 1) {
        if (!start(port_number)) return false;
        port.setPortOpen(true);
        return port.PortOpen();
    }
};

inline QByteArray every_byte_value() {
    QByteArray bytes(256, '\0');
    for (int i = 0; i < 256; ++i) bytes[i] = char(i);
    return bytes;
}
