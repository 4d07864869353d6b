#pragma once

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/config_controller.h"
#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "sim/sim_module.h"
#include "tests/app/double_link.h"
#include "tests/app/sim_window.h"

// The configuration tests' window: a program folder of its own, a simulated module at port 1 and
// the started window on it, its dialogs answered by `scripted`. The module serves the in-memory
// port double in virtual time, or a pseudo-terminal through the real serial port (`pty`).
// A test class derives from it, starts it in init() and stops it in cleanup().
class SimConfigWindow {
protected:
    std::unique_ptr<QTemporaryDir> program;
    std::unique_ptr<SimModule> sim;
    std::unique_ptr<frm_main> window;
    ScriptedDialogs scripted;
    std::unique_ptr<DoubleLink> double_link;  // null on a pseudo-terminal

    // False when the module or the window did not start.
    bool start_config_window(bool pty = true) {
        program = std::make_unique<QTemporaryDir>();
        sim = std::make_unique<SimModule>();
        if (pty && !sim->start()) return false;
        if (!pty) double_link = std::make_unique<DoubleLink>();
        scripted = ScriptedDialogs{};
        window = start_window_on_sim(*program, *sim, scripted,
                                     pty ? ModuleLink::PortFactory{} : double_link->factory());
        if (window && !pty) sim->serve(double_link->port(), 1);
        return window != nullptr;
    }
    // The window goes before the module it talks to, the module before its folder.
    void stop_config_window() {
        window.reset();
        sim.reset();
        double_link.reset();
        program.reset();
    }

    // Tells when the module has received a request with `code` (any thread may ask); on the
    // double the link then stops at its next wait until release_link(), so that what the test does
    // next happens while the exchange waits (on a pseudo-terminal the module's real time gives it).
    std::shared_ptr<std::atomic_bool> hold_at_request(quint8 code) {
        auto received = std::make_shared<std::atomic_bool>(false);
        DoubleLink* const link = double_link.get();
        QObject::connect(
            sim.get(), &SimModule::requestReceived, sim.get(),
            [received, code, link](const SimRequest& request) {
                if (request.code != code || received->load()) return;
                if (link) link->hold();
                *received = true;
            },
            Qt::DirectConnection);
        return received;
    }
    void release_link() {
        if (double_link) double_link->release();
    }

    ConfigPage* page() const { return &window->config().page(); }
    // The module's 21 configuration bytes as it holds them now.
    QByteArray sim_bytes() const {
        return QByteArray(reinterpret_cast<const char*>(sim->config.bytes.data()), CvImage::kConfigBytes);
    }
    void set_sim_bytes(const QByteArray& b) {
        for (int i = 0; i < CvImage::kConfigBytes; ++i) sim->config.bytes[size_t(i)] = quint8(b[i]);
    }
};
