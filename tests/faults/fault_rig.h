#pragma once

// The fault-injection rig: the real main window (offscreen) on a program folder of its own, its
// dialogs answered by script, and a fresh simulated module on port 1 for every case. The module
// serves the in-memory port double in virtual time; the rows named in `pty_rows` run on a
// pseudo-terminal through the real serial port instead (one row per exchange keeps the path the
// user's hardware takes proven). After a case
// it checks what must hold after any fault: the program answers events, the controls are unlocked,
// the pointer is normal, the port is closed, no diagnostics or update is left running, and the
// project file and the recording that were on disk before are still there byte for byte.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "common/thread_handoff.h"
#include "platform/ini_file.h"
#include "sim/sim_module.h"
#include "tests/app/double_link.h"
#include "tests/app/window_controls.h"

// The faults every exchange is tried with.
enum class Fault { Silence, ShortReply, Garbage, WrongEcho, WrongAck, HangUpMidReply, Vanish };

// The user actions that talk to the module.
enum class Action { Read, Write, Diagnostics, Firmware };

// Answers every question with No (an offered firmware update is declined) unless told to accept
// it, everything else Ok.
class FaultDialogs : public ScriptedDialogs {
public:
    bool accept_update = false;
    // Runs while a box is open (a user who takes time to answer it).
    std::function<void(const QString& text)> while_open;

protected:
    MsgResult answer_box(const Message& box) override {
        if (while_open) while_open(box.text);
        if (box.buttons == MsgButtons::Ok) return MsgResult::Ok;
        return accept_update ? MsgResult::Yes : MsgResult::No;
    }
};

// Bytes that never contain the family marker, the start byte or a valid echo (first byte 0xE5).
inline QByteArray garbage(int size, quint32 seed = 7) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char(random.bounded(0x30, 0xA0));
    if (size > 0) bytes[0] = char(0xE5);
    return bytes;
}

class FaultRig {
public:
    static constexpr int kIdentifyBytes = 18;  // echo, name, blank, version
    static constexpr int kSimPort = 1;

    FaultRig() {
        for (const QString& language : {QStringLiteral("Deutsch"), QStringLiteral("English")}) {
            QString source = QStringLiteral(QUILLON_PROGRAM_DIR "/") + language + QStringLiteral(".lang");
            if (!QFile::exists(source))
                source = QStringLiteral(QUILLON_SOURCE_DIR "/resources/lang/") + language +
                         QStringLiteral(".lang");
            QFile::copy(source, m_dir.filePath(language + QStringLiteral(".lang")));
        }
        setting(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), QStringLiteral("English"));
        setting(QStringLiteral("UPDATES"), QStringLiteral("MODE"), QStringLiteral("1"));
        setting(QStringLiteral("FILES"), QStringLiteral("LASTFILE"), QString());
        setting(QStringLiteral("MAKER"), QStringLiteral("HOST"), QStringLiteral("127.0.0.1:1"));
        for (int n = 1; n <= 32; ++n)
            setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_%1").arg(n),
                    m_dir.filePath(QStringLiteral("no-tty%1").arg(n)));
        setting(QStringLiteral("RS232"), QStringLiteral("PORT"), QString::number(kSimPort));
        // The built-in images are placeholders; the simulated module takes them.
        setting(QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"), QStringLiteral("1"));
        // The faults here hit the bare write exchange; the checked write has its own test.
        setting(QStringLiteral("CONFIG"), QStringLiteral("CHECKED_WRITE"), QStringLiteral("0"));

        make_window(false);

        // The files that must survive every fault.
        project_file = m_dir.filePath(QStringLiteral("kept.qo-kest"));
        window->project().project_save(project_file);
        recording_file = m_dir.filePath(QStringLiteral("kept.dat"));
        QFile recording(recording_file);
        if (recording.open(QIODevice::WriteOnly)) {
            for (int k = 0; k < 20; ++k) recording.write(QByteArray(1, 0x02) + garbage(255, quint32(k)));
        }
        recording.close();
        m_project_bytes = file_bytes(project_file);
        m_recording_bytes = file_bytes(recording_file);
    }

    ~FaultRig() {
        window.reset();
        sim.reset();
    }

    // Rows (data tags, or test functions without rows) that run on a pseudo-terminal.
    QSet<QString> pty_rows;
    bool on_pty() const { return m_pty; }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void setting(const QString& section, const QString& key, const QString& value) const {
        ini_write(m_dir.filePath(QStringLiteral("quillon.ini")), section, key, value);
    }

    // A fresh module (unpaced unless pacing matters) on `port`, the window pointed at it: on the
    // port double, or on a pseudo-terminal for the rows in `pty_rows` (the window is made anew when
    // the row's port differs from the last row's).
    SimModule& new_sim(int port = kSimPort, bool paced = false) {
        const QString row = QTest::currentDataTag() ? QString::fromUtf8(QTest::currentDataTag()) : QString();
        const bool pty =
            pty_rows.contains(row.isEmpty() ? QString::fromUtf8(QTest::currentTestFunction()) : row);
        if (pty != m_pty) {
            sim.reset();
            make_window(pty);
        }
        sim = std::make_unique<SimModule>();
        ++m_sims;
        sim->paced = paced;
        // The module's own restart before the banner (300 ms), on a terminal too: the update drops
        // what arrives in the first 50 ms after its request as stale, and a shorter restart would
        // race that in real time on a loaded machine.
        sim->firmware_version = ProgramVersion{}.text().toLatin1();
        if (!m_pty) {
            sim->serve(m_double->port(), port);
        } else {
            if (!sim->start()) qWarning("no pseudo-terminal");
            // The port leads to the module through a link of this folder that goes with the module,
            // as an unplugged device's node does: a terminal number the system hands out again (to
            // another test running at the same time) is never reached through a port of this window.
            const QString link = m_dir.filePath(QStringLiteral("tty-sim%1").arg(m_sims));
            QFile::link(sim->device_path(), link);
            QObject::connect(sim.get(), &SimModule::hungUp, sim.get(), [link] { QFile::remove(link); });
            setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_%1").arg(port), link);
        }
        window->link().set_port_number(quint8(port));
        {
            const QSignalBlocker quiet(control<QComboBox>(*window, "cmb_port"));
            control<QComboBox>(*window, "cmb_port")->setCurrentIndex(port);
        }
        dialogs.messages.clear();
        dialogs.accept_update = false;
        dialogs.while_open = nullptr;
        window->set_active_page(0);
        return *sim;
    }

    // Runs `action` when the module receives its n-th (1-based) request with `code`, before it
    // answers that request (an action that must follow the answer schedules itself on the
    // module's clock, sim->after_ms(0, ...)). It runs where the module runs: on the double that is
    // the link thread, so an action that touches the window goes through in_window().
    void on_request(quint8 code, int nth, std::function<void()> action) {
        auto count = std::make_shared<int>(0);
        QObject::connect(
            sim.get(), &SimModule::requestReceived, sim.get(),
            [count, code, nth, action](const SimRequest& request) {
                if (request.code != code || ++*count != nth) return;
                action();
            },
            Qt::DirectConnection);
    }

    // The link stops at its next wait once the module has received its n-th request with `code`,
    // until release_link(): a run that would end on its own in virtual time waits there until the
    // test has seen it start (on a pseudo-terminal the module's real time gives the test that).
    void hold_at_request(quint8 code, int nth) {
        if (!m_pty) on_request(code, nth, [this] { m_double->hold(); });
    }
    void release_link() {
        if (!m_pty) m_double->release();
    }

    // Called where the module runs: does `action` on the window's thread while the link stands
    // still (on the double the link is held at its next wait until `action` is done; on a
    // pseudo-terminal the module runs on the window's thread already).
    void in_window(std::function<void()> action) {
        if (m_pty) {
            action();
            return;
        }
        m_double->hold();
        post_call(window.get(), [this, action = std::move(action)] {
            action();
            m_double->release();
        });
    }

    // Does what the user does: a button click or a key. Diagnostics started by F6 are stopped by
    // F6 again once `polls` more polls were answered (or the run ended by itself).
    void act(Action action, int polls = 3) {
        switch (action) {
            case Action::Read:
                QTest::mouseClick(control<QPushButton>(*window, "cmd_konfiguration_auslesen"),
                                  Qt::LeftButton);
                wait_idle();
                break;
            case Action::Write:
                QTest::mouseClick(control<QPushButton>(*window, "cmd_konfiguration_uebertragen"),
                                  Qt::LeftButton);
                wait_idle();
                break;
            case Action::Diagnostics: {
                QTest::keyClick(window.get(), Qt::Key_F6);
                // Connecting first: either the polls begin or the start ends without them.
                QTRY_VERIFY_WITH_TIMEOUT(window->diagnostics().diagnostics_running() ||
                                             !window->diagnostics().diagnostics_owns_link(),
                                         30000);
                const quint64 target = window->diagnostics().run().good_polls() + quint64(polls);
                QTRY_VERIFY_WITH_TIMEOUT(!window->diagnostics().diagnostics_running() ||
                                             window->diagnostics().run().good_polls() >= target,
                                         30000);
                if (window->diagnostics().diagnostics_running()) QTest::keyClick(window.get(), Qt::Key_F6);
                break;
            }
            case Action::Firmware:
                window->set_active_page(2);
                QTest::mouseClick(control<QPushButton>(*window, "cmd_firmwareupdate"), Qt::LeftButton);
                wait_idle();
                break;
        }
    }

    // Serves the window's events until no exchange owns the link (the link thread has ended it
    // and the window has heard so).
    void wait_idle(int timeout_ms = 60000) const {
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), timeout_ms);
    }

    // The module received a request with `code` (the action really reached it).
    bool received(quint8 code) const {
        for (const SimRequest& request : sim->requests) {
            if (request.code == code) return true;
        }
        return false;
    }

    // What must hold after every fault.
    void check_after() const {
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);

        wait_idle();
        QVERIFY(!window->diagnostics().diagnostics_running());
        QVERIFY(!window->firmware().firmware_update_running());
        QVERIFY(!window->controls_locked());
        for (QPushButton* button : {control<QPushButton>(*window, "cmd_konfiguration_auslesen"),
                                    control<QPushButton>(*window, "cmd_konfiguration_uebertragen"),
                                    control<QPushButton>(*window, "cmd_firmwareupdate"),
                                    control<QPushButton>(*window, "cmd_start_diagnose")}) {
            QVERIFY2(button->isEnabled(), qPrintable(button->objectName() + QStringLiteral(" locked")));
        }
        for (QMenu* menu : {control<QMenu>(*window, "mnu_datei"), control<QMenu>(*window, "mnu_datenkabel"),
                            control<QMenu>(*window, "mnu_sprache"), control<QMenu>(*window, "mnu_hilfe")}) {
            QVERIFY2(menu->menuAction()->isEnabled(), qPrintable(menu->title() + QStringLiteral(" locked")));
        }
        QVERIFY(control<QTabBar>(*window, "xts_main")->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(!window->link().port_open());

        QCOMPARE(file_bytes(project_file), m_project_bytes);
        QCOMPARE(file_bytes(recording_file), m_recording_bytes);
    }

    // Does `action` on the window's thread `ms` after now on the link's clock (virtual time on the
    // double, real time on a pseudo-terminal): a user who acts while an exchange runs. Called
    // where the module runs, or from the test while no exchange runs.
    void after_ms_in_window(int ms, std::function<void()> action) {
        if (m_pty) {
            QTimer::singleShot(ms, window.get(), std::move(action));
            return;
        }
        // A row's user does nothing in the rows after it.
        PortDouble& port = m_double->port();
        port.at(port.now() + qint64(ms) * SerialPort::kNsPerMs,
                [this, row = m_sims, action = std::move(action)] {
                    if (row == m_sims) in_window(action);
                });
    }

    // The window, on the port double (or the real serial port for a pseudo-terminal).
    void make_window(bool pty) {
        window.reset();
        m_double.reset();
        m_pty = pty;
        if (!pty) m_double = std::make_unique<DoubleLink>();
        window =
            std::make_unique<frm_main>(m_dir.path(), pty ? ModuleLink::PortFactory{} : m_double->factory());
        window->set_dialogs(&dialogs);
        window->link().set_port_number(kSimPort);
        window->start_up();
    }

    static QByteArray file_bytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    FaultDialogs dialogs;
    std::unique_ptr<frm_main> window;
    std::unique_ptr<SimModule> sim;
    QString project_file;
    QString recording_file;

private:
    QTemporaryDir m_dir;
    bool m_pty = false;
    std::unique_ptr<DoubleLink> m_double;
    int m_sims = 0;  // modules made so far
    QByteArray m_project_bytes;
    QByteArray m_recording_bytes;
};

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Action)
