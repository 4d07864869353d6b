// Ctrl-C (SIGINT) and SIGTERM sent to a running quillon-cli, against the simulated module on a
// pseudo-terminal: a command is cancelled cleanly with exit 4, a firmware update is never cut.
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "tests/cli/cli_rig.h"

namespace {
// A step of a row's script: a signal to send, or a wait for the update to reach block 100.
constexpr int kWaitForBlock100 = 0;
// When the script starts.
enum class Moment {
    Identified,  // the module has answered the identification: the command is in its settling wait
    Block10,     // the firmware update has sent ten blocks
    Polls20,     // diagnostics have asked for twenty frames
};
}  // namespace

class TestCliInterrupts : public QObject {
    Q_OBJECT

private slots:
    void interrupts_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<QList<int>>("script");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");  // regular expression over stdout
        QTest::addColumn<QString>("err");  // regular expression over stderr

        auto row = [](const char* name, QStringList args, Moment moment, QList<int> script, int exit,
                      const char* out, const char* err) {
            QTest::newRow(name) << args << moment << script << exit << QString::fromUtf8(out)
                                << QString::fromUtf8(err);
        };
        // The module has answered; the interrupt ends the settling wait after it.
        row("identify, Ctrl-C", {"identify", "--device=%DEV%"}, Moment::Identified, {SIGINT}, 4, "^$",
            "^quillon-cli: cancelled by Ctrl-C \\(SIGINT\\)\\n$");
        // An interrupt ends a recording after its last whole frame, and a test with its verdict.
        const QStringList record{"record", "--device=%DEV%", "-o", "%DIR%/rec.dat"};
        row("record, Ctrl-C", record, Moment::Polls20, {SIGINT}, 0,
            "^\\d+ frames \\(\\d+\\.\\d{3} s\\) recorded from \\S+ to \\S+rec\\.dat\\n$",
            "^quillon-cli: recording ended by Ctrl-C \\(SIGINT\\)\\n$");
        row("record, SIGTERM, json", record + QStringList{"--json"}, Moment::Polls20, {SIGTERM}, 0,
            "^\\{.*\"ended_by\":\"SIGTERM\".*\\}\\n$", "");
        row("record, Ctrl-C before the first poll", record, Moment::Identified, {SIGINT}, 4, "^$",
            "^quillon-cli: cancelled by Ctrl-C \\(SIGINT\\) before diagnostics began\\n$");
        row("test, Ctrl-C", {"test", "--device=%DEV%"}, Moment::Polls20, {SIGINT}, 7, "\\nverdict: +NIO\\n$",
            "^quillon-cli: NIO: test ended by Ctrl-C \\(SIGINT\\) without passing\\n$");
        const QStringList read{"read", "--device=%DEV%", "-o", "%DIR%/out.qo-kest"};
        row("read, Ctrl-C", read, Moment::Identified, {SIGINT}, 4, "^$",
            "^quillon-cli: cancelled by Ctrl-C \\(SIGINT\\)\\n$");
        row("read, SIGTERM, json", read + QStringList{"--json"}, Moment::Identified, {SIGTERM}, 4,
            "^\\{.*\"error\":\"cancelled by SIGTERM\",\"exit\":4,.*\\}\\n$", "^$");
        // Both arrive before the program runs again: the second one ends it at once.
        row("read, interrupted twice", read, Moment::Identified, {SIGSTOP, SIGINT, SIGTERM, SIGCONT}, 4, "^$",
            "^quillon-cli: interrupted again, ended at once\\n$");
        row("write, Ctrl-C during the backup read", {"write", "--device=%DEV%", "%DIR%/project.qo-kest"},
            Moment::Identified, {SIGINT}, 4, "^$", "cancelled by Ctrl-C \\(SIGINT\\); nothing written");
        row("flash, Ctrl-C before the update", {"flash", "--device=%DEV%", "--allow-placeholder"},
            Moment::Identified, {SIGINT}, 4, "^$", "before the update; nothing sent to the module");
        row("flash, Ctrl-C and SIGTERM during the update", {"flash", "--device=%DEV%", "--allow-placeholder"},
            Moment::Block10, {SIGINT, kWaitForBlock100, SIGTERM}, 0,
            "^firmware updated on .* \\(416 blocks\\), the module reports V1\\.01a\\n$",
            "(a firmware update is running on \\S+; it goes on so that the module is not left half "
            "updated\\n(.|\\n)*){2}block 416 of 416");
    }
    void interrupts() {
        QFETCH(QStringList, args);
        QFETCH(Moment, moment);
        QFETCH(QList<int>, script);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QFETCH(QString, err);

        CliChild child;
        QVERIFY(child.start(args));
        SimModule& sim = child.sim;
        const auto original = sim.config.bytes;
        // Each step is sent from the module's own notification at its moment, so the program is
        // still inside that exchange however slowly this machine runs it.
        qsizetype next = 0;
        bool started = false;
        const auto advance = [&] {
            if (!started) {
                for (const SimRequest& r : sim.requests) started |= r.code == 0x01;
                if (moment == Moment::Block10) started = sim.bootloader.blocks.size() >= 10;
                if (moment == Moment::Polls20) started = sim.diagnostics.polls >= 20;
            }
            for (; started && next < script.size(); ++next) {
                if (script[next] != kWaitForBlock100)
                    child.signal(script[next]);
                else if (sim.bootloader.blocks.size() < 100)
                    return;
            }
        };
        connect(&sim, &SimModule::requestReceived, this, advance);
        connect(&sim, &SimModule::sent, this, advance);
        // The simulated module answers on this test's event loop.
        QVERIFY(child.wait_for_end(30000));
        QCOMPARE(next, script.size());

        QProcess& cli = child.process;
        const QString stdout_text = QString::fromUtf8(cli.readAllStandardOutput());
        const QString stderr_text = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == exit,
                 qPrintable(QStringLiteral("exit %1, stdout %2, stderr %3")
                                .arg(cli.exitCode())
                                .arg(stdout_text, stderr_text)));
        QVERIFY2(QRegularExpression(out).match(stdout_text).hasMatch(), qPrintable(stdout_text));
        QVERIFY2(QRegularExpression(err).match(stderr_text).hasMatch(), qPrintable(stderr_text));

        // Nothing half done: no file of a cancelled read, the configuration untouched by a
        // cancelled write, no bootloader request from a cancelled update, a whole update otherwise.
        QVERIFY(!QFile::exists(child.path(QStringLiteral("out.qo-kest"))));
        if (exit != 0) QVERIFY(!QFile::exists(child.path(QStringLiteral("rec.dat"))));
        QCOMPARE(sim.config.writes, 0);
        QVERIFY(sim.config.bytes == original);
        bool bootloader_asked = false;
        for (const SimRequest& r : sim.requests) bootloader_asked |= r.code == 0x10;
        const bool flash = args.first() == QStringLiteral("flash");
        QCOMPARE(bootloader_asked, flash && exit == 0);
        if (flash && exit == 0) {
            QCOMPARE(sim.bootloader.updates, 1);
            QCOMPARE(sim.bootloader.blocks.size(), 416);
        }
        // A recording ended by an interrupt: every frame answered before it, whole, and a time
        // stamp for each; the poll the interrupt cut short records nothing.
        if (args.first() == QStringLiteral("record") && exit == 0) {
            const qint64 frames = QFileInfo(child.path(QStringLiteral("rec.dat"))).size() / 256;
            QCOMPARE(QFileInfo(child.path(QStringLiteral("rec.dat"))).size(), frames * 256);
            QCOMPARE(QFileInfo(child.path(QStringLiteral("rec.dat.time"))).size(), frames * 4);
            QVERIFY2(
                frames >= sim.diagnostics.polls - 1 && frames <= sim.diagnostics.polls,
                qPrintable(QStringLiteral("%1 frames, %2 polls").arg(frames).arg(sim.diagnostics.polls)));
            QVERIFY(frames >= 19);
            if (!args.contains(QStringLiteral("--json")))
                QVERIFY(stdout_text.startsWith(QString::number(frames) + QStringLiteral(" frames")));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliInterrupts)
#include "test_cli_interrupts.moc"
