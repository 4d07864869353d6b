// SerialLink against the simulated module on a pseudo-terminal, through the real QSerialPort on a
// link thread: the bytes on the wire and what the real port does. The timing and failure tables run
// on the in-memory port in virtual time (test_link_double).
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "tests/link/sim_rig.h"

namespace {
// Drives SerialLink and QtSerialPort against a simulated module and checks the bytes each side
// sees, the waits and the state of the port afterwards. A typical test opens a SimRig, sets how
// the simulated module will behave, runs the link's calls through on_link() and then compares the
// reply or the bytes the module received. The module's behaviour has to be set before the command
// goes out. Time is real here, so elapsed times are mostly checked against lower bounds, and
// settle() waits for effects that arrive later. Some tests only ask the port which device name a
// number stands for.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int v : values) result.append(char(v));
    return result;
}

// Processes events until `done` holds or `timeout_ms` passed.
template <typename Pred>
bool settle(Pred done, int timeout_ms = 2000) {
    // QElapsedTimer is used so that a change of the system time cannot stretch or cut the wait.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout_ms) QTest::qWait(10);
    // Asked once more after the loop, so a condition that came true during the last 10 ms step
    // still counts.
    return done();
}
}  // namespace

class TestSerialLink : public QObject {
    Q_OBJECT
private slots:
    void frame_bytes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("p1");
        QTest::addColumn<int>("p2");
        QTest::addColumn<QByteArray>("wire");
        // On the wire a command is five bytes: a zero, 0xAA, the code and the two parameters.
        QTest::newRow("read configuration") << 0x04 << 0 << 0 << bytes({0x00, 0xAA, 0x04, 0x00, 0x00});
        QTest::newRow("identify") << 0x01 << 0 << 0 << bytes({0x00, 0xAA, 0x01, 0x00, 0x00});
        QTest::newRow("diagnostic poll") << 0x02 << 0x05 << 0xFF << bytes({0x00, 0xAA, 0x02, 0x05, 0xFF});
        QTest::newRow("test poll, slider 128")
            << 0x12 << 0x0A << 0x80 << bytes({0x00, 0xAA, 0x12, 0x0A, 0x80});
        QTest::newRow("bootloader") << 0x10 << 0 << 0 << bytes({0x00, 0xAA, 0x10, 0x00, 0x00});
    }
    void frame_bytes() {
        QFETCH(int, code);
        QFETCH(int, p1);
        QFETCH(int, p2);
        QFETCH(QByteArray, wire);
        SimRig rig;
        QVERIFY(rig.start_open());
        // With no reply coming back, the test sees only the sending direction.
        rig.sim.silent = true;
        rig.on_link([&] { return rig.link.command_send(quint8(code), quint8(p1), quint8(p2)); });
        // last_command leaves out the leading zero, so it holds the four bytes from 0xAA on.
        QCOMPARE(rig.link.last_command, wire.mid(1));
        // The bytes reach the other end some time after the send returns. Waiting for at least the
        // expected count lets a surplus byte show up in the exact comparison that follows.
        QVERIFY(settle([&] { return rig.sim.received.size() >= wire.size(); }));
        QCOMPARE(rig.sim.received, wire);
        // The simulated module must also have parsed the bytes as exactly one request, with the
        // leading zero not taken for a part of it.
        QCOMPARE(rig.sim.requests.size(), 1);
        QCOMPARE(int(rig.sim.requests[0].code), code);
        QCOMPARE(int(rig.sim.requests[0].p1), p1);
        QCOMPARE(int(rig.sim.requests[0].p2), p2);
    }

    // The module side receives a data phase raw: every byte value, no lead or start byte added.
    void every_byte_value_to_module_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("ascending") << every_byte_value();
        QByteArray descending = every_byte_value();
        std::reverse(descending.begin(), descending.end());
        QTest::newRow("descending") << descending;
        // Values that a terminal outside raw mode may act on, such as 0x03 (interrupt), 0x11 and
        // 0x13 (flow control) or 0x0D (carriage return). Each must pass unchanged, and as often as
        // it was sent.
        QTest::newRow("control bytes twice")
            << bytes({0x03, 0x04, 0x0A, 0x0D, 0x11, 0x13, 0x1A, 0x7F, 0xFF, 0x00,
                      0x03, 0x04, 0x0A, 0x0D, 0x11, 0x13, 0x1A, 0x7F, 0xFF, 0x00});
    }
    void every_byte_value_to_module() {
        QFETCH(QByteArray, data);
        SimRig rig;
        QVERIFY(rig.start_open());
        QByteArray sunk;
        // Announced before the send, so that the module takes the next bytes as data and does not
        // look for a command in them. The callback hands over what it collected.
        rig.sim.expect_data(int(data.size()), [&](const QByteArray& d) { sunk = d; });
        rig.on_link([&] { return rig.link.data_send(data); });
        // For a data phase last_command is the whole block; there is no leading zero to leave out.
        QCOMPARE(rig.link.last_command, data);
        // No row sends an empty block, so an empty `sunk` can only mean that the data is not in
        // yet.
        QVERIFY(settle([&] { return !sunk.isEmpty(); }));
        QCOMPARE(sunk, data);
        QCOMPARE(rig.sim.received, data);
    }

    void every_byte_value_from_module_data() {
        QTest::addColumn<bool>("paced");
        QTest::newRow("paced at 115200 baud") << true;
        QTest::newRow("all at once") << false;
    }
    void every_byte_value_from_module() {
        QFETCH(bool, paced);
        SimRig rig;
        QVERIFY(rig.start_open());
        rig.sim.paced = paced;
        QByteArray reply = every_byte_value();
        QByteArray twice = reply + reply;
        // The identification request serves as a trigger here: the module answers it with whatever
        // bytes are set. The 512 bytes hold each value twice, and at 115200 baud they take about
        // 44 ms, well inside the 2 s allowed below.
        rig.sim.identify_reply = twice;
        rig.on_link([&] { return rig.link.command_send(0x01, 0, 0); });
        const QByteArray result = rig.on_link([&] { return rig.link.rs232_in(512, 2.0); });
        QCOMPARE(result.size(), 512);
        QCOMPARE(result, twice);
    }

    // The module answers the identification with `reply`; the test waits `wait_before` seconds and
    // then calls rs232_in(menge, max_time).
    void rs232_in_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("wait_before");
        QTest::addColumn<int>("menge");
        QTest::addColumn<double>("max_time");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("min_elapsed_ms");
        // One byte 0x01 and 17 characters make the 18 bytes that the first row asks for.
        const QByteArray ident = QByteArray(1, '\x01') + "Qo-Ta-Kest V1.01a";
        const QByteArray reply256 = every_byte_value();
        QTest::newRow("exact count while arriving") << ident << 0.0 << 18 << 0.5 << ident << 0;
        QTest::newRow("256 paced while waiting") << reply256 << 0.0 << 256 << 2.0 << reply256 << 0;
        // Nothing arrives, so the call must use up its 0.5 s before it gives the time-out text.
        QTest::newRow("silence") << QByteArray() << 0.0 << 18 << 0.5 << kTimeoutReply << 500;
        // Asking for no bytes is met at once: the result is empty, not the time-out text, although
        // the module sends nothing.
        QTest::newRow("zero wanted") << QByteArray() << 0.0 << 0 << 0.5 << QByteArray() << 0;
    }
    void rs232_in() {
        QFETCH(QByteArray, reply);
        QFETCH(double, wait_before);
        QFETCH(int, menge);
        QFETCH(double, max_time);
        QFETCH(QByteArray, expected);
        QFETCH(int, min_elapsed_ms);
        SimRig rig;
        QVERIFY(rig.start_open());
        rig.sim.identify_reply = reply;
        rig.on_link([&] { return rig.link.command_send(0x01, 0, 0); });
        if (wait_before > 0) QTest::qWait(int(wait_before * 1000));
        // Started after the command has gone out, so only the receive wait is measured. The check
        // is a lower bound, because a busy machine may take longer.
        QElapsedTimer clock;
        clock.start();
        const QByteArray result = rig.on_link([&] { return rig.link.rs232_in(qint16(menge), max_time); });
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(result, expected);
        QVERIFY2(elapsed >= min_elapsed_ms, qPrintable(QString::number(elapsed)));
        // A time-out is no reason to close: the port stays open for the next command.
        QVERIFY(rig.port.PortOpen());
    }

    void closed_port_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("never opened") << 0;
        QTest::newRow("opened and closed") << 1;
        QTest::newRow("device missing") << 2;
    }
    // The three ways to have no open port must look alike to a caller: a send is dropped without
    // an error, and a receive waits its full time and then reports a time-out.
    void closed_port() {
        QFETCH(int, how);
        SimRig rig;
        QVERIFY(rig.start());
        if (how == 1) {
            rig.on_link([&] { return rig.port.setPortOpen(true); });
            QVERIFY(rig.port.PortOpen());
            rig.on_link([&] { return rig.port.setPortOpen(false); });
        } else if (how == 2) {
            // The entry is changed after start(), and the open that follows must already use the
            // new path and fail with the matching error.
            ini_write(rig.ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_1"),
                      rig.dir.filePath("no-such-tty"));
            rig.on_link([&] { return rig.port.setPortOpen(true); });
            QCOMPARE(rig.port.open_error(), QSerialPort::DeviceNotFoundError);
        }
        QVERIFY(!rig.port.PortOpen());
        rig.on_link([&] { return rig.link.command_send(0x01, 0, 0); });  // goes nowhere
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(1, 0.3); }), kTimeoutReply);
        // The wait is not cut short on a closed port, so a caller that polls does not spin.
        QVERIFY(clock.elapsed() >= 300);
        QVERIFY(rig.sim.received.isEmpty());
    }

    // The module vanishes while a reply is on its way: the wait ends when it goes (told apart from
    // a silent module by device_gone()), the port is closed, nothing hangs.
    void device_vanishes_data() {
        // From 0 upwards, the number of reply bytes after which the module hangs up by itself; -1
        // stands for a hang-up started by a timer.
        QTest::addColumn<int>("after_bytes");
        QTest::newRow("after 100 of 256 reply bytes") << 100;
        QTest::newRow("before any reply byte") << 0;
        QTest::newRow("from outside, mid-wait") << -1;
    }
    void device_vanishes() {
        QFETCH(int, after_bytes);
        SimRig rig;
        QVERIFY(rig.start_open());
        rig.sim.identify_reply = every_byte_value();
        if (after_bytes >= 0) {
            rig.sim.hang_up_after_bytes = after_bytes;
        } else {
            // The module must stay silent here, or the reply could complete the receive before the
            // timer ends the connection at 100 ms.
            rig.sim.silent = true;
            QTimer::singleShot(100, &rig.sim, [&] { rig.sim.hang_up(); });
        }
        rig.on_link([&] { return rig.link.command_send(0x01, 0, 0); });
        // With 100 of 256 bytes received the result is still the time-out text; the part that came
        // in is not returned.
        QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(256, 1.0); }), kTimeoutReply);
        QVERIFY(!rig.sim.running());
        // The returned text is the same as for a silent module, so this flag is the only way for
        // the caller to tell the two apart.
        QVERIFY(rig.on_link([&] { return rig.link.device_gone(); }));
        // open_for_others() is asked directly from the test, not through on_link(), and may follow
        // the loss with a short delay, hence the wait.
        QVERIFY(settle([&] { return !rig.port.open_for_others(); }));
        // The link goes on working on the closed port.
        rig.on_link([&] { return rig.link.command_send(0x01, 0, 0); });
        QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(1, 0.2); }), kTimeoutReply);
        // Closing after the device has gone must work like any other close, since the caller may
        // not know that the port is already shut.
        rig.on_link([&] { return rig.link.rs232_port_close(); });
        QVERIFY(!rig.port.PortOpen());
    }

    void discard_input() {
        SimRig rig;
        QVERIFY(rig.start_open());
        rig.on_link([&] { return rig.link.command_send(0x01, 0, 0); });
        // Discarding takes only what has already come in, so the test first waits for all 18 bytes
        // of the identification.
        QVERIFY(settle([&] { return rig.on_link([&] { return rig.port.InBufferCount(); }) >= 18; }));
        rig.on_link([&] { return rig.link.discard_input(); });
        // The discarded bytes are not lost without trace: they are kept as the last reply.
        QCOMPARE(rig.link.last_reply, QByteArray(1, '\x01') + "Qo-Ta-Kest V1.01a");
        // With nothing left to drop, last_reply becomes empty instead of keeping the earlier
        // bytes.
        rig.on_link([&] { return rig.link.discard_input(); });
        QCOMPARE(rig.link.last_reply, QByteArray());
    }

    void rs232_port_close_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("open port") << true;
        QTest::newRow("closed port") << false;
    }
    void rs232_port_close() {
        QFETCH(bool, open);
        SimRig rig;
        QVERIFY(open ? rig.start_open() : rig.start());
        QElapsedTimer clock;
        clock.start();
        rig.on_link([&] { return rig.link.rs232_port_close(); });
        // The close takes at least 100 ms in both rows, so the pause does not depend on the port
        // having been open.
        QVERIFY(clock.elapsed() >= 100);
        QVERIFY(!rig.port.open_for_others());
        QVERIFY(!rig.on_link([&] { return rig.port.PortOpen(); }));
    }

    // Closing drops what was received and not read: the next connection starts clean.
    void close_discards_received_bytes() {
        SimRig rig;
        QVERIFY(rig.start_open());
        rig.on_link([&] { return rig.link.command_send(0x01, 0, 0); });
        // At least one byte has to be waiting unread, otherwise the close would have nothing to
        // drop and the test would prove nothing.
        QVERIFY(settle([&] { return rig.on_link([&] { return rig.port.InBufferCount(); }) > 0; }));
        rig.on_link([&] { return rig.link.rs232_port_close(); });
        rig.on_link([&] { return rig.port.setPortOpen(true); });
        QVERIFY(rig.port.PortOpen());
        // Gives bytes left over from the first connection time to turn up before the buffer is
        // counted.
        QTest::qWait(100);
        QCOMPARE(rig.on_link([&] { return rig.port.InBufferCount(); }), 0);
        QCOMPARE(rig.on_link([&] { return rig.port.Input(); }), QByteArray());
    }

    void port_number_names_device_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("device");
        // An entry in the settings file goes before the built-in name, which for port 5 would be
        // another device.
        QTest::newRow("configured") << 5 << "/tmp/some-pty"
                                    << "/tmp/some-pty";
#ifndef Q_OS_WIN
        // The default rows sit at the edges of the number ranges. Ports 1 to 8 map to ttyUSB0 to
        // ttyUSB7, and a new family starts at 9, 17 and 25, each with index 0; port 32 is the last
        // one, ttyS7.
        QTest::newRow("1 default") << 1 << ""
                                   << "/dev/ttyUSB0";
        QTest::newRow("8 default") << 8 << ""
                                   << "/dev/ttyUSB7";
        QTest::newRow("9 default") << 9 << ""
                                   << "/dev/ttyACM0";
        QTest::newRow("17 default") << 17 << ""
                                    << "/dev/rfcomm0";
        QTest::newRow("25 default") << 25 << ""
                                    << "/dev/ttyS0";
        QTest::newRow("32 default") << 32 << ""
                                    << "/dev/ttyS7";
#endif
        // Numbers outside 1 to 32 have no device. Port 33 gets an empty name even though the
        // settings file holds an entry for it.
        QTest::newRow("0 none") << 0 << ""
                                << "";
        QTest::newRow("33 none") << 33 << "/tmp/x"
                                 << "";
    }
    void port_number_names_device() {
        QFETCH(int, n);
        QFETCH(QString, configured);
        QFETCH(QString, device);
        QTemporaryDir dir;
        const QString ini = dir.filePath("quillon.ini");
        // Section and key are in lower case here and in upper case in other tests; the lookup has
        // to find both.
        if (!configured.isEmpty()) ini_write(ini, "rs232", QStringLiteral("device_%1").arg(n), configured);
        QtSerialPort port;
        port.set_settings_file(ini);
        // Only the name is worked out. The port is not opened, so the devices need not exist.
        QCOMPARE(port.device_for_port(n), device);
    }

    // With an overlay in use, DEVICE_n comes from the first settings file that holds it: the user's
    // overlay, then the program's (or installed) quillon.ini, then the default.
    void device_read_through_settings_chain_data() {
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QString>("shipped");
        QTest::addColumn<QString>("device");
        QTest::newRow("overlay wins") << "/dev/overlay"
                                      << "/dev/shipped"
                                      << "/dev/overlay";
        QTest::newRow("shipped file") << ""
                                      << "/dev/shipped"
                                      << "/dev/shipped";
#ifndef Q_OS_WIN
        QTest::newRow("default") << ""
                                 << ""
                                 << "/dev/ttyUSB1";
#endif
    }
    void device_read_through_settings_chain() {
        QFETCH(QString, overlay);
        QFETCH(QString, shipped);
        QFETCH(QString, device);
        QTemporaryDir dir;
        const QString overlay_ini = dir.filePath("overlay.ini");
        const QString shipped_ini = dir.filePath("quillon.ini");
        // The overlay always exists and holds another key, so the rows without an overlay device
        // test a missing key in a file that is there, not a missing file.
        ini_write(overlay_ini, "CONFIG", "PORT", "2");
        if (!overlay.isEmpty()) ini_write(overlay_ini, "RS232", "DEVICE_2", overlay);
        if (!shipped.isEmpty()) ini_write(shipped_ini, "RS232", "DEVICE_2", shipped);
        QtSerialPort port;
        port.set_settings_file(overlay_ini);
        // The order of the list is the order of precedence: the first file with the key decides.
        port.set_settings_read_files({overlay_ini, shipped_ini});
        QCOMPARE(port.device_for_port(2), device);
    }

    // The port number cannot change while the port is open.
    void comm_port_fixed_while_open() {
        SimRig rig;
        QVERIFY(rig.start_open(3));
        // Setting the number on an open port is ignored without an error, so the old value 3 is
        // read back. After the close the same call takes effect.
        QCOMPARE(rig.on_link([&] {
            rig.port.setCommPort(4);
            return rig.port.CommPort();
        }),
                 3);
        rig.on_link([&] { return rig.port.setPortOpen(false); });
        QCOMPARE(rig.on_link([&] {
            rig.port.setCommPort(4);
            return rig.port.CommPort();
        }),
                 4);
    }

    // A second opener of the same device is refused; the first keeps working.
    void second_open_refused() {
        SimRig rig;
        QVERIFY(rig.start_open());
        QtSerialPort other;
        // The same settings file and port number lead the second port to the device the first one
        // holds.
        other.set_settings_file(rig.ini);
        other.setCommPort(1);
        other.setPortOpen(true);
        QVERIFY(!other.PortOpen());
        QVERIFY(other.open_error() != QSerialPort::NoError);
        // The refused attempt must not have disturbed the first connection: a full exchange still
        // works. The comparison skips the leading 0x01 byte.
        rig.on_link([&] { return rig.link.command_send(0x01, 0, 0); });
        QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(18, 1.0); }).mid(1),
                 QByteArray("Qo-Ta-Kest V1.01a"));
    }

    // A cancel (the window closing) ends a receive wait on the real port soon, with the timeout
    // text, so the program never hangs on its way out; later waits work normally again.
    void cancel_ends_the_wait() {
        SimRig rig;
        QVERIFY(rig.start_open());
        rig.sim.silent = true;
        // Atomic because the flag is set on the test's side while the link thread reads it during
        // the wait.
        std::atomic_bool cancel{false};
        rig.port.set_cancel_flag(&cancel);
        QTimer::singleShot(50, &rig.sim, [&] { cancel = true; });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(18, 30.0); }), kTimeoutReply);
        // Far below the 30 s asked for, so it tells a cancelled wait from one that ran out, yet
        // wide enough for a slow machine.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(rig.link.cancelled());
        // The port looks at the flag itself, so clearing it is enough to make the next wait run
        // its full 0.2 s.
        cancel = false;
        clock.restart();
        QCOMPARE(rig.on_link([&] { return rig.link.rs232_in(18, 0.2); }), kTimeoutReply);
        QVERIFY(clock.elapsed() >= 200);
        // The port holds a pointer to a local variable. `cancel` is declared after `rig` and so is
        // destroyed first; without this line the port would keep a dangling pointer while the rig
        // shuts down.
        rig.port.set_cancel_flag(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSerialLink)
#include "test_serial_link.moc"
