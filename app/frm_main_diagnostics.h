#pragma once

#include <memory>

#include "app/frm_main.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/diagnostics_run.h"
#include "testprog/test_panel.h"
#include "testprog/test_program.h"

struct frm_main::DiagnosticsState {
    std::unique_ptr<DiagnosticsPage> page;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<DiagnosticsRun> run;
    std::unique_ptr<TestProgram> test;
};
