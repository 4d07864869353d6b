#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "app/app_state.h"
#include "app/exchange_gate.h"
#include "app/settings_paths.h"
#include "app/widget_dialogs.h"
#include "app/window_shell.h"
#include "common/procedure_host.h"
#include "common/program_version.h"
#include "link/module_link.h"
#include "platform/serial_port.h"

class ConfigController;
class DiagnosticsController;
class FirmwareController;
class LanguageController;
class PortList;
class ProjectController;
class WebController;
class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QToolBar;

// The main window: builds the controls, owns the feature controllers and connects them. Each
// feature's state and commands live in its controller (app/<feature>_controller.*); the window
// keeps the shell: pages, menus, toolbar, keys, the status line, the port list and the close.
class frm_main : public QMainWindow, public UiHost, public WindowShell {
    Q_OBJECT
public:
    // `program_folder` is where language files, quillon.ini, manuals and the updater sit
    // (the executable's folder; tests pass a folder of their own). `make_port` makes the link's
    // port on the link thread: the real serial port unless given (tests give the in-memory double).
    explicit frm_main(const QString& program_folder, ModuleLink::PortFactory make_port = {},
                      QWidget* parent = nullptr);
    ~frm_main() override;

    // Runs the start-up sequence (the window's load event) and shows the window.
    void start_up();

    // Tests replace the platform's dialogs by a scripted stand-in.
    void set_dialogs(WindowDialogs* dialogs);

    // The feature controllers.
    ConfigController& config() const { return *m_config; }
    ProjectController& project() const { return *m_project; }
    DiagnosticsController& diagnostics() const { return *m_diagnostics; }
    FirmwareController& firmware() const { return *m_firmware; }
    WebController& web() const { return *m_web; }
    LanguageController& language() const { return *m_language; }
    const AppState& state() const { return m_state; }
    // The link thread: owns the serial port and runs every exchange with the module.
    ModuleLink& link() { return m_link; }
    const ModuleLink& link() const { return m_link; }
    // Starts exchanges for the window's commands, refusing them while another one runs.
    ExchangeGate& exchanges() { return m_gate; }

    // UiHost
    QString text(int index) const override;
    void set_status(const QString& text) override;
    void set_status_render(StatusRender render) override;
    QString status() const override;
    void set_controls_locked(bool locked) override;
    void set_busy_pointer(bool busy) override;
    WindowDialogs* window_dialogs() override { return m_dialogs; }

    // WindowShell
    int active_page() const override;
    void set_active_page(int page) override;
    void page_switch() override;
    void show_caption(const QString& file_name) override;
    void show_status_now() override;

    // ===== shell: start-up, pages, menus, toolbar, keys, shutdown ===========================
    const QString& program_folder() const { return m_settings.program_folder(); }
    QString settings_path() const { return m_settings.settings_path(); }
    QStringList settings_files() const { return m_settings.settings_files(); }
    // Toolbar button by key ("Separator_1", "New", "Open", "Save", "Save_as", "Separator_2",
    // "Datenkabel", "Separator_3", "PDF"); nullptr for an unknown key.
    QAction* toolbar_button(const QString& key) const;
    bool controls_locked() const { return m_controls_locked; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // frm_main_layout.cpp
    void create_menus();
    void create_toolbar();
    void create_frames();
    void apply_tab_strip_colours();
    // The captions of the shell's menus, toolbar, tabs and frames, then each page's (after a
    // language file was read).
    void apply_texts();
    void fit_outer_size();

    void setup_link();
    void exchange_finished(Exchange kind);
    void refresh_tab_strips();
    void xts_konfig_switch(int tab);
    void toolbar_ButtonClick(QAction* button);
    void cmb_port_Click();
    // Help → Save link log…: the link's log of the bytes both ways, into a file the user chooses.
    void mnu_link_log_Click();
    static QString link_log_caption();
    // The port list shows the port the link uses now ("found" after a search) without running its
    // handler: the stored port changes only when the user picks one.
    void port_list_sync();

    // The shell's controls; each carries its name as objectName (the arrays' entries as
    // mnu_recent_0 to mnu_recent_7 and mnu_anleitung_0, mnu_anleitung_1), which is how tests find
    // them. The recent-file entries start hidden; the project commands fill and show them.
    // mnu_auto_update is checkable; on a click mnu_auto_update_Click sees the check mark as it was
    // before the click (and flips it together with `auto_update`).
    QMenu* mnu_datei = nullptr;
    QAction* mnu_datei_neu = nullptr;
    QAction* mnu_datei_oeffnen = nullptr;
    QAction* mnu_datei_speichern = nullptr;
    QAction* mnu_datei_speichern_unter = nullptr;
    QAction* mnu_auto_update = nullptr;
    QAction* mnu_update_jetzt = nullptr;
    std::array<QAction*, 8> mnu_recent{};
    QAction* mnu_beenden = nullptr;
    QMenu* mnu_datenkabel = nullptr;
    QAction* mnu_konfiguration_uebertragen = nullptr;  // F5
    QAction* mnu_konfiguration_auslesen = nullptr;
    QAction* mnu_firmware_datei = nullptr;  // firmware update from a file, as a right press does
    QMenu* mnu_sprache = nullptr;
    QMenu* mnu_hilfe = nullptr;
    std::array<QAction*, 2> mnu_anleitung{};  // 0 = Qo-Ri-Kest, 1 = Qo-Ta-Kest
    QAction* mnu_link_log = nullptr;          // saves the link log for support
    QAction* mnu_info = nullptr;
    QToolBar* toolbar = nullptr;
    QTabBar* xts_main = nullptr;
    QTabBar* xts_konfig = nullptr;
    QFrame* m_xts_main_pane = nullptr;
    QFrame* m_xts_konfig_pane = nullptr;
    QWidget* pic_konfiguration = nullptr;     // the configuration panel (filled by the page)
    QGroupBox* fra_diagnose = nullptr;        // filled by the diagnostics page
    QGroupBox* fra_firmwareupdate = nullptr;  // filled by the firmware page
    QGroupBox* fra_status = nullptr;
    QLabel* lab_status = nullptr;
    QGroupBox* fra_datenkabel = nullptr;
    PortList* cmb_port = nullptr;
    QPushButton* cmd_konfiguration_uebertragen = nullptr;
    QPushButton* cmd_konfiguration_auslesen = nullptr;

    ProgramVersion m_program_version;
    AppState m_state;
    SettingsPaths m_settings;
    ModuleLink m_link;
    QtDialogs m_qt_dialogs;
    WindowDialogs* m_dialogs = &m_qt_dialogs;
    ExchangeGate m_gate{m_link, *this, m_settings};
    // How the status line's text was made, when it can be made again in another language.
    StatusRender m_status_render;
    bool m_controls_locked = false;
    bool m_busy_pointer = false;
    int m_port_chosen = 0;               // the port list's entry as last picked (or selected at start-up)
    bool m_close_confirmed = false;      // the unsaved-changes question of a pending close was answered
    bool m_close_pending = false;        // a close waits for the running exchange to end
    bool m_close_after_update = false;   // a close during a firmware update, done if it ends well
    bool m_close_question_open = false;  // a close waits for the unsaved-changes question

    std::unique_ptr<LanguageController> m_language;
    std::unique_ptr<ConfigController> m_config;
    std::unique_ptr<ProjectController> m_project;
    std::unique_ptr<DiagnosticsController> m_diagnostics;
    std::unique_ptr<FirmwareController> m_firmware;
    std::unique_ptr<WebController> m_web;
};
