#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <climits>

#include "common/scripted_host.h"
#include "common/thread_handoff.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/diagnostics_run.h"
#include "link/module_link.h"
#include "link/port_double.h"
#include "platform/ini_file.h"
#include "platform/serial_port.h"
#include "sim/sim_module.h"

// The module behind the in-memory port: it answers the identification and the diagnostic polls as
// the module does (a 256-byte frame whose first byte echoes the code), paced at 115200 baud on the
// port's virtual clock, with the faults of a real one. It can hold the link at a chosen poll: the
// link thread then waits inside that poll's write (the virtual clock stands still) until the test
// lets it go on or stops diagnostics, so the test acts at an exact point of the run.
//
// The link thread uses it while an exchange runs; the test reads `requests` once the link is idle
// and changes the script only while the link is held (or before the start).
struct DiagnosticsModule {
    enum class Fault { None, ShortFrame, WrongEcho, Silent };

    QByteArray name = QByteArrayLiteral("Qo-Ta-Kest");
    QByteArray version = QByteArrayLiteral("V1.01a");
    QByteArray frame = QByteArray(256, '\0');  // answered to the next poll (byte 0 becomes the echo)
    Fault fault = Fault::None;
    bool identify_silent = false;  // no answer to the identification
    qint64 reply_delay_ns = 0;     // from the request's write to the first reply byte
    QByteArray trailer;            // stray bytes sent right behind each frame
    // Runs for every poll (1-based number) before it is answered; may change the script.
    std::function<void(DiagnosticsModule&, const SimRequest&, int poll)> on_poll;

    QList<SimRequest> requests;  // every request, in order
    QList<qint64> poll_times;    // virtual time of each poll's write
    std::atomic<int> polls{0};
    std::atomic<int> hold_at{INT_MAX};  // the poll the link is held at
    std::atomic<int> held{0};           // the poll the link waits at now (0: none, -1: identification)
    std::atomic_bool hold_identify{false};

    // A user action on the window's thread `delay_ns` after poll `poll` was written, on the virtual
    // clock; the link thread waits until it has run.
    struct UserAction {
        int poll;
        qint64 delay_ns;
        std::function<void()> action;
    };
    QList<UserAction> user_actions;
    QObject* window_context = nullptr;  // an object of the window's thread

    void written(PortDouble& port, const QByteArray& bytes) {
        m_in += bytes;
        for (;;) {
            const qsizetype start = m_in.indexOf(char(0xAA));
            if (start < 0 || m_in.size() - start < 4) return;
            const SimRequest request{quint8(m_in[start + 1]), quint8(m_in[start + 2]),
                                     quint8(m_in[start + 3])};
            m_in.remove(0, start + 4);
            requests << request;
            if (request.code == 0x01) identify(port);
            if (request.code == 0x02 || request.code == 0x12) poll(port, request);
        }
    }

private:
    void identify(PortDouble& port) {
        if (hold_identify) {
            held = -1;
            while (hold_identify && !port.cancel_requested()) QThread::usleep(200);
            held = 0;
        }
        if (!identify_silent) port.deliver(QByteArray(1, char(0x01)) + name + ' ' + version, reply_delay_ns);
    }

    void poll(PortDouble& port, const SimRequest& request) {
        const int n = ++polls;
        poll_times << port.now_ns();
        if (n >= hold_at.load()) {
            held = n;
            while (hold_at.load() <= n && !port.cancel_requested()) QThread::usleep(200);
            held = 0;
        }
        for (const UserAction& user : std::as_const(user_actions)) {
            if (user.poll != n) continue;
            port.at(port.now_ns() + user.delay_ns, [this, &port, action = user.action] {
                auto done = std::make_shared<std::atomic_bool>(false);
                post_call(window_context, [action, done] {
                    action();
                    *done = true;
                });
                while (!*done && !port.cancel_requested()) QThread::usleep(200);
            });
        }
        if (on_poll) on_poll(*this, request, n);
        QByteArray reply = frame.leftJustified(256, '\0', true);
        reply[0] = char(request.code);
        switch (fault) {
            case Fault::Silent:
                return;
            case Fault::ShortFrame:
                reply.truncate(128);
                break;
            case Fault::WrongEcho:
                reply[0] = char(request.code ^ 0x10);
                break;
            case Fault::None:
                break;
        }
        port.deliver(reply + trailer, reply_delay_ns);
    }

    QByteArray m_in;
};

// Live diagnostics without the main window: the run on a link thread of its own (ModuleLink), the
// page's controls in a frame of their own, the boxes answered by script. By default the port is
// the in-memory double with DiagnosticsModule behind it (virtual time: no case waits for real); with
// Wire::Pty it is the real serial port and the simulated module on a pseudo-terminal.
struct DiagnosticsRig {
    enum class Wire { Double, Pty };

    explicit DiagnosticsRig(Wire w = Wire::Double) : wire(w) {
        page.locale = QLocale::c();
        sli_test.setRange(0, 200);
        sli_test.setValue(100);
        QObject::connect(&sli_test, &QSlider::valueChanged, &run, &DiagnosticsRun::set_test_slider);
        QObject::connect(&run, &DiagnosticsRun::test_slider_changed, &sli_test, &QSlider::setValue);
        QObject::connect(&link, &ModuleLink::controlsLockChanged, &run, [this](bool l) { locked = l; });
        QObject::connect(&run, &DiagnosticsRun::status_text, &link, &ModuleLink::show_status);
        QObject::connect(&link, &ModuleLink::statusChanged, &run,
                         [this](const QString& t) { status_history << t; });
        link.set_dialogs(&dialogs);
        link.set_text_source([this](int n) { return texts.value(n, QStringLiteral("<%1>").arg(n)); });
        link.set_active_page(1);  // the diagnostics page
        link.set_port_number(1);
        run.project_folder = [this] { return dir.path(); };
        module.window_context = &run;
    }
    ~DiagnosticsRig() {
        // The run must be over before it goes away: the link thread works on it.
        link.cancel();
        QDeadlineTimer deadline(30000);
        while (link.busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Pty: starts the simulated module and points port 1 at it. False when no pseudo-terminal is
    // available. Double: always ready.
    bool start_module() {
        if (wire == Wire::Double) return true;
        if (!sim.start()) return false;
        return ini_write(ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_1"), sim.device_path());
    }

    // Serves the window's events until no exchange owns the link and everything the link thread
    // sent has been shown.
    bool wait_idle(int timeout_ms = 30000) {
        QDeadlineTimer deadline(timeout_ms);
        while (link.busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        return !link.busy();
    }
    // Double: waits until the link is held at poll `n` (module.hold_at), then serves what the link
    // thread sent before it.
    bool wait_held(int n, int timeout_ms = 30000) {
        QDeadlineTimer deadline(timeout_ms);
        while (module.held.load() != n && link.busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        if (module.held.load() != n)
            qWarning("not held at %d: held %d, polls %d, requests %d, busy %d, port time %lld, messages %d",
                     n, module.held.load(), module.polls.load(), int(module.requests.size()),
                     int(link.busy()), port ? port->now() : -1LL, int(dialogs.messages.size()));
        return module.held.load() == n;
    }
    // Lets a held link go on until poll `n`.
    void release_until(int n) { module.hold_at = n; }
    // Double: `action` runs on this thread `delay_ms` (virtual) after poll `poll` was written.
    void act_after_poll(int poll, double delay_ms, std::function<void()> action) {
        module.user_actions.append({poll, qint64(delay_ms * SerialPort::kNsPerMs), std::move(action)});
    }
    // The time one frame takes on the wire at 115200 baud.
    static constexpr qint64 kFrameNs = 256 * PortDouble::kNsPerByteAt115200;

    // The diagnostic requests the module received, in order (read when the link is idle or held).
    QList<SimRequest> polls() const {
        QList<SimRequest> out;
        for (const SimRequest& r : wire == Wire::Double ? module.requests : sim.requests)
            if (r.code == 0x02 || r.code == 0x12) out << r;
        return out;
    }

    const Wire wire;
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    SimModule sim;
    DiagnosticsModule module;
    PortDouble* port = nullptr;  // Double: the port the link thread made
    QHash<int, QString> texts;
    ScriptedDialogs dialogs;
    bool locked = false;
    QStringList status_history;  // every status text, in order
    ModuleLink link{[this]() -> std::unique_ptr<SerialPort> {
                        if (wire == Wire::Pty) {
                            auto real = std::make_unique<QtSerialPort>();
                            real->set_settings_file(ini);
                            return real;
                        }
                        auto double_port = std::make_unique<PortDouble>();
                        double_port->ns_per_byte = PortDouble::kNsPerByteAt115200;
                        double_port->on_write = [this](PortDouble& p, const QByteArray& bytes) {
                            module.written(p, bytes);
                        };
                        port = double_port.get();
                        return double_port;
                    },
                    QStringLiteral("V1.01a")};
    QGroupBox fra_diagnose;
    DiagnosticsPage page{&fra_diagnose};
    bool test_mode = false;
    DiagnosticsRun run{link, page, test_mode};
    QSlider sli_test{Qt::Horizontal};  // mirrors the run's test slider value, as the window's does
};
