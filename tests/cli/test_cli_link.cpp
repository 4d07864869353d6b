// quillon-cli and the link: the link log it writes (--trace) and keeps after a failure, the reply
// limit, one owner per device whatever its name, and a pulled cable or a silent module during the
// production test; against the simulated module on a pseudo-terminal (a silent module's recovery on
// the port double, in virtual time).
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "link/port_double.h"
#include "platform/serial_port.h"
#include "sim/sim_module.h"
#include "tests/cli/cli_rig.h"

namespace {
const QRegularExpression kLogLine(
    QStringLiteral("^\\d+\\.\\d{6} (tx [0-9a-f]{2}( [0-9a-f]{2})*|rx [0-9a-f]{2}( [0-9a-f]{2})*|# .+)$"));

QString this_process() {
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (!comm.open(QIODevice::ReadOnly)) return QString();
    return QStringLiteral("%1, process %2")
        .arg(QString::fromLocal8Bit(comm.readAll().trimmed()))
        .arg(QCoreApplication::applicationPid());
}

// The bytes of every line of one direction.
QByteArray bytes_of(const QByteArray& log, const char* direction) {
    QByteArray bytes;
    for (const QByteArray& line : log.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() > 2 && f[1] == direction)
            bytes += QByteArray::fromHex(line.mid(line.indexOf(direction) + 3));
    }
    return bytes;
}

// The path stderr names as the kept link log.
QString kept_log(const QByteArray& err) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("link log kept in (\\S+)\\n")).match(QString::fromUtf8(err));
    return m.hasMatch() ? m.captured(1) : QString();
}
}  // namespace

class TestCliLink : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SimModule> sim;
    QString data;

    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        data = path(QStringLiteral("data"));
        sim = std::make_unique<SimModule>();
        sim->paced = false;
        QVERIFY(sim->start());
    }
    void cleanup() {
        sim.reset();
        dir.reset();
    }

    // --trace writes every byte both ways as it happens, in the log's line format, and nothing
    // of the settings or the device's path; a command that succeeds keeps no log.
    void trace_holds_the_exchange() {
        const QString trace = path(QStringLiteral("link.log"));
        const CliRun run = run_cli({QStringLiteral("--trace"), trace, QStringLiteral("--device"),
                                    sim->device_path(), QStringLiteral("identify")},
                                   data);
        QCOMPARE(run.exit, 0);
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        QVERIFY(log.endsWith('\n'));
        const QList<QByteArray> lines = log.trimmed().split('\n');
        for (const QByteArray& line : lines)
            QVERIFY2(kLogLine.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        QVERIFY(lines.first().endsWith("# command: identify"));
        QVERIFY(log.contains(" # open port 1\n"));
        QVERIFY(lines.last().endsWith("# close port 1"));
        QCOMPARE(bytes_of(log, "tx"), QByteArray::fromHex("00aa010000"));
        QCOMPARE(bytes_of(log, "rx"), QByteArray("\x01Qo-Ta-Kest V1.01a"));
        QVERIFY(!log.contains(dir->path().toUtf8()));
        QVERIFY(!log.contains(sim->device_path().toUtf8()));
        QVERIFY(kept_log(run.err).isEmpty());
        QVERIFY(!QDir(data).exists());
    }

    // A command that fails on the link keeps its log in the data folder and names it; the
    // identification's failure says what came and where the limit is raised.
    void failed_commands_keep_their_log_data() {
        QTest::addColumn<QByteArray>("reply");  // the identification reply; empty: silent
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("err");   // regular expression; %1 the device, %2 the settings file
        QTest::addColumn<QString>("note");  // in the kept log
        QTest::newRow("silent") << QByteArray() << QStringList{}
                                << "no module answered on %1: nothing arrived\\n"
                                << "# time-out: no complete identification in 500 ms (0 bytes)";
        QTest::newRow("incomplete reply")
            << QByteArray("\x01Qo-Ta-Ke") << QStringList{}
            << "no module answered on %1: 9 bytes but no complete reply: the link may be slow — raise "
               "\\[RS232\\] REPLY_LIMIT_MS in %2 \\(or --reply-limit\\)\\n"
            << "# time-out: no complete identification in 500 ms (9 bytes)";
        QTest::newRow("limit from the command line")
            << QByteArray() << QStringList{QStringLiteral("--reply-limit"), QStringLiteral("150")}
            << "nothing arrived"
            << "# time-out: no complete identification in 150 ms (0 bytes)";
        QTest::newRow("limit from the settings, clamped")
            << QByteArray() << QStringList{QStringLiteral("REPLY_LIMIT_MS=20")} << "nothing arrived"
            << "# time-out: no complete identification in 100 ms (0 bytes)";
    }
    void failed_commands_keep_their_log() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, extra);
        QFETCH(QString, err);
        QFETCH(QString, note);
        if (reply.isEmpty())
            sim->silent = true;
        else
            sim->identify_reply = reply;
        const QString ini = path(QStringLiteral("quillon.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[RS232]\r\n");
        QStringList args{QStringLiteral("--settings"), ini, QStringLiteral("--device"), sim->device_path()};
        for (const QString& e : extra) {
            if (e.contains(QLatin1Char('=')))
                file.write(e.toUtf8() + "\r\n");
            else
                args << e;
        }
        file.close();
        const CliRun run = run_cli(args + QStringList{QStringLiteral("identify")}, data);
        QCOMPARE(run.exit, 3);
        const QString expected =
            err.arg(QRegularExpression::escape(sim->device_path()), QRegularExpression::escape(ini));
        QVERIFY2(QRegularExpression(expected).match(QString::fromUtf8(run.err)).hasMatch(),
                 run.err.constData());
        const QString kept = kept_log(run.err);
        QVERIFY2(kept.startsWith(QDir(data).absolutePath()) && kept.contains(QStringLiteral("/logs/link-")),
                 run.err.constData());
        QFile log(kept);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains(note.toUtf8()), text.constData());
        QCOMPARE(bytes_of(text, "rx"), reply);
    }

    void reply_limit_usage() {
        const CliRun run =
            run_cli({QStringLiteral("--reply-limit"), QStringLiteral("slow"), QStringLiteral("--device"),
                     sim->device_path(), QStringLiteral("identify")},
                    data);
        QCOMPARE(run.exit, 2);
        QVERIFY(run.err.contains("--reply-limit takes milliseconds"));
    }

    // A device held by another program through any of its names is refused, naming the holder.
    void one_owner_whatever_the_name_data() {
        QTest::addColumn<bool>("hold_the_link");  // else the holder opens the device itself
        QTest::newRow("link held, device asked") << true;
        QTest::newRow("device held, link asked") << false;
    }
    void one_owner_whatever_the_name() {
        QFETCH(bool, hold_the_link);
        const QString link = path(QStringLiteral("qokest-cable"));
        QVERIFY(QFile::link(sim->device_path(), link));
        const QString ini = path(QStringLiteral("holder.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[RS232]\r\nDEVICE_4=" + (hold_the_link ? link : sim->device_path()).toUtf8() + "\r\n");
        file.close();
        QtSerialPort holder;
        holder.set_settings_file(ini);
        holder.setCommPort(4);
        holder.setPortOpen(true);
        QVERIFY(holder.PortOpen());
        const QString asked = hold_the_link ? sim->device_path() : link;
        const CliRun run = run_cli({QStringLiteral("--device"), asked, QStringLiteral("identify")}, data);
        QCOMPARE(run.exit, 3);
        QVERIFY2(
            run.err.contains(
                QStringLiteral("%1 is in use by another program (%2)").arg(asked, this_process()).toUtf8()),
            run.err.constData());
        QVERIFY(sim->requests.isEmpty());
    }

    // The production test: a pulled cable ends it with exit 4; a module that stops answering gets
    // the recovery and ends NIO with exit 7. Either way the log is kept or not as the exit says.
    void test_when_the_link_goes_data() {
        QTest::addColumn<bool>("pulled");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("err");
        QTest::addColumn<bool>("double_port");  // on the port double, else on a pseudo-terminal
        QTest::newRow("cable pulled") << true << 4 << "the device hung up or is gone" << false;
        QTest::newRow("module silent")
            << false << 7 << "the module stopped answering \\(5 polls in a row without a complete reply\\)"
            << true;
    }
    void test_when_the_link_goes() {
        QFETCH(bool, pulled);
        QFETCH(int, exit);
        QFETCH(QString, err);
        QFETCH(bool, double_port);
        sim->diagnostics.animate = true;
        int polls = 0;
        sim->diagnostics.on_poll = [&](SimModule::Diagnostics&, const SimRequest&) {
            if (++polls != 10) return;
            if (pulled)
                sim->hang_up_after_bytes = 0;  // gone before this poll's reply
            else
                sim->silent = true;
        };
        // The program against the module on its pseudo-terminal, or quillon-cli's entry in this
        // process with the module on the port double in virtual time.
        const CliPortFactory on_double = [this](const QString&) {
            auto port = std::make_unique<PortDouble>();
            sim->serve(*port, 1);
            return port;
        };
        const CliRun run =
            double_port
                ? run_cli_here(
                      {QStringLiteral("--device"), path(QStringLiteral("ttyQoKest")), QStringLiteral("test")},
                      data, on_double)
                : run_cli({QStringLiteral("--device"), sim->device_path(), QStringLiteral("test")}, data);
        QCOMPARE(run.exit, exit);
        QVERIFY2(run.out.contains("verdict:") && run.out.trimmed().endsWith("NIO"), run.out.constData());
        QVERIFY2(QRegularExpression(err).match(QString::fromUtf8(run.err)).hasMatch(), run.err.constData());
        QCOMPARE(kept_log(run.err).isEmpty(), exit == 7);
    }
};

QTEST_GUILESS_MAIN(TestCliLink)
#include "test_cli_link.moc"
