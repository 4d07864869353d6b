#include "app/frm_main_diagnostics.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

void frm_main::setup_diagnostics_page() {
    DiagnosticsState& d = *diagnostics;
    d.page = std::make_unique<DiagnosticsPage>(fra_diagnose);
    d.panel = std::make_unique<TestPanel>(fra_diagnose);
    d.run = std::make_unique<DiagnosticsRun>(link, *d.page, test_mode);
    d.test = std::make_unique<TestProgram>(*d.panel, *d.run, link);

    d.run->test_program_tick = [this](const QByteArray& frame) {
        return diagnostics->test->test_program_tick(frame);
    };
    d.run->project_folder = [this] { return project_folder; };
    d.run->set_test_slider(d.panel->sli_test);

    cmd_start_diagnose = d.page->cmd_start_diagnose;
    cmd_diagnose_play = d.page->cmd_diagnose_play;
}

void frm_main::load_language_diagnostics() {
    if (diagnostics->page) diagnostics->page->load_language(*this);
}

void frm_main::diagnose_start_stop() {
    if (!diagnostics->run) return;
    // Another exchange owns the link: F6, F12 and the button start nothing, and say so.
    if (link.busy() && !diagnostics->run->owns_link()) {
        set_status(firmware_update_running() ? update_running_text() : exchange_running_text());
        return;
    }
    diagnostics->run->diagnose_start_stop();
}

bool frm_main::diagnostics_owns_link() const {
    return diagnostics->run && diagnostics->run->owns_link();
}

bool frm_main::diagnostics_running() const {
    return diagnostics->run && diagnostics->run->running();
}

void frm_main::toggle_test_checkbox() {
    if (!diagnostics->page) return;
    QCheckBox* box = diagnostics->page->chk_test;
    box->setChecked(box->checkState() != Qt::Checked);
}

void frm_main::motor_test_start() {
    if (diagnostics->test) diagnostics->test->motor_test_start();
}

void frm_main::start_test_program() {
    if (link.busy() && !diagnostics->run->owns_link()) {
        set_status(firmware_update_running() ? update_running_text() : exchange_running_text());
        return;
    }
    // Cleared while no evaluation runs: F12 either starts diagnostics (flags cleared first) or
    // stops them (the flags are left for the next F12).
    if (diagnostics->test && !diagnostics->run->owns_link()) diagnostics->test->clear_flags();
    test_mode = true;
    set_active_page(1);
    diagnose_start_stop();
}
