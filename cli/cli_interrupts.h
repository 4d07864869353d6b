#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QSocketNotifier;

// Ctrl-C (SIGINT) and SIGTERM as cancel requests. The handler sets the flag that the serial port's
// blocking waits watch (cancel_flag()) and writes the signal's number into a socket pair, which a
// socket notifier reads wherever an event loop runs. A cancel ends every wait at once (the
// procedures treat an ended wait as no answer and unwind through their own failure paths, closing
// the port), so a command ends with exit 4 within moments.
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
        // Ignored: a refused interrupt is forgotten. Deferred: the first refused interrupt cancels
        // the command as soon as the guard ends (a configuration write ends, then the command
        // stops before its read-back).
        enum class Refused { Ignored, Deferred };
        Guard(CliInterrupts* interrupts, const QString& text, Refused refused = Refused::Ignored);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CliInterrupts* m_interrupts;
        QByteArray m_line;  // what the handler prints for a refused interrupt
        const char* m_previous_line = nullptr;
        bool m_defer = false;
    };

    // An interrupt asked to cancel (set by the signal handler itself, so it is seen also while a
    // wait blocks without an event loop).
    bool cancelled() const;
    // The flag the serial port's waits watch: set by an interrupt outside a guard.
    static const std::atomic_bool* cancel_flag();
    // "Ctrl-C (SIGINT)" or "SIGTERM": what cancelled.
    QString cause() const;

signals:
    // A cancel was requested (before the waits are ended).
    void cancelRequested();

private:
    void read_signals();

    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_signal = 0;  // the interrupt this object has acted on
};
