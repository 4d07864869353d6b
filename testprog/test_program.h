#pragma once

#include <QColor>
#include <array>

class DiagnosticsPage;
class DiagnosticsRun;
class TestPanel;

// What the diagnostics page shows, read back as the test program sees it.
struct TestReadings {
    std::array<double, 4> servo_ms{};  // from the servo bars' tags
    double speed = 0.0;
    double motor_current = 0.0;
    double output_current = 0.0;
    std::array<QColor, 3> inputs;  // Motor hoch, Motor runter, IR / Sensor
};

// The production test: each test row collects the conditions it has seen since F12; a row whose
// conditions were all seen is "OK"; when all ten rows are, the module passed.
class TestProgram {
public:
    static constexpr int kRows = 10;
    static constexpr qint16 kMotorTestTicks = 96;
    // The flag word that makes each row "OK".
    static constexpr std::array<quint16, kRows> kComplete = {7, 7, 7, 7, 7, 3, 1, 3, 3, 3};

    TestProgram(DiagnosticsPage& page, TestPanel& panel, DiagnosticsRun& run);

    std::array<quint16, kRows> test_flags{};
    qint16 motor_test_countdown = 0;

    // One evaluation inside the diagnostics tick.
    void test_program_tick();
    // F12's part: forget every condition seen.
    void clear_flags() { test_flags.fill(0); }
    // M or the motor test button: (re)starts the motor and servo sequence.
    void motor_test_start() { motor_test_countdown = kMotorTestTicks; }

    // Reads the values the display has put on the page.
    TestReadings read_display() const;
    // Adds the conditions that `readings` satisfy to the flag words.
    static void add_conditions(std::array<quint16, kRows>& flags, const TestReadings& readings);
    // The test slider's value for a countdown value, or -1 to leave the slider alone.
    static int sequence_slider_value(qint16 countdown);

private:
    DiagnosticsPage& m_page;
    TestPanel& m_panel;
    DiagnosticsRun& m_run;
};
