/*
 * Holds the objects behind the diagnostics page.
 */
#pragma once

#include <QTimer>
#include <memory>

#include "app/charts_window.h"
#include "app/frm_main.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/diagnostics_run.h"
#include "testprog/test_panel.h"
#include "testprog/test_program.h"

// Members are destroyed in reverse order, so the charts and the test program go before the run,
// and the run before the panel and page.
struct frm_main::DiagnosticsState {
    std::unique_ptr<DiagnosticsPage> page;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<DiagnosticsRun> run;
    std::unique_ptr<TestProgram> test;
    std::unique_ptr<ChartsWindow> charts;  // created when first opened
    QTimer health_timer;                   // refreshes lab_link_health while diagnostics run
};
