// The link log: the exact lines of short exchanges on the in-memory port (its virtual clock makes
// every stamp the same on any machine), its bounds, and the folder that keeps the logs of failed
// commands.
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>

#include "common/scripted_host.h"
#include "link/link_log.h"
#include "link/module_connection.h"
#include "link/port_double.h"
#include "link/serial_link.h"
#include "tests/link/double_module.h"

namespace {
constexpr qint64 kMs = SerialPort::kNsPerMs;

struct LogRig {
    LinkLog log{0};
    PortDouble port;
    TestHost host;
    SerialLink link{port, host};
    DoubleModule module{port};
    ModuleConnection connection{link, QStringLiteral("V1.01a")};
    std::atomic_bool cancel{false};
    LogRig() {
        port.set_tap(&log);
        port.set_cancel_flag(&cancel);
        link.port_number = 1;
        connection.firmware_page_active = [] { return false; };
    }
};
}  // namespace

class TestLinkLog : public QObject {
    Q_OBJECT
private slots:
    void line_format_data() {
        QTest::addColumn<qint64>("since_ns");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("a frame") << qint64(0) << true << QByteArray::fromHex("00aa010000")
                                 << QByteArray("0.000000 tx 00 aa 01 00 00\n");
        QTest::newRow("every digit of the stamp") << qint64(12345678901) << false << QByteArray("\xff\x0a", 2)
                                                  << QByteArray("12.345678 rx ff 0a\n");
        QTest::newRow("microseconds, not rounded up")
            << qint64(999999) << false << QByteArray(1, '\0') << QByteArray("0.000999 rx 00\n");
    }
    void line_format() {
        QFETCH(qint64, since_ns);
        QFETCH(bool, sent);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, line);
        QCOMPARE(LinkLog::format_bytes(since_ns, sent, bytes), line);
    }

    // Open, identification, a configuration read the module leaves unanswered, the close: one line
    // per write and per read that took bytes, and the notes between them.
    void identification_and_a_time_out() {
        LogRig rig;
        rig.module.fault_step = DoubleModule::Step::ConfigRead;
        rig.module.fault = DoubleModule::Fault::Silence;
        QVERIFY(rig.connection.rs232_port_open());
        rig.link.discard_input();
        rig.link.command_send(0x04, 0, 0);
        QCOMPARE(rig.link.rs232_in(256, 0.5), kTimeoutReply);
        rig.link.rs232_port_close();
        QCOMPARE(rig.log.text(),
                 QByteArray("0.000000 # open port 1\n"
                            "0.100000 tx 00 aa 01 00 00\n"
                            "0.101000 rx 01 51 6f 2d 54 61 2d 4b 65 73 74 20 56 31 2e 30 31 61\n"
                            "1.101000 tx 00 aa 04 00 00\n"
                            "1.601000 # time-out: 0 of 256 bytes in 0.5 s\n"
                            "1.701000 # close port 1\n"));
    }

    // A reply that comes in pieces is one line per read; the identification that stays
    // incomplete says so, and a device that vanishes is noted.
    void pieces_incomplete_reply_and_vanish() {
        LogRig rig;
        rig.module.fault_step = DoubleModule::Step::Identify;
        rig.module.fault = DoubleModule::Fault::Short;
        rig.connection.reply_limit_ms = 200;
        QVERIFY(!rig.connection.rs232_port_open());
        rig.module.fault = DoubleModule::Fault::Vanish;
        QVERIFY(!rig.connection.rs232_port_open());
        QCOMPARE(rig.log.text(),
                 QByteArray("0.000000 # open port 1\n"
                            "0.100000 tx 00 aa 01 00 00\n"
                            "0.101000 rx 01 51\n"
                            "0.300000 # time-out: no complete identification in 200 ms (2 bytes)\n"
                            "0.300000 # close port 1\n"
                            "0.300000 # open port 1\n"
                            "0.400000 tx 00 aa 01 00 00\n"
                            "0.400000 # device gone\n"));
    }

    // A cancel during a wait is noted where it struck.
    void cancel_is_noted() {
        LogRig rig;
        rig.module.fault_step = DoubleModule::Step::Identify;
        rig.module.fault = DoubleModule::Fault::Silence;
        rig.port.at(250 * kMs, [&] { rig.cancel = true; });
        QVERIFY(!rig.connection.rs232_port_open());
        QCOMPARE(rig.log.text(), QByteArray("0.000000 # open port 1\n"
                                            "0.100000 tx 00 aa 01 00 00\n"
                                            "0.250000 # cancelled\n"
                                            "0.250000 # close port 1\n"));
    }

    // The log keeps the newest 4,000 lines and never more than 2 MiB.
    void bounded_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("bytes_per_read");
        QTest::newRow("many short lines") << 5000 << 5;
        QTest::newRow("long lines") << 1200 << 1024;
        QTest::newRow("few lines") << 10 << 256;
    }
    void bounded() {
        QFETCH(int, lines);
        QFETCH(int, bytes_per_read);
        LinkLog log(0);
        for (int i = 0; i < lines; ++i)
            log.tap_bytes(qint64(i) * kMs, false, QByteArray(bytes_per_read, char(i)));
        const qsizetype line_bytes = LinkLog::format_bytes(0, false, QByteArray(bytes_per_read, 'x')).size();
        const qsizetype kept =
            std::min<qsizetype>({lines, LinkLog::kMaxLines, LinkLog::kMaxBytes / line_bytes});
        QCOMPARE(log.line_count(), kept);
        QVERIFY(log.byte_count() <= LinkLog::kMaxBytes);
        const QByteArray text = log.text();
        QCOMPARE(text.size(), log.byte_count());
        // The oldest lines went; the newest is the last one written.
        const int first = lines - int(kept);
        QVERIFY(text.startsWith(
            LinkLog::format_bytes(qint64(first) * kMs, false, QByteArray(bytes_per_read, char(first)))));
        QVERIFY(text.endsWith(LinkLog::format_bytes(qint64(lines - 1) * kMs, false,
                                                    QByteArray(bytes_per_read, char(lines - 1)))));
    }

    // Every line goes to a live reader as it is written, also those the memory lets go.
    void live_lines() {
        LinkLog log(0);
        QByteArray live;
        log.set_live([&](const QByteArray& line) { live += line; });
        for (int i = 0; i < LinkLog::kMaxLines + 3; ++i) log.tap_note(0, QStringLiteral("n%1").arg(i));
        QVERIFY(live.startsWith("0.000000 # n0\n0.000000 # n1\n"));
        QVERIFY(live.endsWith(log.text()));
        QCOMPARE(live.count('\n'), LinkLog::kMaxLines + 3);
    }

    // The logs of failed commands: a new file each time, the newest 20 kept.
    void kept_logs() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("logs"));
        const QDateTime start(QDate(2026, 3, 1), QTime(10, 0));
        QString last;
        for (int i = 0; i < 23; ++i) {
            QString error;
            last = keep_link_log(folder, QByteArray::number(i), &error, start.addSecs(i));
            QVERIFY2(!last.isEmpty(), qPrintable(error));
        }
        const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names.size(), kLinkLogsKept);
        QCOMPARE(names.first(), QStringLiteral("link-20260301-100003-000.log"));
        QCOMPARE(QFileInfo(last).fileName(), QStringLiteral("link-20260301-100022-000.log"));
        QFile file(last);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("22"));
        // Two in the same millisecond keep both.
        const QString again = keep_link_log(folder, "x", nullptr, start.addSecs(22));
        QCOMPARE(QFileInfo(again).fileName(), QStringLiteral("link-20260301-100022-001.log"));
    }
};

QTEST_GUILESS_MAIN(TestLinkLog)
#include "test_link_log.moc"
