#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>

#include "diagnostics/values/diagnostic_frame.h"
#include "testprog/test_panel.h"
#include "testprog/test_program.h"
#include "tests/diagnostics/diagnostics_rig.h"

namespace F = DiagnosticFrame;

namespace {
// Servos at 1.200 ms, speed 50, motor current 0, output current 0.37 A, all inputs off: satisfies
// only "motor current 0" (row 5, bit 1) and "input off" (rows 7 to 9, bit 1).
QByteArray base_frame() {
    QByteArray frame(F::kBytes, '\0');
    frame[0] = char(F::kTestPollCode);
    for (int i = 0; i < 4; ++i) frame[F::kServo + i] = char(120);
    frame[F::kSpeed] = char(50);
    frame[F::kOutputCurrent] = char(5);
    return frame;
}

QColor text_colour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}
}  // namespace

// The test program on a diagnostics page without the window.
struct TestRig : DiagnosticsRig {
    TestPanel panel{&fra_diagnose};
    TestProgram program{panel, run};

    TestRig() { run.set_judge(&program); }
    // Shows a frame as a poll would, then evaluates it; the verdicts are shown.
    void evaluate(const QByteArray& frame) {
        run.diagnose_display(frame);
        program.test_program_tick(run.display());
        QCoreApplication::sendPostedEvents();
    }
};

// A whole frame from the fields the verdicts look at.
QByteArray frame_of(std::array<int, 4> servos, int speed, int motor_current, int output_current, int inputs) {
    QByteArray frame = base_frame();
    for (int i = 0; i < 4; ++i) frame[F::kServo + i] = char(servos[size_t(i)]);
    frame[F::kSpeed] = char(quint8(qint8(speed)));
    frame[F::kMotorCurrent] = char(motor_current);
    frame[F::kOutputCurrent] = char(output_current);
    frame[F::kInputs] = char(inputs);
    return frame;
}

class TestTestProgram : public QObject {
    Q_OBJECT
private slots:
    // The verdict table on the display state: frames merged one after the other as the display
    // shows them (short ones keep the fields they did not reach), each evaluated as a tick does.
    void verdict_table_data() {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QList<int>>("flags");
        QTest::addColumn<bool>("passed");
        QTest::newRow("nothing shown yet reads as zero")
            << QList<QByteArray>{QByteArray(1, char(F::kTestPollCode))}
            << QList<int>{4, 4, 4, 4, 2, 1, 1, 1, 1, 1} << false;
        QTest::newRow("one frame") << QList<QByteArray>{base_frame()}
                                   << QList<int>{0, 0, 0, 0, 0, 1, 0, 1, 1, 1} << false;
        QTest::newRow("edges satisfy nothing")
            << QList<QByteArray>{frame_of({146, 154, 190, 110}, 99, 1, 1, 0),
                                 frame_of({146, 154, 190, 110}, -99, 1, 1, 0)}
            << QList<int>{0, 0, 0, 0, 0, 2, 0, 1, 1, 1} << false;
        // A short reply after a failed poll: speed and currents keep their shown values, so they do
        // not count as 0.
        QTest::newRow("short frame keeps earlier fields")
            << QList<QByteArray>{frame_of({120, 120, 120, 120}, 100, 8, 5, 0), base_frame().left(7)}
            << QList<int>{0, 0, 0, 0, 1, 2, 0, 1, 1, 1} << false;
        QTest::newRow("short frame reaches the servo it holds")
            << QList<QByteArray>{frame_of({120, 120, 120, 120}, 0, 0, 0, 0), QByteArray(7, char(150))}
            << QList<int>{1, 0, 0, 0, 2, 1, 1, 1, 1, 1} << false;
        const QByteArray neutral = frame_of({150, 147, 153, 150}, 100, 0, 0, 0);
        const QByteArray high = frame_of({191, 200, 255, 191}, 0, 1, 200, 7);
        const QByteArray low = frame_of({109, 100, 0, 95}, -100, 255, 255, 7);
        QTest::newRow("every condition seen")
            << QList<QByteArray>{neutral, high, low} << QList<int>{7, 7, 7, 7, 7, 3, 1, 3, 3, 3} << true;
        QByteArray inputs_never_off = neutral;
        inputs_never_off[F::kInputs] = char(F::kInputMotorUp | F::kInputIr);
        QTest::newRow("Motor hoch and IR only ever on") << QList<QByteArray>{inputs_never_off, high, low}
                                                        << QList<int>{7, 7, 7, 7, 7, 3, 1, 2, 3, 2} << false;
    }
    void verdict_table() {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QList<int>, flags);
        QFETCH(bool, passed);
        DisplayState state;
        TestProgram::Flags words{};
        for (const QByteArray& frame : frames) {
            state.merge(decode(frame));
            TestProgram::add_conditions(words, state.values());
        }
        QCOMPARE(QList<int>(words.begin(), words.end()), flags);
        QCOMPARE(TestProgram::passed(words), passed);
        const std::array<bool, TestProgram::kRows> rows = TestProgram::row_verdicts(words);
        for (int row = 0; row < TestProgram::kRows; ++row)
            QCOMPARE(rows[size_t(row)], flags[row] == TestProgram::kComplete[size_t(row)]);
    }

    // Which conditions a displayed value satisfies, at the edges of each row's ranges, through the
    // tick. The page shows German decimal commas; the verdicts do not depend on them.
    void conditions_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("word");
        QTest::newRow("servo 1.460 ms is not neutral") << F::kServo << 146 << 0 << 0;
        QTest::newRow("servo 1.470 ms is neutral") << F::kServo << 147 << 0 << 1;
        QTest::newRow("servo 1.530 ms is neutral") << F::kServo + 1 << 153 << 1 << 1;
        QTest::newRow("servo 1.540 ms is not neutral") << F::kServo + 1 << 154 << 1 << 0;
        QTest::newRow("servo 1.900 ms is not high") << F::kServo + 2 << 190 << 2 << 0;
        QTest::newRow("servo 1.910 ms is high") << F::kServo + 2 << 191 << 2 << 2;
        QTest::newRow("servo 1.100 ms is not low") << F::kServo + 3 << 110 << 3 << 0;
        QTest::newRow("servo 1.090 ms is low") << F::kServo + 3 << 109 << 3 << 4;
        QTest::newRow("speed 99") << F::kSpeed << 99 << 4 << 0;
        QTest::newRow("speed 100") << F::kSpeed << 100 << 4 << 1;
        QTest::newRow("speed 0") << F::kSpeed << 0 << 4 << 2;
        QTest::newRow("speed -99") << F::kSpeed << 157 << 4 << 0;
        QTest::newRow("speed -100") << F::kSpeed << 156 << 4 << 4;
        QTest::newRow("motor current 0.13 A") << F::kMotorCurrent << 1 << 5 << 2;
        QTest::newRow("motor current 0.00 A") << F::kMotorCurrent << 0 << 5 << 1;
        QTest::newRow("output current 0.00 A") << F::kOutputCurrent << 0 << 6 << 1;
        QTest::newRow("output current 0.07 A") << F::kOutputCurrent << 1 << 6 << 0;
        QTest::newRow("Motor hoch on") << F::kInputs << 0x01 << 7 << 2;
        QTest::newRow("Motor runter on") << F::kInputs << 0x02 << 8 << 2;
        QTest::newRow("IR on") << F::kInputs << 0x04 << 9 << 2;
        QTest::newRow("Motor hoch off") << F::kInputs << 0x06 << 7 << 1;
    }
    void conditions() {
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(int, row);
        QFETCH(int, word);
        TestRig rig;
        rig.page.locale = QLocale(QLocale::German);
        QByteArray frame = base_frame();
        frame[offset] = char(value);
        rig.evaluate(frame);
        QCOMPARE(int(rig.program.test_flags[row]), word);
    }

    // Verdicts: a row is "OK" (dark green) once all its conditions were seen, and stays so; the
    // overall verdict needs all ten rows.
    void verdicts() {
        TestRig rig;
        rig.panel.lab_p[0]->setText(QStringLiteral("OK"));  // left from an earlier run
        rig.evaluate(base_frame());
        QCOMPARE(rig.panel.lab_p[0]->text(), QStringLiteral("NIO"));
        QCOMPARE(text_colour(rig.panel.lab_p[0]), QColor(255, 0, 0));
        QCOMPARE(rig.panel.lab_p[6]->text(), QStringLiteral("NIO"));

        QByteArray frame = base_frame();
        frame[F::kOutputCurrent] = 0;
        rig.evaluate(frame);
        QCOMPARE(rig.panel.lab_p[6]->text(), QStringLiteral("OK"));
        QCOMPARE(text_colour(rig.panel.lab_p[6]), QColor(0, 128, 0));
        frame[F::kOutputCurrent] = char(255);  // however high the current is later
        rig.evaluate(frame);
        QCOMPARE(rig.panel.lab_p[6]->text(), QStringLiteral("OK"));

        // An input seen only off keeps its row at NIO.
        QCOMPARE(rig.program.test_flags[7], quint16(1));
        QCOMPARE(rig.panel.lab_p[7]->text(), QStringLiteral("NIO"));
        QCOMPARE(rig.panel.lab_gesamt->text(), QStringLiteral("NIO"));
        QCOMPARE(text_colour(rig.panel.lab_gesamt), QColor(255, 0, 0));
    }

    void motor_sequence_values_data() {
        QTest::addColumn<int>("countdown");
        QTest::addColumn<int>("slider");
        for (const auto& [countdown, slider] : std::initializer_list<std::pair<int, int>>{{95, 0},
                                                                                          {75, 100},
                                                                                          {70, 200},
                                                                                          {50, 100},
                                                                                          {45, 0},
                                                                                          {25, 100},
                                                                                          {20, 200},
                                                                                          {1, 100},
                                                                                          {96, -1},
                                                                                          {94, -1},
                                                                                          {0, -1}})
            QTest::addRow("%d", countdown) << countdown << slider;
    }
    void motor_sequence_values() {
        QFETCH(int, countdown);
        QFETCH(int, slider);
        QCOMPARE(TestProgram::sequence_slider_value(qint16(countdown)), slider);
    }

    // A whole production test on the virtual clock: the motor and servo sequence drives the
    // slider value of the requests, every row turns OK, the module gets the rest value at once, and
    // diagnostics end two seconds later.
    void full_test_passes() {
        TestRig rig;
        // The module follows the request as a real one does: servos and motor from the slider, no
        // outputs lit, the inputs pressed in turn only after the sequence (so the whole sequence shows).
        rig.module.on_poll = [](DiagnosticsModule& m, const SimRequest& request, int n) {
            const int slider = qMin<int>(request.p2, 200);
            for (int i = 0; i < 4; ++i) m.frame[F::kServo + i] = char(100 + slider / 2);
            const int speed = slider - 100;
            m.frame[F::kSpeed] = char(quint8(qint8(speed)));
            m.frame[F::kMotorCurrent] = char(std::abs(speed) / 8);
            m.frame[F::kOutputCurrent] = 0;
            m.frame[F::kInputs] = char(n <= 110 ? 0 : (n / 12) % 8);
        };

        rig.program.clear_flags();
        rig.test_mode = true;
        rig.panel.cmd_test_motor->click();
        QCOMPARE(rig.program.motor_test_countdown.load(), qint16(96));
        rig.run.diagnose_start_stop();
        QCOMPARE(rig.fra_diagnose.width(), 921);
        QVERIFY(rig.page.chk_test->isChecked());
        QVERIFY(rig.wait_idle());

        QCOMPARE(rig.panel.lab_gesamt->text(), QStringLiteral("OK"));
        QCOMPARE(text_colour(rig.panel.lab_gesamt), QColor(0, 128, 0));
        for (QLabel* label : rig.panel.lab_p) QCOMPARE(label->text(), QStringLiteral("OK"));
        QVERIFY(!rig.run.running());
        QVERIFY(!rig.test_mode);
        QVERIFY(!rig.link.port_open());
        QVERIFY(!rig.locked);
        QCOMPARE(rig.panel.sli_test->value(), 100);
        QVERIFY(rig.dialogs.messages.isEmpty());

        const QList<SimRequest> requests = rig.polls();
        QVERIFY(requests.size() > 100);
        // The sequence: counted from the first tick, 0 for 20 ticks, 100 for 5, 200 for 20, 100
        // for 5, 0 for 20, 100 for 5, 200 for 19, then 100.
        QList<int> expected{100};
        for (const auto& [value, ticks] : std::initializer_list<std::pair<int, int>>{
                 {0, 20}, {100, 5}, {200, 20}, {100, 5}, {0, 20}, {100, 5}, {200, 19}, {100, 4}})
            for (int i = 0; i < ticks; ++i) expected << value;
        for (int k = 0; k < expected.size(); ++k) {
            QCOMPARE(requests[k].code, quint8(F::kTestPollCode));
            QCOMPARE(int(requests[k].p2), expected[k]);
        }
        // The closing poll carries the rest value and goes out as soon as the passing reply is in,
        // not at the next slot; then nothing is sent, and diagnostics end 2 s later.
        QCOMPARE(int(requests.last().p2), 100);
        const QList<qint64>& t = rig.module.poll_times;
        QCOMPARE(t.last() - t[t.size() - 2], DiagnosticsRig::kFrameNs);
        QCOMPARE(rig.port->writes.last().at_ns, t.last());
        const qint64 after_closing_reply = rig.port->now() - (t.last() + DiagnosticsRig::kFrameNs);
        QVERIFY2(after_closing_reply >= SerialLink::ns(2.0) && after_closing_reply <= SerialLink::ns(2.5),
                 qPrintable(QString::number(after_closing_reply)));
    }

    // A stop during the closing wait stands: the end of the wait does not start diagnostics again.
    void stop_during_closing_wait() {
        TestRig rig;
        rig.program.test_flags = TestProgram::kComplete;  // every row already seen: the first tick passes
        rig.test_mode = true;
        // The second request is the closing poll; the stop comes during the wait after it.
        bool stopped_in_wait = false;
        rig.act_after_poll(2, 500, [&] {
            stopped_in_wait = rig.run.running() && rig.panel.lab_gesamt->text() == QStringLiteral("OK");
            rig.page.cmd_start_diagnose->click();
        });
        rig.run.diagnose_start_stop();
        QVERIFY(rig.wait_idle());
        QVERIFY(stopped_in_wait);
        QVERIFY(!rig.run.running());
        QVERIFY(!rig.link.port_open());
        QVERIFY(!rig.locked);
        QCOMPARE(rig.module.polls.load(), 2);
        // The stop cut the 2 s wait short.
        QVERIFY(rig.port->now() - rig.module.poll_times.last() < SerialLink::ns(2.0));
    }

    // Pressing M again during a sequence starts it again from the beginning.
    void motor_test_restarts() {
        TestRig rig;
        rig.program.motor_test_start();
        for (int i = 0; i < 30; ++i) rig.evaluate(base_frame());
        QCOMPARE(rig.program.motor_test_countdown.load(), qint16(66));
        QCOMPARE(rig.panel.sli_test->value(), 200);
        rig.program.motor_test_start();
        rig.evaluate(base_frame());
        QCOMPARE(rig.program.motor_test_countdown.load(), qint16(95));
        QCOMPARE(rig.panel.sli_test->value(), 0);
    }

    // Releasing the mouse button on the test slider puts it back to 100.
    void slider_jumps_back() {
        TestRig rig;
        rig.fra_diagnose.resize(921, 449);
        rig.fra_diagnose.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.fra_diagnose));
        QSlider* slider = rig.panel.sli_test;
        slider->setValue(30);
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(5, slider->height() / 2));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(5, slider->height() / 2));
        QCOMPARE(slider->value(), 100);
    }
};

QTEST_MAIN(TestTestProgram)
#include "test_test_program.moc"
