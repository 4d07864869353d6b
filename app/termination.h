#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a call on the window's thread, so that a termination asked
// for by the system goes the way of a close of the window (which refuses while a firmware update
// runs, asks about unsaved changes, and ends exchanges cleanly) instead of ending the process where
// it stands. One instance per process.
class TerminationRelay : public QObject {
    Q_OBJECT
public:
    // `on_request` runs on the creating thread for each signal received.
    explicit TerminationRelay(std::function<void(int signal)> on_request, QObject* parent = nullptr);
    ~TerminationRelay() override;

    TerminationRelay(const TerminationRelay&) = delete;
    TerminationRelay& operator=(const TerminationRelay&) = delete;

private:
    void relay();

    std::function<void(int)> m_on_request;
    QSocketNotifier* m_notifier = nullptr;
};
