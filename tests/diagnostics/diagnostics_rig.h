#pragma once

#include <QGroupBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include "common/scripted_host.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/diagnostics_run.h"
#include "link/module_connection.h"
#include "link/serial_link.h"
#include "platform/ini_file.h"
#include "platform/serial_port.h"
#include "sim/sim_module.h"

// Live diagnostics without the main window: the real serial stack against the simulated module on
// a pseudo-terminal, the page's controls in a frame of their own, the real connection opening.
struct DiagnosticsRig {
    QTemporaryDir dir;
    SimModule sim;
    TestHost host;
    SerialPort port;
    SerialLink link{port, host};
    ModuleConnection connection{link, QStringLiteral("V1.01a")};
    QGroupBox fra_diagnose;
    DiagnosticsPage page{&fra_diagnose};
    bool test_mode = false;
    DiagnosticsRun run{link, page, test_mode};
    QSlider sli_test{Qt::Horizontal};  // mirrors the run's test slider value, as the window's does

    DiagnosticsRig() {
        page.locale = QLocale::c();
        sli_test.setRange(0, 200);
        sli_test.setValue(100);
        QObject::connect(&sli_test, &QSlider::valueChanged, &run, &DiagnosticsRun::set_test_slider);
        QObject::connect(&run, &DiagnosticsRun::test_slider_changed, &sli_test, &QSlider::setValue);
        run.rs232_port_open = [this] { return connection.rs232_port_open(); };
        run.project_folder = [this] { return dir.path(); };
    }

    // Starts the module and points port 1 at it. False when no pseudo-terminal is available.
    bool start_module() {
        if (!sim.start()) return false;
        const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
        ini_write(ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_1"), sim.device_path());
        port.set_settings_file(ini);
        link.port_number = 1;
        return true;
    }

    // The diagnostic requests the module received, in order.
    QList<SimRequest> polls() const {
        QList<SimRequest> out;
        for (const SimRequest& r : sim.requests)
            if (r.code == 0x02 || r.code == 0x12) out << r;
        return out;
    }
};
