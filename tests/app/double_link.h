#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QSemaphore>
#include <atomic>
#include <memory>

#include "common/thread_handoff.h"
#include "link/module_link.h"
#include "link/port_double.h"

// A window's link on the in-memory port double, in the port's virtual time: the factory makes the
// double on the link thread, and at each wait of an exchange (and before the clock moves on inside
// one) the link thread checks that the window's thread (the test's) keeps up with what the link
// sends it: it goes on while the window is at most a few waits behind, else it waits for the window.
// So no exchange runs far ahead of the window however fast virtual time goes, and nothing waits in
// real time for the module. A test may also hold the link at its next wait (from any thread, e.g.
// when the module receives a request) until it has done what it waits to do; a cancel ends a hold.
class DoubleLink {
public:
    DoubleLink() = default;
    DoubleLink(const DoubleLink&) = delete;
    DoubleLink& operator=(const DoubleLink&) = delete;

    ModuleLink::PortFactory factory() {
        return [this] {
            auto port = std::make_unique<PortDouble>();
            PortDouble* const made = port.get();
            made->devices.clear();  // a module that serves the port plugs its device in
            made->on_wait = [this, made] { catch_up(*made); };
            m_port = made;
            return port;
        };
    }

    // The port, once the window's link made it (the link thread is idle whenever a test touches
    // it: between exchanges).
    PortDouble& port() const { return *m_port; }

    // The link stops at its next wait until release().
    void hold() { m_state->held = true; }
    void release() {
        m_state->held = false;
        m_state->wake.release();
    }
    bool held() const { return m_state->held.load(); }

private:
    // How many waits the link may be ahead of the window. The window's thread serves its events in
    // rounds (a test's waits process them every few milliseconds): a wait of the link for every
    // round would make an exchange of many steps slow.
    static constexpr int kAhead = 32;

    // How long the link waits for a window that serves no events before it goes on without it: a
    // window being destroyed waits for the link thread's end (a test that failed half-way ends so),
    // and the stop of an exchange runs to its end, deaf to the cancel.
    static constexpr int kPatienceMs = 10000;

    // Shared with the marks on their way to the window, which may outlive this object.
    struct State {
        std::atomic_bool held{false};
        std::atomic<int> ahead{0};            // waits whose mark the window has not reached yet
        std::atomic_bool window_away{false};  // the window served none for kPatienceMs
        QSemaphore wake;
    };

    void catch_up(PortDouble& port) {
        State& state = *m_state;
        ++state.ahead;
        post_call(QCoreApplication::instance(), [shared = m_state] {
            --shared->ahead;
            shared->window_away = false;
            shared->wake.release();
        });
        // The waits are short so that a cancel or a release is seen soon.
        QDeadlineTimer patience(kPatienceMs);
        while (!port.cancel_requested()) {
            if (state.held) {
                patience.setRemainingTime(kPatienceMs);
            } else if (state.ahead <= kAhead || state.window_away) {
                break;
            } else if (patience.hasExpired()) {
                state.window_away = true;
                break;
            }
            state.wake.tryAcquire(1, 5);
        }
    }

    PortDouble* m_port = nullptr;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
