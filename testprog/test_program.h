#pragma once

#include <QByteArray>
#include <QColor>
#include <array>
#include <atomic>

class DiagnosticsRun;
class ModuleLink;
class TestPanel;

// The values a test row looks at, as the diagnostics display shows them.
struct TestReadings {
    std::array<double, 4> servo_ms{};  // pulse widths
    double speed = 0.0;
    double motor_current = 0.0;   // as shown, rounded to 0.01 A
    double output_current = 0.0;  // as shown, rounded to 0.01 A
    std::array<QColor, 3> inputs;  // Motor hoch, Motor runter, IR / Sensor: the indicator colours
};

// The production test: each test row collects the conditions it has seen since F12; a row whose
// conditions were all seen is "OK"; when all ten rows are, the module passed. The evaluation runs
// on the link thread right after each poll, on the newest good frame; the verdicts and the slider
// go to the window's panel as queued calls.
class TestProgram {
public:
    static constexpr int kRows = 10;
    static constexpr qint16 kMotorTestTicks = 96;
    // The flag word that makes each row "OK".
    static constexpr std::array<quint16, kRows> kComplete = {7, 7, 7, 7, 7, 3, 1, 3, 3, 3};

    TestProgram(TestPanel& panel, DiagnosticsRun& run, ModuleLink& link);

    // Link thread while diagnostics run; F12 clears them before the start.
    std::array<quint16, kRows> test_flags{};
    std::atomic<qint16> motor_test_countdown{0};

    // One evaluation after a poll; true when every row is "OK" (the caller then sends the rest
    // value at once and ends diagnostics 2 s later).
    bool test_program_tick(const QByteArray& newest_good_frame);
    // F12's part: forget every condition seen.
    void clear_flags() { test_flags.fill(0); }
    // M or the motor test button: (re)starts the motor and servo sequence.
    void motor_test_start() { motor_test_countdown = kMotorTestTicks; }

    // What the display shows for a frame (empty frame: nothing shown yet).
    static TestReadings readings_from_frame(const QByteArray& frame);
    // Adds the conditions that `readings` satisfy to the flag words.
    static void add_conditions(std::array<quint16, kRows>& flags, const TestReadings& readings);
    // The test slider's value for a countdown value, or -1 to leave the slider alone.
    static int sequence_slider_value(qint16 countdown);

private:
    void set_slider(int value);

    TestPanel& m_panel;
    DiagnosticsRun& m_run;
    ModuleLink& m_link;
};
