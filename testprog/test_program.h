#pragma once

#include "diagnostics/diagnostics_poller.h"
#include "testprog/test_evaluation.h"

class DiagnosticsRun;
class TestPanel;

// The production test in the window: the evaluation after each poll runs on the link thread, the
// verdicts reach the window's panel as queued calls; the motor test button arms the sequence and
// the test slider mirrors the value the requests carry.
class TestProgram : public TestEvaluation, public PollJudge {
public:
    TestProgram(TestPanel& panel, DiagnosticsRun& run);

    // The run's judge: one test_program_tick.
    bool judge(const DisplayState& display) override { return test_program_tick(display); }

    // One evaluation after a poll, on what the display shows; true when every row is "OK" (the
    // caller then sends the rest value at once and ends diagnostics 2 s later).
    bool test_program_tick(const DisplayState& display);

    // The flag words of the verdicts the panel shows, and how many evaluations it has shown (the
    // window's thread; `test_flags` itself belongs to the link thread while diagnostics run).
    const Flags& shown_flags() const { return m_shown_flags; }
    int evaluations_shown() const { return m_evaluations_shown; }

private:
    TestPanel& m_panel;
    DiagnosticsRun& m_run;
    Flags m_shown_flags{};
    int m_evaluations_shown = 0;
};
