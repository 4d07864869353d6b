#pragma once

#include <QtGlobal>
#include <array>
#include <atomic>
#include <functional>

#include "diagnostics/diagnostics_poller.h"
#include "diagnostics/values/diagnostic_values.h"

// The production test's evaluation, without a window: each test row collects the conditions it has
// seen since the test began; a row whose conditions were all seen is "OK"; when all ten rows are,
// the module passed. It watches the values the diagnostics display shows (a DisplayState). The
// window's test panel and the command line's `test` both run it after each poll (QtCore only).
class TestEvaluation {
public:
    static constexpr int kRows = 10;
    static constexpr qint16 kMotorTestTicks = 96;
    // The flag word that makes each row "OK".
    static constexpr std::array<quint16, kRows> kComplete = {7, 7, 7, 7, 7, 3, 1, 3, 3, 3};

    using Flags = std::array<quint16, kRows>;

    Flags test_flags{};
    std::atomic<qint16> motor_test_countdown{0};

    // Adds the conditions the shown values satisfy; true when every row is "OK" now.
    bool evaluate(const DisplayState& display);
    // Advances the motor and servo sequence by one tick; `set_slider` gets the test slider's value
    // when the tick sets one (the rest value once the module passed).
    void advance_sequence(bool passed, const std::function<void(int)>& set_slider);

    // Forget every condition seen (a new test).
    void clear_flags() { test_flags.fill(0); }
    // (Re)starts the motor and servo sequence.
    void motor_test_start() { motor_test_countdown = kMotorTestTicks; }

    // Adds the conditions that the shown values satisfy to the flag words.
    static void add_conditions(Flags& flags, const DiagnosticValues& shown);
    // Whether each row is "OK".
    static std::array<bool, kRows> row_verdicts(const Flags& flags);
    // All ten rows "OK": the module passed.
    static bool passed(const Flags& flags);
    // The test slider's value for a countdown value, or -1 to leave the slider alone.
    static int sequence_slider_value(qint16 countdown);
};

// A run's judge without a window (the command line): each poll is evaluated, and the motor and
// servo sequence sets the slider value of the next request (link thread).
class EvaluationJudge : public PollJudge {
public:
    EvaluationJudge(TestEvaluation& evaluation, PollControls& controls)
        : m_evaluation(evaluation), m_controls(controls) {}
    bool judge(const DisplayState& display) override;

    quint64 ticks = 0;    // evaluations so far
    bool passed = false;  // the last evaluation's verdict

private:
    TestEvaluation& m_evaluation;
    PollControls& m_controls;
};
