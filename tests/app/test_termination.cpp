#include <QtTest>
#include <csignal>

#include "app/termination.h"

// A termination signal must reach the window's thread as a request (the window then decides, as
// for a close), never end the process where it stands.
class TestTermination : public QObject {
    Q_OBJECT
private slots:
    void signal_becomes_a_request_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signal_becomes_a_request() {
        QFETCH(int, signal);
        QList<int> received;
        TerminationRelay relay([&received](int s) { received << s; });
        std::raise(signal);
        // The process is still here; the request arrives through the event loop.
        QTRY_COMPARE(received, QList<int>{signal});
        // Two in a row are two requests (a second Ctrl-C is not lost).
        std::raise(signal);
        std::raise(signal);
        QTRY_COMPARE(received.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestTermination)
#include "test_termination.moc"
