#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>

// The one owner of nested event loops. Every wait of the program processes user-interface
// events while it waits, so handlers may run inside other handlers' waits. Nothing here spins:
// a wait blocks in a nested QEventLoop until its deadline or until it is woken.

// Processes the events that are pending now, once.
void process_events();

// Waits `seconds` (monotonic clock) while processing events; processes events at least once.
// Returns false when the application quit ended the wait early.
bool wait_seconds(double seconds);

// A nested loop that ends at a deadline or when `wake()` is called (connect a signal to it).
class NestedWait : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Woken, TimedOut, Cancelled };

    NestedWait() = default;

    // Blocks in a nested event loop for at most `timeout_ms` milliseconds.
    Outcome run(qint64 timeout_ms);

public slots:
    void wake();

private:
    QEventLoop* m_loop = nullptr;
    bool m_woken = false;
};
