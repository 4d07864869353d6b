#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "sim/sim_module.h"
#include "tests/app/window_controls.h"

// Starts the main window on `program` with port 1 pointing at `module`. Its only language file
// gives every text as "T<N>", so a test can tell which text a caption or message came from. A
// configuration write is the bare exchange (CHECKED_WRITE=0), whose bytes these tests check; the
// checked write's own test switches it back on. `make_port` makes the link's port (the real serial
// port unless given; a module that serves the port double is reached through it).
inline std::unique_ptr<frm_main> start_window_on_sim(const QTemporaryDir& program, const SimModule& module,
                                                     ScriptedDialogs& dialogs,
                                                     ModuleLink::PortFactory make_port = {}) {
    QByteArray lang;
    for (int n = 0; n <= 700; ++n) lang += QByteArray::number(n) + "=T" + QByteArray::number(n) + "\r\n";
    QFile texts(program.filePath(QStringLiteral("English.lang")));
    if (!texts.open(QIODevice::WriteOnly)) return nullptr;
    texts.write(lang);
    texts.close();
    const QString ini = program.filePath(QStringLiteral("quillon.ini"));
    QFile settings(ini);
    if (!settings.open(QIODevice::WriteOnly)) return nullptr;
    settings.write(
        "[SETTINGS]\r\nLANGUAGE=English\r\n[UPDATES]\r\nMODE=1\r\n[FIRMWARE]\r\nALLOW_PLACEHOLDER=1\r\n["
        "CONFIG]\r\nCHECKED_WRITE=0\r\n[RS232]\r\nPORT=1\r\nDEVICE_1=" +
        module.device_path().toUtf8() + "\r\n");
    settings.close();
    auto window = std::make_unique<frm_main>(program.path(), std::move(make_port));
    window->set_dialogs(&dialogs);
    window->start_up();
    window->link().set_port_number(1);
    return window;
}

// Serves the window's events until no exchange owns the link: the link thread has ended it and
// everything it sent to the window (texts, boxes, values) has been delivered.
inline bool link_idle(const frm_main& window, int timeout_ms = 30000) {
    return QTest::qWaitFor([&window] { return !window.link().busy(); }, timeout_ms);
}
