#pragma once

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/config_controller.h"
#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "sim/sim_module.h"
#include "tests/app/sim_window.h"

// The configuration tests' window: a program folder of its own, a simulated module on a
// pseudo-terminal at port 1 and the started window on it, its dialogs answered by `scripted`.
// A test class derives from it, starts it in init() and stops it in cleanup().
class SimConfigWindow {
protected:
    std::unique_ptr<QTemporaryDir> program;
    std::unique_ptr<SimModule> sim;
    std::unique_ptr<frm_main> window;
    ScriptedDialogs scripted;

    // False when the module or the window did not start.
    bool start_config_window() {
        program = std::make_unique<QTemporaryDir>();
        sim = std::make_unique<SimModule>();
        if (!sim->start()) return false;
        scripted = ScriptedDialogs{};
        window = start_window_on_sim(*program, *sim, scripted);
        return window != nullptr;
    }
    // The window goes before the module it talks to, the module before its folder.
    void stop_config_window() {
        window.reset();
        sim.reset();
        program.reset();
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
