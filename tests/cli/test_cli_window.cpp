#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "link/port_double.h"
#include "sim/sim_module.h"
#include "tests/app/double_link.h"
#include "tests/app/sim_window.h"
#include "tests/app/window_controls.h"
#include "tests/cli/cli_rig.h"

// `quillon-cli read -o` gives byte for byte the file that a freshly started window saves after
// "Read configuration" and "Save as". One row runs both against the module on a pseudo-terminal
// (the window's serial port, quillon-cli as a process); the others on the port double in virtual
// time (the window's link on it, the command line's entry function in this process).
class TestCliWindow : public QObject {
    Q_OBJECT

private slots:
    void read_equals_window_save_data() {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<bool>("on_pty");
        QTest::newRow("factory") << QByteArray() << true;
        // Every option set, motor speed beyond the page's 100, Road-Train ID 0 (shown as 1).
        QTest::newRow("unusual") << QByteArray::fromHex("09020305ff07ff0a0b0cfa0a00ee0f10111213141516")
                                 << false;
        QTest::newRow("flags cleared") << QByteArray::fromHex(
                                              "00000000000000000000"
                                              "000107"
                                              "0000000000000000")
                                       << false;
    }
    void read_equals_window_save() {
        QFETCH(QByteArray, module);
        QFETCH(bool, on_pty);
        QTemporaryDir program;
        QVERIFY(program.isValid());
        SimModule sim;
        sim.paced = false;
        if (on_pty) QVERIFY(sim.start());
        for (int i = 0; i < module.size() && i < 21; ++i) sim.config.bytes[size_t(i)] = quint8(module[i]);

        ScriptedDialogs dialogs;
        DoubleLink link;
        auto window =
            start_window_on_sim(program, sim, dialogs, on_pty ? ModuleLink::PortFactory{} : link.factory());
        QVERIFY(window);
        if (!on_pty) sim.serve(link.port(), 1);
        const QString by_window = program.filePath(QStringLiteral("window.qo-kest"));
        window->config().cmd_konfiguration_auslesen_Click();
        QVERIFY(link_idle(*window));
        dialogs.file_answers << by_window;
        window->project().mnu_datei_speichern_unter_Click();
        QTRY_VERIFY(dialogs.open_count() == 0);
        window.reset();

        const QString by_cli = program.filePath(QStringLiteral("cli.qo-kest"));
        const QString data = program.filePath(QStringLiteral("data"));
        const CliRun run =
            on_pty
                ? run_cli({QStringLiteral("read"), QStringLiteral("--device=") + sim.device_path(),
                           QStringLiteral("-o"), by_cli},
                          data)
                : run_cli_here({QStringLiteral("read"),
                                QStringLiteral("--device=") + program.filePath(QStringLiteral("ttyQoKest")),
                                QStringLiteral("-o"), by_cli},
                               data, [&sim](const QString&) {
                                   auto port = std::make_unique<PortDouble>();
                                   sim.serve(*port, 1);
                                   return port;
                               });
        QVERIFY2(run.exit == 0, run.err.constData());
        QFile a(by_window), b(by_cli);
        QVERIFY(a.open(QIODevice::ReadOnly));
        QVERIFY(b.open(QIODevice::ReadOnly));
        const QByteArray window_bytes = a.readAll();
        QVERIFY(window_bytes.startsWith("[Qo-Kest]"));
        QCOMPARE(b.readAll(), window_bytes);
    }
};

QTEST_MAIN(TestCliWindow)
#include "test_cli_window.moc"
