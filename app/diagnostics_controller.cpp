#include "app/diagnostics_controller.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/app_state.h"
#include "app/exchange_gate.h"
#include "app/settings_paths.h"
#include "app/window_shell.h"
#include "common/procedure_host.h"
#include "common/translations.h"
#include "link/module_link.h"

DiagnosticsController::DiagnosticsController(QGroupBox& fra_diagnose, QWidget& window, ModuleLink& link,
                                             ExchangeGate& gate, UiHost& host, WindowShell& shell,
                                             AppState& state, const SettingsPaths& settings)
    : QObject(nullptr),
      m_window(window),
      m_link(link),
      m_gate(gate),
      m_host(host),
      m_shell(shell),
      m_state(state),
      m_settings(settings),
      m_page(std::make_unique<DiagnosticsPage>(&fra_diagnose)),
      m_panel(std::make_unique<TestPanel>(&fra_diagnose)),
      m_run(std::make_unique<DiagnosticsRun>(link, *m_page, m_test_mode)),
      m_test(std::make_unique<TestProgram>(*m_panel, *m_run)) {
    m_run->test_program_tick = [this](const DisplayState& display) {
        return m_test->test_program_tick(display);
    };
    m_run->project_folder = [&state] { return state.project_folder; };
    m_run->folder_used = [&state](const QString& folder) { state.last_used_folder = folder; };

    connect(m_page->cmd_charts, &QPushButton::clicked, this, &DiagnosticsController::show_charts);
    m_health_timer.setInterval(500);
    connect(m_run.get(), &DiagnosticsRun::health_changed, this, &DiagnosticsController::show_link_health);
    connect(&m_health_timer, &QTimer::timeout, this, &DiagnosticsController::show_link_health);
    connect(m_run.get(), &DiagnosticsRun::stopped, this, &DiagnosticsController::show_link_health);
    m_health_timer.start();
}

DiagnosticsController::~DiagnosticsController() = default;

void DiagnosticsController::load_language() {
    m_page->load_language(m_host);
    // The texts the program adds follow the language at once, not at their next change, and so
    // do the charts' numbers.
    if (m_charts) m_charts->setLocale(number_locale_for_language(m_state.language_name));
    show_link_health();
    m_run->show_playback_state();
}

void DiagnosticsController::clear_recording_line() {
    m_page->lab_aufzeichnung->clear();
}

void DiagnosticsController::set_controls_locked(bool locked) {
    m_page->cmd_diagnose_play->setEnabled(!locked);
    if (!locked || !diagnostics_running()) m_page->cmd_start_diagnose->setEnabled(!locked);
}

void DiagnosticsController::diagnose_start_stop() {
    // Another exchange owns the link: F6, F12 and the button start nothing, and say so.
    if (m_link.busy() && !m_run->owns_link()) {
        m_gate.refuse();
        return;
    }
    m_run->diagnose_start_stop();
}

bool DiagnosticsController::diagnostics_owns_link() const {
    return m_run->owns_link();
}

bool DiagnosticsController::diagnostics_running() const {
    return m_run->running();
}

void DiagnosticsController::toggle_test_checkbox() {
    m_run->set_test_checked(!m_run->test_checked());
}

void DiagnosticsController::motor_test_start() {
    m_test->motor_test_start();
}

void DiagnosticsController::start_test_program() {
    if (m_link.busy() && !m_run->owns_link()) {
        m_gate.refuse();
        return;
    }
    // Cleared while no evaluation runs: F12 either starts diagnostics (flags cleared first) or
    // stops them (the flags are left for the next F12).
    if (!m_run->owns_link()) m_test->clear_flags();
    m_test_mode = true;
    m_shell.set_active_page(1);
    diagnose_start_stop();
}

void DiagnosticsController::show_charts() {
    if (!m_charts) {
        m_charts = std::make_unique<ChartsWindow>(*m_run, *m_page->sli_diagnose, m_host,
                                                  m_settings.settings_path(), &m_window);
        m_charts->setLocale(number_locale_for_language(m_state.language_name));
        if (m_run->playback_frames() > 0 && !m_run->running()) m_charts->load_playback();
    }
    m_charts->show();
    m_charts->raise();
    m_charts->activateWindow();
}

void DiagnosticsController::show_link_health() {
    const LinkHealth& h = m_run->health;
    const qint64 now = m_run->clock_ms();
    QString text;
    if (h.module_name.isEmpty() && h.device.isEmpty()) {
        // Starting, or no module answered: nothing is known of this run's link yet.
    } else if (h.failed_since_ms >= 0) {
        // From the first failed poll: how long the module has been silent, and whether its device
        // is gone, instead of a rate that only falls slowly (also after the failures ended the run).
        // Whole seconds, rounded: the first failed poll (its 1 s limit) says 1 s.
        const qint64 silent_s = (qMax<qint64>(0, now - h.last_reply_ms) + 500) / 1000;
        const QString line =
            h.device_gone ? tr("%1 %2 on %3\ndevice gone, no reply since %4 s, %5 timeouts, %6 wrong replies")
                          : tr("%1 %2 on %3\nno reply since %4 s, %5 timeouts, %6 wrong replies");
        text = line.arg(h.module_name.trimmed(), h.module_version, h.device)
                   .arg(silent_s)
                   .arg(h.timeouts)
                   .arg(h.wrong_replies);
    } else if (!m_run->running()) {
        // Stopped: the module and its port stay; a rate of polls that no longer happen does not.
        text = tr("%1 %2 on %3").arg(h.module_name.trimmed(), h.module_version, h.device);
    } else {
        const double rate = h.polls_per_second(now);
        text = tr("%1 %2 on %3\n%4 polls/s, %5 timeouts, %6 wrong replies")
                   .arg(h.module_name.trimmed(), h.module_version, h.device,
                        m_page->locale.toString(rate, 'f', 1))
                   .arg(h.timeouts)
                   .arg(h.wrong_replies);
    }
    if (m_page->lab_link_health->text() != text) m_page->lab_link_health->setText(text);
}
