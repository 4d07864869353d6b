#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

// Ctrl-C (SIGINT) and SIGTERM as requests on the event loop. The handler only writes the signal's
// number into a socket pair; a socket notifier reads it on the main thread, inside whatever wait
// the running procedure is in, and turns it into a cancel request. A cancel ends every wait at
// once (the procedures treat an ended wait as no answer and unwind through their own failure
// paths, closing the port), so a command ends with exit 4 within moments.
//
// While a Guard is held, interrupts are refused: its text goes to stderr and the work goes on (a
// firmware update must not leave the module half flashed). Outside a guard a second interrupt that
// arrives before the first has ended the command ends the process at once.
class CliInterrupts : public QObject {
    Q_OBJECT
public:
    // Installs the handlers for SIGINT and SIGTERM; one instance per process.
    explicit CliInterrupts(QObject* parent = nullptr);
    ~CliInterrupts() override;
    CliInterrupts(const CliInterrupts&) = delete;
    CliInterrupts& operator=(const CliInterrupts&) = delete;

    // Refuses interrupts while it lives; `text` is printed for each refused one.
    class Guard {
    public:
        Guard(CliInterrupts* interrupts, const QString& text);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CliInterrupts* m_interrupts;
        QString m_previous;
    };

    // Handles the interrupts that have arrived so far (for code that runs without waiting).
    void poll();
    // An interrupt asked to cancel.
    bool cancelled() const { return m_signal != 0; }
    // "Ctrl-C (SIGINT)" or "SIGTERM": what cancelled.
    QString cause() const;

signals:
    // A cancel was requested (before the waits are ended).
    void cancelRequested();

private:
    void read_signals();

    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_guard_text;  // non-empty: interrupts are refused
    int m_signal = 0;
};
