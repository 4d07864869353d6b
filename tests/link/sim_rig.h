#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <type_traits>

#include "common/scripted_host.h"
#include "common/thread_handoff.h"
#include "link/serial_link.h"
#include "platform/ini_file.h"
#include "platform/serial_port.h"
#include "sim/sim_module.h"

// A thread of the link's kind: `run` hands work to it and serves this thread's events (the
// simulated module) until the work is done, as the window's thread goes on while the link
// thread waits.
class LinkRunner {
public:
    LinkRunner() {
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~LinkRunner() {
        m_thread.quit();
        m_thread.wait();
    }
    QThread* thread() { return &m_thread; }

    template <typename F>
    auto run(F&& work) {
        using R = std::invoke_result_t<F>;
        std::atomic_bool done{false};
        if constexpr (std::is_void_v<R>) {
            post_call(&m_context, [&] {
                work();
                done = true;
            });
            while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } else {
            R result{};
            post_call(&m_context, [&] {
                result = work();
                done = true;
            });
            while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return result;
        }
    }

private:
    QThread m_thread;
    QObject m_context;
};

// The real serial stack wired to a simulated module: a settings file in a temporary folder
// points port `port_number` at the module's pseudo-terminal. The port lives on a link thread of
// its own; whatever talks to it goes through on_link().
struct SimRig {
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("quillon.ini"));
    SimModule sim;
    QtSerialPort port;
    TestHost host;
    SerialLink link{port, host};
    LinkRunner runner;

    SimRig() { port.moveToThread(runner.thread()); }

    template <typename F>
    auto on_link(F&& work) {
        return runner.run(std::forward<F>(work));
    }

    ~SimRig() {
        runner.run([this] { port.setPortOpen(false); });
    }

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
        return on_link([this] {
            port.setPortOpen(true);
            return port.PortOpen();
        });
    }
};

inline QByteArray every_byte_value() {
    QByteArray bytes(256, '\0');
    for (int i = 0; i < 256; ++i) bytes[i] = char(i);
    return bytes;
}
