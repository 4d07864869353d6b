#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "app/charts_window.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/diagnostics_run.h"
#include "testprog/test_panel.h"
#include "testprog/test_program.h"

struct AppState;
class ExchangeGate;
class ModuleLink;
class QGroupBox;
class SettingsPaths;
class UiHost;
class WindowShell;

// The diagnostics page and the production test: starting and stopping diagnostics (F6, F12, the
// button), the test keys (Space, M), the link health line and the charts window.
class DiagnosticsController : public QObject {
    Q_OBJECT
public:
    // The page fills `fra_diagnose`; the charts window opens over `window`.
    DiagnosticsController(QGroupBox& fra_diagnose, QWidget& window, ModuleLink& link, ExchangeGate& gate,
                          UiHost& host, WindowShell& shell, AppState& state, const SettingsPaths& settings);
    ~DiagnosticsController() override;

    void load_language();
    // Start-up: the recording line (lab_aufzeichnung) says nothing yet.
    void clear_recording_line();
    // Disables the page's buttons while the controls are locked; running diagnostics keep their
    // start/stop button to stop them.
    void set_controls_locked(bool locked);
    void diagnose_start_stop();
    bool diagnostics_running() const;
    // The diagnostics exchange owns the link (starting, polling or stopping).
    bool diagnostics_owns_link() const;
    void show_charts();
    void show_link_health();
    void toggle_test_checkbox();  // Space
    void motor_test_start();      // M
    void start_test_program();    // F12
    bool test_mode() const { return m_test_mode; }

    DiagnosticsPage& page() const { return *m_page; }
    TestPanel& panel() const { return *m_panel; }
    DiagnosticsRun& run() const { return *m_run; }
    TestProgram& test() const { return *m_test; }
    // The charts window once it has been opened, else nullptr.
    ChartsWindow* charts() const { return m_charts.get(); }

private:
    QWidget& m_window;
    ModuleLink& m_link;
    ExchangeGate& m_gate;
    UiHost& m_host;
    WindowShell& m_shell;
    const AppState& m_state;
    const SettingsPaths& m_settings;
    bool m_test_mode = false;
    std::unique_ptr<DiagnosticsPage> m_page;
    std::unique_ptr<TestPanel> m_panel;
    std::unique_ptr<DiagnosticsRun> m_run;
    std::unique_ptr<TestProgram> m_test;
    std::unique_ptr<ChartsWindow> m_charts;  // created when first opened
    QTimer m_health_timer;                   // refreshes lab_link_health while diagnostics run
};
