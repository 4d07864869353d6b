#include "app/frm_main_diagnostics.h"

void frm_main::setup_diagnostics_page() {}
void frm_main::load_language_diagnostics() {}
void frm_main::diagnose_start_stop() {}
bool frm_main::diagnostics_running() const { return false; }
void frm_main::toggle_test_checkbox() {}
void frm_main::motor_test_start() {}
void frm_main::start_test_program() {}
