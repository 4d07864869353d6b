#include "testprog/test_evaluation.h"

#include <algorithm>

#include "diagnostics/diagnostics_poller.h"

// The shown values are exact: a servo shows value / 100 ms with three decimals, so 1.46 < w < 1.54
// is 146 < value < 154; the currents are compared as the hundredths of an ampere they show.
void TestEvaluation::add_conditions(Flags& flags, const DiagnosticValues& v) {
    for (size_t i = 0; i < DiagnosticValues::kServos; ++i) {
        const int w = v.servo[i];  // hundredths of a millisecond
        if (w > 146 && w < 154) flags[i] |= 1;
        if (w > 190) flags[i] |= 2;
        if (w < 110) flags[i] |= 4;
    }
    if (v.speed == 100) flags[4] |= 1;
    if (v.speed == 0) flags[4] |= 2;
    if (v.speed == -100) flags[4] |= 4;
    if (v.motor_current_centiamps() == 0) flags[5] |= 1;
    if (v.motor_current_centiamps() > 1) flags[5] |= 2;
    if (v.output_current_centiamps() < 1) flags[6] |= 1;
    for (int i = 0; i < DiagnosticValues::kInputs; ++i) flags[size_t(7 + i)] |= v.input(i) ? 2 : 1;
}

std::array<bool, TestEvaluation::kRows> TestEvaluation::row_verdicts(const Flags& flags) {
    std::array<bool, kRows> ok{};
    for (size_t row = 0; row < kRows; ++row) ok[row] = flags[row] == kComplete[row];
    return ok;
}

bool TestEvaluation::passed(const Flags& flags) {
    const std::array<bool, kRows> ok = row_verdicts(flags);
    return std::all_of(ok.begin(), ok.end(), [](bool row) { return row; });
}

int TestEvaluation::sequence_slider_value(qint16 countdown) {
    switch (countdown) {
        case 95:
            return 0;
        case 75:
            return 100;
        case 70:
            return 200;
        case 50:
            return 100;
        case 45:
            return 0;
        case 25:
            return 100;
        case 20:
            return 200;
        case 1:
            return 100;
        default:
            return -1;
    }
}

bool TestEvaluation::evaluate(const DisplayState& display) {
    add_conditions(test_flags, display.values());
    return passed(test_flags);
}

void TestEvaluation::advance_sequence(bool pass, const std::function<void(int)>& set_slider) {
    // Passed: the next request carries the rest value, whatever the sequence would set.
    if (pass) set_slider(PollControls::kTestSliderRest);
    // One step from a positive count down: the motor test button may restart the count meanwhile.
    qint16 previous = motor_test_countdown.load();
    while (previous > 0 && !motor_test_countdown.compare_exchange_weak(previous, qint16(previous - 1))) {
    }
    if (previous > 0) {
        const qint16 countdown = qint16(previous - 1);
        const int value = sequence_slider_value(countdown);
        if (value >= 0 && !pass) set_slider(value);
    }
}

bool EvaluationJudge::judge(const DisplayState& display) {
    ++ticks;
    passed = m_evaluation.evaluate(display);
    m_evaluation.advance_sequence(passed,
                                  [this](int value) { m_controls.test_slider = qBound(0, value, 200); });
    return passed;
}
