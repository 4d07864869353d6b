#pragma once

#include <QtGlobal>
#include <array>
#include <atomic>

#include "diagnostics/values/diagnostic_values.h"

class DiagnosticsRun;
class DisplayState;
class TestPanel;

// The production test: each test row collects the conditions it has seen since F12; a row whose
// conditions were all seen is "OK"; when all ten rows are, the module passed. It watches the values
// the diagnostics display shows (a DisplayState), never the widgets. The evaluation runs on the
// link thread right after each poll; the verdicts reach the window's panel as queued calls.
class TestProgram {
public:
    static constexpr int kRows = 10;
    static constexpr qint16 kMotorTestTicks = 96;
    // The flag word that makes each row "OK".
    static constexpr std::array<quint16, kRows> kComplete = {7, 7, 7, 7, 7, 3, 1, 3, 3, 3};

    using Flags = std::array<quint16, kRows>;

    TestProgram(TestPanel& panel, DiagnosticsRun& run);

    // Link thread while diagnostics run; F12 clears them before the start.
    Flags test_flags{};
    std::atomic<qint16> motor_test_countdown{0};

    // One evaluation after a poll, on what the display shows; true when every row is "OK" (the
    // caller then sends the rest value at once and ends diagnostics 2 s later).
    bool test_program_tick(const DisplayState& display);
    // F12's part: forget every condition seen.
    void clear_flags() { test_flags.fill(0); }
    // M or the motor test button: (re)starts the motor and servo sequence.
    void motor_test_start() { motor_test_countdown = kMotorTestTicks; }

    // Adds the conditions that the shown values satisfy to the flag words.
    static void add_conditions(Flags& flags, const DiagnosticValues& shown);
    // Whether each row is "OK".
    static std::array<bool, kRows> row_verdicts(const Flags& flags);
    // All ten rows "OK": the module passed.
    static bool passed(const Flags& flags);
    // The test slider's value for a countdown value, or -1 to leave the slider alone.
    static int sequence_slider_value(qint16 countdown);

private:
    TestPanel& m_panel;
    DiagnosticsRun& m_run;
};
