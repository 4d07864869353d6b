// The window on the in-memory port double, served by the simulated module in the port's virtual
// time: the exchanges the window runs on a pseudo-terminal, byte for byte, without waiting for them.
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <array>

#include "diagnostics/diagnostics_page.h"
#include "firmware/firmware_image.h"
#include "tests/app/double_link.h"
#include "tests/app/sim_window.h"

Q_DECLARE_METATYPE(PortDouble::Conditions)

class TestWindowDouble : public QObject {
    Q_OBJECT

    struct Rig {
        QTemporaryDir program;
        DoubleLink link;
        SimModule sim;
        ScriptedDialogs dialogs;
        std::unique_ptr<frm_main> window;

        Rig() {
            window = start_window_on_sim(program, sim, dialogs, link.factory());
            if (window) sim.serve(link.port(), 1);
        }
        ~Rig() { window.reset(); }
        // The codes of the frames the module received.
        QList<quint8> codes() const {
            QList<quint8> all;
            for (const SimRequest& request : sim.requests) all << request.code;
            return all;
        }
    };

private slots:
    void exchange_data() {
        QTest::addColumn<QString>("exchange");
        for (const char* exchange : {"read", "write", "firmware", "diagnostics"})
            QTest::newRow(exchange) << QString::fromLatin1(exchange);
    }
    void exchange() {
        QFETCH(QString, exchange);
        Rig rig;
        QVERIFY(rig.window);
        frm_main& window = *rig.window;
        QCOMPARE(rig.sim.device_path(), QStringLiteral("double:1"));
        // The factory's configuration with another motor speed, light speed and Road-Train ID.
        std::array<quint8, 21> stored = rig.sim.config.bytes;
        stored[10] = 55;
        stored[11] = 4;
        stored[12] = 2;

        if (exchange == QLatin1String("read")) {
            rig.sim.config.bytes = stored;
            QTest::mouseClick(control<QPushButton>(window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
            QVERIFY(link_idle(window));
            QCOMPARE(rig.codes(), (QList<quint8>{0x01, 0x04}));
            QCOMPARE(window.status(), QStringLiteral("T46"));
            // What the window read goes back unchanged.
            QTest::mouseClick(control<QPushButton>(window, "cmd_konfiguration_uebertragen"), Qt::LeftButton);
            QVERIFY(link_idle(window));
            QCOMPARE(rig.sim.config.writes, 1);
            QCOMPARE(rig.sim.config.bytes, stored);
        } else if (exchange == QLatin1String("write")) {
            QTest::mouseClick(control<QPushButton>(window, "cmd_konfiguration_uebertragen"), Qt::LeftButton);
            QVERIFY(link_idle(window));
            QCOMPARE(rig.codes(), (QList<quint8>{0x01, 0x03}));
            QCOMPARE(rig.sim.config.writes, 1);
            QCOMPARE(window.status(), QStringLiteral("T126"));
            // Echo, then the 21 bytes, as the module took them.
            QCOMPARE(rig.sim.received.right(21),
                     QByteArray(reinterpret_cast<const char*>(rig.sim.config.bytes.data()), 21));
        } else if (exchange == QLatin1String("firmware")) {
            rig.sim.firmware_version = "V1.00a";
            const qint64 started = rig.link.port().now();
            window.set_active_page(2);
            QTest::mouseClick(control<QPushButton>(window, "cmd_firmwareupdate"), Qt::LeftButton);
            QVERIFY(link_idle(window));
            const FirmwareImage image = FirmwareImage::built_in(FirmwareImage::kInfraredResource);
            QCOMPARE(rig.sim.bootloader.updates, 1);
            QCOMPARE(rig.sim.bootloader.header, image.header());
            QCOMPARE(rig.sim.bootloader.blocks.size(), 416);
            for (int i = 0; i < 416; ++i)
                QVERIFY2(rig.sim.bootloader.blocks[i] == image.block(qint64(i) * FirmwareImage::kBlockBytes),
                         qPrintable(QStringLiteral("block %1").arg(i)));
            QCOMPARE(window.firmware().last_outcome(), FirmwareTransfer::Outcome::Succeeded);
            // The module's clock is the link's: the image crossed the wire at 115200 baud in
            // virtual time (416 blocks of 128 bytes at 86.8 us a byte).
            QVERIFY(rig.link.port().now() - started >= 416LL * 128 * PortDouble::kNsPerByteAt115200);
        } else {
            rig.sim.diagnostics.animate = true;
            DiagnosticsRun& run = window.diagnostics().run();
            QTest::keyClick(&window, Qt::Key_F6);
            QTRY_VERIFY_WITH_TIMEOUT(run.running(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(run.good_polls() >= 20, 30000);
            QTest::keyClick(&window, Qt::Key_F6);
            QVERIFY(link_idle(window));
            QVERIFY(!run.running());
            QCOMPARE(run.health.timeouts, quint64(0));
            QVERIFY(rig.codes().count(0x02) >= 20);
        }
        QVERIFY(rig.dialogs.messages.isEmpty());
        QVERIFY(!window.link().port_open());
        QVERIFY(!window.controls_locked());
    }

    // The window goes while diagnostics run (a test that fails half-way, a program that quits
    // without the close's questions): the running exchange ends before the controllers it works
    // with go, and the module hears nothing more.
    void window_goes_while_diagnostics_run() {
        Rig rig;
        QVERIFY(rig.window);
        rig.sim.diagnostics.animate = true;
        DiagnosticsRun& run = rig.window->diagnostics().run();
        QTest::keyClick(rig.window.get(), Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(run.running(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(run.good_polls() >= 5, 30000);
        rig.window.reset();
        // The link thread has ended: nothing polls the module any more.
        const qsizetype requests = rig.sim.requests.size();
        QVERIFY(rig.codes().count(0x02) >= 5);
        QCoreApplication::processEvents();
        QCOMPARE(rig.sim.requests.size(), requests);
    }

    // A configuration read through a line of each kind, one condition per row: the exchanges ride
    // out delays, jitter and a USB adapter's latency timer, and a lost, flipped or cut byte makes
    // the read fail with its box, the window unlocked and the port closed.
    void read_through_line_data() {
        QTest::addColumn<PortDouble::Conditions>("to_program");
        QTest::addColumn<PortDouble::Conditions>("to_module");
        QTest::addColumn<bool>("read");
        using C = PortDouble::Conditions;
        constexpr qint64 ms = SerialPort::kNsPerMs;
        const auto row = [](const char* name, const C& to_program, const C& to_module, bool read) {
            QTest::newRow(name) << to_program << to_module << read;
        };
        C delay;
        delay.delay_ns = 20 * ms;
        row("one-way delay of 20 ms each way", delay, delay, true);
        C jitter;
        jitter.jitter_ns = 3 * ms;
        row("jitter up to 3 ms", jitter, C{}, true);
        C timer;
        timer.latency_timer_ns = 16 * ms;
        row("latency timer of 16 ms", timer, C{}, true);
        C packets = timer;
        packets.packet_bytes = 62;
        row("latency timer of 16 ms, 62-byte packets", packets, timer, true);
        C drop;
        drop.drop_every = 100;  // a byte of the configuration's reply
        row("a byte of the reply lost", drop, C{}, false);
        C flip;
        flip.flip_every = 19;  // the reply's echo: the identification's 18 bytes come first
        flip.flip_mask = 0x40;
        row("the reply's echo flipped", flip, C{}, false);
        C cut;
        cut.hang_up_after_bytes = 18 + 100;
        row("hang-up inside the reply", cut, C{}, false);
        C request_lost;
        // The read request's start byte (each request: 0x00, 0xAA, code, two parameters).
        request_lost.drop_every = 7;
        row("the read request's start byte lost", C{}, request_lost, false);
    }
    void read_through_line() {
        QFETCH(PortDouble::Conditions, to_program);
        QFETCH(PortDouble::Conditions, to_module);
        QFETCH(bool, read);
        Rig rig;
        QVERIFY(rig.window);
        rig.link.port().to_program = to_program;
        rig.link.port().to_module = to_module;
        QTest::mouseClick(control<QPushButton>(*rig.window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
        QVERIFY(link_idle(*rig.window));
        QCOMPARE(rig.codes().value(0), quint8(0x01));
        if (read) {
            QCOMPARE(rig.window->status(), QStringLiteral("T46"));
            QVERIFY(rig.dialogs.messages.isEmpty());
        } else {
            QVERIFY(rig.window->status() != QStringLiteral("T46"));
            QCOMPARE(rig.dialogs.messages.size(), 1);
        }
        QVERIFY(!rig.window->link().port_open());
        QVERIFY(!rig.window->controls_locked());
    }

    // The module hangs up in the middle of a reply: the window's link sees the device fail, as on a
    // terminal that vanishes.
    void hang_up_mid_reply() {
        Rig rig;
        QVERIFY(rig.window);
        rig.sim.hang_up_after_bytes = 18 + 100;  // the identification, then part of the read's reply
        QTest::mouseClick(control<QPushButton>(*rig.window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
        QVERIFY(link_idle(*rig.window));
        QVERIFY(!rig.sim.running());
        QVERIFY(!rig.link.port().devices.contains(1));
        QVERIFY(!rig.window->link().port_open());
        QVERIFY(rig.window->status() != QStringLiteral("T46"));
    }
};

QTEST_MAIN(TestWindowDouble)
#include "test_window_double.moc"
