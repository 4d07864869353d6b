/*
 * Waits by running nested event loops: wait_seconds() repeats NestedWait::run() for the time left
 * until its clock reaches the total, or gives up when a loop was ended from outside.
 */
#include "common/event_wait.h"

#include <QCoreApplication>
#include <QTimer>

void process_events() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

NestedWait::Outcome NestedWait::run(qint64 timeout_ms) {
    // A wake() from before this call does not count.
    m_woken = false;
    if (timeout_ms <= 0) return Outcome::TimedOut;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    bool timed_out = false;
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    m_loop = &loop;
    // QTimer takes an int, so longer waits are capped at 2147483647 ms, about 24.8 days.
    deadline.start(int(qMin<qint64>(timeout_ms, std::numeric_limits<int>::max())));
    loop.exec();
    m_loop = nullptr;
    // Woken wins when the deadline passed as well; with neither flag set, something else ended the
    // loop, such as the application's quit.
    if (m_woken) return Outcome::Woken;
    if (timed_out) return Outcome::TimedOut;
    return Outcome::Cancelled;
}

void NestedWait::wake() {
    m_woken = true;
    if (m_loop) m_loop->quit();
}

bool wait_seconds(double seconds) {
    QElapsedTimer clock;
    clock.start();
    process_events();
    const qint64 total_ms = qint64(seconds * 1000.0);
    while (clock.elapsed() < total_ms) {
        NestedWait wait;
        if (wait.run(total_ms - clock.elapsed()) == NestedWait::Outcome::Cancelled) return false;
    }
    return true;
}
