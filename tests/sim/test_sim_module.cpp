// The simulated module itself: pacing, hang-up, idleness, and the qokest-sim program.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "common/scripted_host.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/diagnostic_values.h"
#include "diagnostics/values/display_format.h"
#include "link/serial_link.h"
#include "platform/ini_file.h"
#include "platform/serial_port.h"
#include "sim/sim_module.h"
#include "tests/link/sim_rig.h"

namespace {
// The time the threads of process `pid` have spent running or ready to run (ns). A thread that
// spins is the one or the other all the time, however loaded the machine is; one that sleeps is
// neither.
qint64 busy_ns(qint64 pid) {
    qint64 sum = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/schedstat")));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
        sum += fields.value(0).toLongLong() + fields.value(1).toLongLong();
    }
    return sum;
}

// The share of `ms` that process `pid` (all its threads together) was busy, while this thread
// serves its events without polling.
double busy_share(qint64 pid, int ms) {
    const qint64 before = busy_ns(pid);
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return double(busy_ns(pid) - before) / double(clock.nsecsElapsed());
}

// Long enough to see a loop that spins, which keeps a thread busy the whole time.
constexpr int kIdleWindowMs = 300;

// The real port on this thread, read as its data arrives (no blocking waits: the module answers
// on this thread's event loop).
struct Rig {
    QTemporaryDir dir;
    SimModule sim;
    QtSerialPort port;
    bool start() {
        if (!sim.start()) return false;
        const QString ini = dir.filePath("quillon.ini");
        ini_write(ini, "RS232", "DEVICE_1", sim.device_path());
        port.set_settings_file(ini);
        port.setCommPort(1);
        port.setPortOpen(true);
        return port.PortOpen();
    }
};

// The real port on a link thread, for the link's blocking waits.
struct LinkRig : SimRig {
    bool start() { return start_open(1); }
};

const QByteArray kIdentReply = QByteArray(1, '\x01') + "Qo-Ta-Kest V1.01a";
}  // namespace

class TestSimModule : public QObject {
    Q_OBJECT
private slots:
    // Paced, a 256-byte reply arrives in pieces over about 22 ms (115200 baud), never at once.
    void pacing_data() {
        QTest::addColumn<bool>("paced");
        QTest::newRow("paced") << true;
        QTest::newRow("unpaced") << false;
    }
    void pacing() {
        QFETCH(bool, paced);
        Rig rig;
        QVERIFY(rig.start());
        rig.sim.paced = paced;
        QByteArray reply(256, 'x');
        reply[0] = 0x01;
        rig.sim.identify_reply = reply;
        QList<qint64> arrivals;
        QByteArray got;
        QElapsedTimer clock;
        connect(&rig.port.device(), &QSerialPort::readyRead, this, [&] {
            got += rig.port.device().readAll();
            arrivals << clock.nsecsElapsed() / 1000;
        });
        clock.start();
        rig.port.Output(QByteArray::fromHex("00aa010000"));
        while (got.size() < 256 && clock.elapsed() < 2000) QTest::qWait(5);
        QCOMPARE(got, reply);
        const qint64 spread_us = arrivals.last() - arrivals.first();
        if (paced) {
            // 57 bytes every 5 ms: at least four more intervals after the first piece.
            QVERIFY2(arrivals.size() >= 4, qPrintable(QString::number(arrivals.size())));
            QVERIFY2(spread_us >= 15000, qPrintable(QString::number(spread_us)));
        } else {
            QVERIFY(arrivals.size() >= 1);
        }
    }

    // Hang-up: the device vanishes for the program, which sees its port close; the sim sends no more.
    void hang_up() {
        Rig rig;
        QVERIFY(rig.start());
        QSignalSpy hung(&rig.sim, &SimModule::hungUp);
        QSignalSpy failed(&rig.port.device(), &QSerialPort::errorOccurred);
        const QString device = rig.sim.device_path();
        QVERIFY(QFileInfo::exists(device));
        rig.sim.hang_up();
        QCOMPARE(hung.size(), 1);
        QVERIFY(!rig.sim.running());
        // The port reports the failure and closes at the next look at it.
        QVERIFY(QTest::qWaitFor([&] { return rig.port.device_failed(); }, 2000));
        QCOMPARE(rig.port.InBufferCount(), 0);
        QVERIFY(!rig.port.PortOpen());
        QVERIFY(failed.size() >= 1);
        rig.sim.send("late");  // ignored, no crash
        rig.sim.hang_up();     // twice is harmless
        QCOMPARE(hung.size(), 1);
    }

    // Neither side busy-loops: after the program closed its port, and after the module vanished
    // under an open port, the process sleeps (a spinning loop would burn the whole wall time).
    void idle_without_busy_loop_data() {
        QTest::addColumn<int>("situation");
        QTest::newRow("program closed the port") << 0;
        QTest::newRow("module hung up under an open port") << 1;
        QTest::newRow("port open, module silent") << 2;
        QTest::newRow("module hung up under an idle open port") << 3;
    }
    void idle_without_busy_loop() {
        QFETCH(int, situation);
        LinkRig rig;
        QVERIFY(rig.start());
        if (situation != 3) {
            rig.on_link([&] { rig.link.command_send(0x01, 0, 0); });
            QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(18, 1.0); }), kIdentReply);
        }
        if (situation == 0) rig.on_link([&] { rig.link.rs232_port_close(); });
        if (situation == 1 || situation == 3) rig.sim.hang_up();
        QTest::qWait(100);
        const double busy = busy_share(QCoreApplication::applicationPid(), kIdleWindowMs);
        QVERIFY2(busy < 0.3, qPrintable(QStringLiteral("busy %1 of the time").arg(busy)));
        // The module still answers a later connection.
        if (situation == 0) {
            rig.on_link([&] {
                rig.port.setPortOpen(true);
                rig.link.command_send(0x01, 0, 0);
            });
            QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(18, 1.0); }), kIdentReply);
        }
    }

    // The identification reply of the module and its knob.
    void identify_reply_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("override");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("default") << QByteArray() << QByteArray() << QByteArray() << kIdentReply;
        QTest::newRow("Ri, other version") << QByteArray("Qo-Ri-Kest") << QByteArray("V2.00b") << QByteArray()
                                           << QByteArray("\x01Qo-Ri-Kest V2.00b");
        QTest::newRow("override") << QByteArray() << QByteArray() << QByteArray("garbage without marker")
                                  << QByteArray("garbage without marker");
    }
    void identify_reply() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, override);
        QFETCH(QByteArray, expected);
        LinkRig rig;
        if (!name.isEmpty()) rig.sim.module_name = name;
        if (!version.isEmpty()) rig.sim.firmware_version = version;
        if (!override.isEmpty()) rig.sim.identify_reply = override;
        QVERIFY(rig.start());
        rig.on_link([&] { rig.link.command_send(0x01, 0, 0); });
        QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(qint16(expected.size()), 1.0); }), expected);
        QCOMPARE(rig.sim.requests.size(), 1);
        QCOMPARE(int(rig.sim.requests[0].code), 0x01);
    }

    // qokest-sim: prints its device, links it, points a settings file at it, answers, idles
    // without burning CPU, and ends cleanly on SIGTERM.
    void program_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("port_number");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("demo on port 1") << QStringList{"--demo"} << 1 << kIdentReply;
        QTest::newRow("Ri on port 3") << QStringList{"--variant", "Ri", "--version", "V2.00b", "--port", "3"}
                                      << 3 << QByteArray("\x01Qo-Ri-Kest V2.00b");
        QTest::newRow("marker-less reply")
            << QStringList{"--identify-reply", "hello", "--unpaced"} << 1 << QByteArray("hello");
    }
    void program() {
        QFETCH(QStringList, args);
        QFETCH(int, port_number);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString ini = dir.filePath("quillon.ini");
        const QString link = dir.filePath("demo-port");
        QProcess sim;
        sim.start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"),
                  args + QStringList{"--link", link, "--ini", ini});
        QVERIFY(sim.waitForStarted(5000));
        QVERIFY(sim.waitForReadyRead(5000));
        const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY(device.startsWith("/dev/"));
        QCOMPARE(QFileInfo(link).symLinkTarget(), device);
        QCOMPARE(ini_read(ini, "RS232", QStringLiteral("DEVICE_%1").arg(port_number)), link);
        QCOMPARE(ini_read(ini, "RS232", "PORT"), QString::number(port_number));

        // qokest-sim answers from its own process: the link's blocking waits may run here.
        TestHost host;
        QtSerialPort port;
        SerialLink serial_link(port, host);
        port.set_settings_file(ini);
        port.setCommPort(port_number);
        port.setPortOpen(true);
        QVERIFY(port.PortOpen());
        serial_link.command_send(0x01, 0, 0);
        QCOMPARE(serial_link.rs232_in(qint16(expected.size()), 2.0), expected);
        serial_link.rs232_port_close();

        const double busy = busy_share(sim.processId(), kIdleWindowMs);
        QVERIFY2(busy >= 0 && busy < 0.3, qPrintable(QStringLiteral("busy %1 of the time").arg(busy)));

        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        // The settings file is given back: the module made it, so it is gone again.
        QVERIFY(!QFile::exists(ini));
    }

    // qokest-sim --ini gives every key back when it ends (SIGTERM and Ctrl-C alike): with no other
    // writer the file comes back byte for byte, whatever its encoding; a key another program
    // changed meanwhile keeps that program's value.
    void program_gives_keys_back_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("other_writer");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("Ctrl-C") << int(SIGINT) << false;
        QTest::newRow("SIGTERM, another writer meanwhile") << int(SIGTERM) << true;
    }
    void program_gives_keys_back() {
        QFETCH(int, signal);
        QFETCH(bool, other_writer);
        QTemporaryDir dir;
        const QString ini = dir.filePath("quillon.ini");
        // Windows-1252: "Übung" and "Straße" in a project path, a comment, CR LF, no final line end.
        const QByteArray original =
            "; "
            "Quillon\r\n[SETTINGS]\r\nLANGUAGE=Deutsch\r\n[FILES]\r\nLASTFILE=C:\\\xdcbung\\Stra\xdfe.qo-"
            "kest\r\n"
            "[RS232]\r\nPORT=4\r\nDEVICE_1=COM7";
        {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
        }
        QProcess sim;
        sim.start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"),
                  {"--demo", "--link", dir.filePath("port"), "--ini", ini});
        QVERIFY(sim.waitForReadyRead(5000));
        QCOMPARE(ini_read(ini, "RS232", "DEVICE_1"), dir.filePath("port"));
        QCOMPARE(ini_read(ini, "RS232", "PORT"), QStringLiteral("1"));
        QCOMPARE(ini_read(ini, "FIRMWARE", "ALLOW_PLACEHOLDER"), QStringLiteral("1"));
        if (other_writer) {
            QVERIFY(ini_write(ini, "RS232", "PORT", "5"));
            QVERIFY(ini_write(ini, "SETTINGS", "LANGUAGE", "English"));
        }
        ::kill(pid_t(sim.processId()), signal);
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 0);
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray back = file.readAll();
        if (!other_writer) {
            QCOMPARE(back, original);
            return;
        }
        QCOMPARE(
            back,
            QByteArray("; Quillon\r\n[SETTINGS]\r\nLANGUAGE=English\r\n[FILES]\r\n"
                       "LASTFILE=C:\\\xdcbung\\Stra\xdfe.qo-kest\r\n[RS232]\r\nPORT=5\r\nDEVICE_1=COM7\r\n"));
    }

    // SIGUSR1 switches the module off and on: silent for --restart-ms, then it answers again.
    void program_power_cycle() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("quillon.ini");
        QProcess sim;
        sim.start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"),
                  {"--restart-ms", "2000", "--link", dir.filePath("port"), "--ini", ini});
        QVERIFY(sim.waitForReadyRead(5000));
        sim.readLine();
        TestHost host;
        QtSerialPort port;
        SerialLink serial_link(port, host);
        port.set_settings_file(ini);
        port.setCommPort(1);
        port.setPortOpen(true);
        QVERIFY(port.PortOpen());
        ::kill(pid_t(sim.processId()), SIGUSR1);
        QByteArray err;
        QTRY_VERIFY((err += sim.readAllStandardError()).contains("switched off and on"));
        QElapsedTimer clock;
        clock.start();
        serial_link.command_send(0x01, 0, 0);
        QCOMPARE(serial_link.rs232_in(qint16(kIdentReply.size()), 0.5), kTimeoutReply);
        QByteArray reply;
        while (reply != kIdentReply && clock.elapsed() < 15000) {
            serial_link.command_send(0x01, 0, 0);
            reply = serial_link.rs232_in(qint16(kIdentReply.size()), 0.5);
        }
        QCOMPARE(reply, kIdentReply);
        serial_link.rs232_port_close();
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }

    // qokest-sim --changing: every text the display shows differs from the poll before and the one
    // before that; every indicator differs from two polls before (what a display showing every
    // second poll sees).
    void program_changes_every_value() {
        QTemporaryDir dir;
        const QString ini = dir.filePath("quillon.ini");
        QProcess sim;
        sim.start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"),
                  {"--demo", "--changing", "--link", dir.filePath("port"), "--ini", ini});
        QVERIFY(sim.waitForReadyRead(5000));
        TestHost host;
        QtSerialPort port;
        SerialLink serial_link(port, host);
        port.set_settings_file(ini);
        port.setCommPort(1);
        port.setPortOpen(true);
        QVERIFY(port.PortOpen());
        const auto texts = [](const DiagnosticValues& v) {
            const DisplayTexts t = format(v, QLocale::c());
            return QStringList{t.servo[0], t.servo[1],   t.servo[2],       t.servo[3],
                               t.speed,    t.pwm,        t.brake_pwm,      t.motor_current,
                               t.firmware, t.error_code, t.output_current, t.road_train_id,
                               t.data};
        };
        QList<DiagnosticValues> polls;
        for (int k = 0; k < 6; ++k) {
            serial_link.command_send(DiagnosticFrame::kPollCode, 0, 0);
            const QByteArray reply = serial_link.rs232_in(DiagnosticFrame::kBytes, 2.0);
            QCOMPARE(reply.size(), DiagnosticFrame::kBytes);
            polls << decode(reply);
            QVERIFY(polls.last().complete());
        }
        serial_link.rs232_port_close();
        for (int k = 2; k < polls.size(); ++k) {
            for (const int back : {1, 2}) {
                const QStringList now = texts(polls[k]);
                const QStringList before = texts(polls[k - back]);
                for (int f = 0; f < now.size(); ++f)
                    QVERIFY2(now[f] != before[f],
                             qPrintable(QStringLiteral("poll %1 field %2: %3").arg(k).arg(f).arg(now[f])));
            }
            for (int n = 0; n < DiagnosticValues::kOutputs; ++n)
                QVERIFY(polls[k].outputs[size_t(n)] != polls[k - 2].outputs[size_t(n)]);
            for (int i = 0; i < DiagnosticValues::kInputs; ++i)
                QVERIFY(polls[k].input(i) != polls[k - 2].input(i));
        }
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }

    void program_rejects_bad_options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("unknown variant") << QStringList{"--variant", "Xy"};
        QTest::newRow("port 0") << QStringList{"--port", "0"};
        QTest::newRow("port 33") << QStringList{"--port", "33"};
        QTest::newRow("negative hang-up") << QStringList{"--hang-up-after", "-1"};
    }
    void program_rejects_bad_options() {
        QFETCH(QStringList, args);
        QProcess sim;
        sim.start(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"), args);
        QVERIFY(sim.waitForFinished(5000));
        QVERIFY(sim.exitCode() != 0);
    }
};

QTEST_GUILESS_MAIN(TestSimModule)
#include "test_sim_module.moc"
