#pragma once

// The user's keys while an exchange waits for a module that does not answer: F6 (diagnostics),
// F12 (production test), F5 (write) and F10 (upload) pressed inside the wait must not leave the
// program locked, busy or talking on an open port when the exchange has ended.
#include "fault_rig.h"

namespace keys_cases {

// firmware: the update (it waits five seconds for a banner: only the keys that start diagnostics),
// else the read and the write.
inline void add_inside_wait_rows(bool firmware) {
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("key");
    const std::pair<int, const char*> keys[] = {
        {Qt::Key_F6, "F6"}, {Qt::Key_F12, "F12"}, {Qt::Key_F5, "F5"}, {Qt::Key_F10, "F10"}};
    if (firmware) {
        for (const auto& [key, key_name] : {keys[0], keys[1]})
            QTest::addRow("firmware, %s", key_name) << Action::Firmware << key;
        return;
    }
    const std::pair<Action, const char*> actions[] = {{Action::Read, "read"}, {Action::Write, "write"}};
    for (const auto& [action, action_name] : actions) {
        for (const auto& [key, key_name] : keys)
            QTest::addRow("%s, %s", action_name, key_name) << action << key;
    }
}

inline void run_inside_wait(FaultRig& rig) {
    QFETCH(Action, action);
    QFETCH(int, key);
    SimModule& sim = rig.new_sim();
    // The module identifies itself, then stays silent: the exchange waits its full time.
    rig.on_request(0x01, 1, [&sim] { sim.after_ms(0, [&sim] { sim.silent = true; }); });
    sim.bootloader.fault = SimModule::Bootloader::Fault::Silent;
    rig.after_ms_in_window(1400, [&rig, key] {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : rig.window.get();
        QTest::keyClick(target, Qt::Key(key));
    });
    rig.act(action);
    // A key may have started diagnostics of its own: the user stops them.
    QTRY_VERIFY_WITH_TIMEOUT(
        !rig.window->diagnostics().diagnostics_running() || !rig.window->controls_locked(), 20000);
    if (rig.window->diagnostics().diagnostics_running()) QTest::keyClick(rig.window.get(), Qt::Key_F6);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->diagnostics().diagnostics_running(), 20000);
    rig.check_after();
}

// A key that starts diagnostics, pressed while a transfer with a sound module runs (here in the
// connection's pause after the identification), must not put polls between the transfer's
// request and its answer: the transfer succeeds.
inline void add_sound_rows() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("delay_ms");
    // A negative key stands for the user's switch to the update page and a click on its button.
    for (int delay : {400, 900}) {
        QTest::addRow("read, update button after %d ms", delay) << Action::Read << -1 << delay;
        QTest::addRow("write, update button after %d ms", delay) << Action::Write << -1 << delay;
        QTest::addRow("read, F6 after %d ms", delay) << Action::Read << int(Qt::Key_F6) << delay;
        QTest::addRow("read, F12 after %d ms", delay) << Action::Read << int(Qt::Key_F12) << delay;
        QTest::addRow("write, F6 after %d ms", delay) << Action::Write << int(Qt::Key_F6) << delay;
    }
}

inline void run_sound(FaultRig& rig) {
    QFETCH(Action, action);
    QFETCH(int, key);
    QFETCH(int, delay_ms);
    SimModule& sim = rig.new_sim();
    const int writes = sim.config.writes;
    rig.after_ms_in_window(delay_ms, [&rig, key] {
        if (key < 0) {
            rig.window->set_active_page(2);
            QTest::mouseClick(control<QPushButton>(*rig.window, "cmd_firmwareupdate"), Qt::LeftButton);
            return;
        }
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : rig.window.get();
        QTest::keyClick(target, Qt::Key(key));
    });
    rig.act(action);
    if (rig.window->diagnostics().diagnostics_running()) QTest::keyClick(rig.window.get(), Qt::Key_F6);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->diagnostics().diagnostics_running(), 20000);
    rig.check_after();
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.value(0).text));
    if (action == Action::Write) QCOMPARE(sim.config.writes, writes + 1);
    const int done = action == Action::Read ? 46 : 126;
    QCOMPARE(rig.window->status(), rig.window->text(done));
}
}  // namespace keys_cases
