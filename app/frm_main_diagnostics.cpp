/*
 * Builds the diagnostics page and ties together the run that polls the module, the test program
 * the run calls on its ticks, and the charts window. setup_diagnostics_page creates the objects
 * the other methods work on, so it has to come first. Starting is refused with a status text while
 * an exchange other than the run's own holds the link. A timer copies the run's link figures to
 * the page.
 */
#include "app/frm_main_diagnostics.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

void frm_main::setup_diagnostics_page() {
    DiagnosticsState& d = *diagnostics;
    // The order is fixed by the constructors: the run is given the page, and the test program is
    // given both the panel and the run.
    d.page = std::make_unique<DiagnosticsPage>(fra_diagnose);
    d.panel = std::make_unique<TestPanel>(fra_diagnose);
    d.run = std::make_unique<DiagnosticsRun>(link, *d.page, test_mode);
    d.test = std::make_unique<TestProgram>(*d.panel, *d.run);

    d.run->test_program_tick = [this](const DisplayState& display) {
        return diagnostics->test->test_program_tick(display);
    };
    // Read at each call, so the run gets the project folder as it is then, not as it was at
    // set-up.
    d.run->project_folder = [this] { return project_folder; };

    connect(d.page->cmd_charts, &QPushButton::clicked, this, &frm_main::show_charts);
    // The timer starts here and not with a run; show_link_health skips the ticks while nothing
    // runs.
    d.health_timer.setInterval(500);
    connect(&d.health_timer, &QTimer::timeout, this, &frm_main::show_link_health);
    d.health_timer.start();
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
    // Reached when the link is free or held by the run itself, so the same command can also stop a
    // run.
    diagnostics->run->diagnose_start_stop();
}

bool frm_main::diagnostics_owns_link() const {
    return diagnostics->run && diagnostics->run->owns_link();
}

bool frm_main::diagnostics_running() const {
    return diagnostics->run && diagnostics->run->running();
}

void frm_main::toggle_test_checkbox() {
    if (diagnostics->run) diagnostics->run->set_test_checked(!diagnostics->run->test_checked());
}

void frm_main::motor_test_start() {
    if (diagnostics->test) diagnostics->test->motor_test_start();
}

void frm_main::start_test_program() {
    // Checked here as well as in diagnose_start_stop, so a refused start leaves the flags,
    // test_mode and the active page as they were.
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

void frm_main::show_charts() {
    DiagnosticsState& d = *diagnostics;
    // The window is made once and then reused. Frames already loaded for playback are handed over
    // only at creation, and not during a run.
    if (!d.charts) {
        d.charts =
            std::make_unique<ChartsWindow>(*d.run, *d.page->sli_diagnose, *this, settings_path(), this);
        if (d.run->playback_frames() > 0 && !d.run->running()) d.charts->load_playback();
    }
    d.charts->show();
    d.charts->raise();
    d.charts->activateWindow();
}

void frm_main::show_link_health() {
    DiagnosticsState& d = *diagnostics;
    if (!d.run) return;
    if (!d.run->running()) return;  // the last figures stay until the next start
    const LinkHealth& h = d.run->health;
    const double rate = h.polls_per_second(DiagnosticsRun::steady_clock_ms());
    d.page->lab_link_health->setText(
        tr("%1 %2 on %3\n%4 polls/s, %5 timeouts, %6 wrong replies")
            .arg(h.module_name.trimmed(), h.module_version, h.device, QLocale().toString(rate, 'f', 1))
            .arg(h.timeouts)
            .arg(h.wrong_replies));
}
