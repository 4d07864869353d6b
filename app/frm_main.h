#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "app/widget_dialogs.h"
#include "common/procedure_host.h"
#include "common/program_version.h"
#include "link/module_connection.h"
#include "link/module_link.h"
#include "platform/serial_port.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QTimer;
class QToolBar;

// The main window: owns all state of the program and implements the narrow UiHost interface
// through which the subsystems reach it. Its operations are grouped by feature, one source file
// per feature (frm_main_<feature>.cpp); the window itself holds little logic.
class frm_main : public QMainWindow, public UiHost {
    Q_OBJECT
public:
    // `program_folder` is where language files, quillon.ini, manuals and the updater sit
    // (the executable's folder; tests pass a folder of their own).
    explicit frm_main(const QString& program_folder, QWidget* parent = nullptr);
    ~frm_main() override;

    // Runs the start-up sequence (the window's load event) and shows the window.
    void start_up();

    // Tests replace the platform's dialogs by a scripted stand-in.
    void set_dialogs(Dialogs* dialogs) {
        m_dialogs = dialogs;
        link.set_dialogs(dialogs);
    }

    // UiHost
    QString text(int index) const override;
    void set_status(const QString& text) override;
    QString status() const override;
    // Paints the status line at once (before work that blocks the window's thread briefly).
    void show_status_now();
    void set_controls_locked(bool locked) override;
    void set_busy_pointer(bool busy) override;
    Dialogs& dialogs() override { return *m_dialogs; }

    // ===== shell: start-up, pages, menus, toolbar, keys, shutdown (frm_main.cpp) ==========
    const QString& program_folder() const { return m_program_folder; }
    QString settings_path() const;       // the settings file the program writes (quillon.ini)
    QStringList settings_files() const;  // the settings files a read consults, first one wins
    void page_switch();
    void refresh_tab_strips();
    int active_page() const;
    void set_active_page(int page);
    // Toolbar button by key ("Separator_1", "New", "Open", "Save", "Save_as", "Separator_2",
    // "Datenkabel", "Separator_3", "PDF"); nullptr for an unknown key.
    QAction* toolbar_button(const QString& key) const;
    void toolbar_ButtonClick(QAction* button);
    bool controls_locked() const { return m_controls_locked; }

    // Menu entries. The recent-file entries start hidden; the project commands fill and show them.
    // mnu_auto_update is checkable; on a click mnu_auto_update_Click sees the check mark as it was
    // before the click (and flips it together with `auto_update`).
    QAction* mnu_datei_neu = nullptr;
    QAction* mnu_datei_oeffnen = nullptr;
    QAction* mnu_datei_speichern = nullptr;
    QAction* mnu_datei_speichern_unter = nullptr;
    QAction* mnu_auto_update = nullptr;
    QAction* mnu_update_jetzt = nullptr;
    std::array<QAction*, 8> mnu_recent{};
    QAction* mnu_beenden = nullptr;
    QAction* mnu_konfiguration_uebertragen = nullptr;  // F5
    QAction* mnu_konfiguration_auslesen = nullptr;
    QAction* mnu_firmware_datei = nullptr;    // firmware update from a file, as a right press does
    std::array<QAction*, 2> mnu_anleitung{};  // 0 = Qo-Ri-Kest, 1 = Qo-Ta-Kest
    QAction* mnu_forum_support = nullptr;
    QAction* mnu_forum_faq = nullptr;
    QAction* mnu_social = nullptr;
    QAction* mnu_info = nullptr;

    ProgramVersion program_version;
    QString version_caption_text;
    QString language_name = QStringLiteral("Deutsch");

    // The link thread: owns the serial port and runs every exchange with the module.
    ModuleLink link{[] { return std::make_unique<QtSerialPort>(); }, program_version.text()};

    // ===== language (frm_main_language.cpp) ================================================
    void load_language();
    // Adds a Language menu entry for each language file of the program folder (start-up).
    void language_discover();
    // The check mark goes to the Language menu entry whose caption equals language_name.
    void language_menu_check();
    void mnu_sprache_Click(int index);
    QList<QAction*> mnu_sprache_eintrag;  // 0 "Deutsch", 1 "English", then the discovered ones

    // ===== link (frm_main_link.cpp) ========================================================
    // Opens the connection on the link thread (identification, search) and closes it again; false
    // when another exchange owns the link.
    bool rs232_port_open();
    void cmb_port_Click();
    // The port list shows the port the link uses now ("found" after a search) without running its
    // handler: the stored port changes only when the user picks one.
    void port_list_sync();
    // Starts `body` on the link thread as exchange `kind`; while another exchange owns the link
    // the request is refused with a status text.
    bool start_exchange(Exchange kind, ModuleLink::Body body);
    // Whether an exchange owns the link.
    bool module_exchange_running() const { return link.busy(); }
    static QString exchange_running_text();
    static QString update_running_text();

    // ===== configuration (frm_main_config.cpp) =============================================
    void setup_config_page();
    void load_language_config();
    void cv_image_build();
    void cv_image_show();
    void cmd_konfiguration_auslesen_Click();
    void cmd_konfiguration_uebertragen_Click();
    void xts_konfig_switch(int tab);
    void config_set_defaults();  // the New command's page defaults
    void status_konfiguration_changed();
    bool config_changed = false;
    bool loading_config = false;
    int error_state = 0;

    // ===== projects and settings (frm_main_project.cpp) ====================================
    void settings_load();
    void settings_save();
    void project_load(const QString& path);
    void project_save(const QString& path);
    void mnu_datei_neu_Click();
    void mnu_datei_oeffnen_Click();
    void mnu_datei_speichern_Click();
    void mnu_datei_speichern_unter_Click();
    void mnu_recent_Click(int index);
    void mnu_auto_update_Click();
    // False when the user cancelled, or answered Yes and the project was not saved.
    bool unsaved_changes_prompt();
    // The configuration read asks this first: false stops it (unsaved edits kept).
    bool config_read_may_replace_edits();
    void recent_files_update();
    QString project_path;
    QString project_folder;
    QStringList recent_files;
    bool auto_update = false;

    // ===== diagnostics and test program (frm_main_diagnostics.cpp) =========================
    void setup_diagnostics_page();
    void load_language_diagnostics();
    void diagnose_start_stop();
    bool diagnostics_running() const;
    // The diagnostics exchange owns the link (starting, polling or stopping).
    bool diagnostics_owns_link() const;
    void show_charts();
    void show_link_health();
    void toggle_test_checkbox();  // Space
    void motor_test_start();      // M
    void start_test_program();    // F12
    bool test_mode = false;

    // ===== firmware update (frm_main_firmware.cpp) ========================================
    void setup_firmware_page();
    void load_language_firmware();
    // button: 1 = left press (built-in image), 2 = right press (image from a file)
    void firmware_update(int button);
    bool firmware_update_running() const { return link.exchange() == Exchange::Firmware; }
    // The update itself, on the link thread.
    void run_firmware_update(ModuleLink::Context& context, int button, bool allow_placeholder);
    // [FIRMWARE] ALLOW_PLACEHOLDER=1 in the settings file: placeholder images may go to a module.
    bool placeholder_allowed() const;
    QString firmware_from_file_text() const;

    // ===== update check, help, about, upload (frm_main_web.cpp) ============================
    void start_update_check(int mode);
    void open_manual(int entry);
    void open_support_forum();
    void open_faq_forum();
    void open_social_page();
    void show_about();
    void close_about();
    void upload_project();  // F10

    // ===== controls shared between the shell and the pages =================================
    QTabBar* xts_main = nullptr;
    QTabBar* xts_konfig = nullptr;
    QWidget* pic_konfiguration = nullptr;     // the configuration panel (filled by the page)
    QGroupBox* fra_diagnose = nullptr;        // filled by the diagnostics page
    QGroupBox* fra_firmwareupdate = nullptr;  // filled by the firmware page
    QGroupBox* fra_status = nullptr;
    QLabel* lab_status = nullptr;
    QGroupBox* fra_datenkabel = nullptr;
    QComboBox* cmb_port = nullptr;
    QPushButton* cmd_konfiguration_uebertragen = nullptr;
    QPushButton* cmd_konfiguration_auslesen = nullptr;
    QPushButton* cmd_firmwareupdate = nullptr;  // created by the firmware page
    QPushButton* cmd_start_diagnose = nullptr;  // created by the diagnostics page
    QPushButton* cmd_diagnose_play = nullptr;   // created by the diagnostics page
    QMenu* mnu_datei = nullptr;
    QMenu* mnu_datenkabel = nullptr;
    QMenu* mnu_sprache = nullptr;
    QMenu* mnu_hilfe = nullptr;
    QToolBar* toolbar = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create_menus();
    void create_toolbar();
    void create_frames();
    void apply_tab_strip_colours();
    QString m_program_folder;
    bool m_controls_locked = false;
    bool m_busy_pointer = false;
    int m_port_chosen = 0;           // the port list's entry as last picked (or selected at start-up)
    bool m_close_confirmed = false;  // the unsaved-changes question of a pending close was answered
    bool m_close_pending = false;    // a close waits for the running exchange to end
    void exchange_finished(Exchange kind);
    void setup_link();
    QFrame* m_xts_main_pane = nullptr;
    QFrame* m_xts_konfig_pane = nullptr;
    QtDialogs m_qt_dialogs;
    Dialogs* m_dialogs = &m_qt_dialogs;

    // Per-feature state lives in these structs, each defined by its feature's source file.
public:
    struct LanguageState;
    struct ConfigState;
    struct ProjectState;
    struct DiagnosticsState;
    struct FirmwareState;
    struct WebState;
    std::unique_ptr<LanguageState> language;
    std::unique_ptr<ConfigState> config;
    std::unique_ptr<ProjectState> project;
    std::unique_ptr<DiagnosticsState> diagnostics;
    std::unique_ptr<FirmwareState> firmware;
    std::unique_ptr<WebState> web;
};
