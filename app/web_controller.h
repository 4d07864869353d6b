#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>

#include "app/frm_info.h"
#include "platform/http_client.h"

struct AppState;
struct ProgramVersion;
class SettingsPaths;
class UiHost;

// The maker's web side and the help: the update check, the manuals, the forums and social page,
// the about box, and the project upload (F10).
class WebController : public QObject {
    Q_OBJECT
public:
    // `window` owns the about box and names the window to the updater.
    WebController(QWidget& window, UiHost& host, const AppState& state, const SettingsPaths& settings,
                  const ProgramVersion& version);
    ~WebController() override;

    void start_update_check(int mode);
    void open_manual(int entry);
    void open_support_forum();
    void open_faq_forum();
    void open_social_page();
    void show_about();
    void close_about();
    void upload_project();  // F10
    // Breaks off a running upload (the window closes): it ends within a second, without a box.
    void abort_upload();
    // The status text of F10 while an upload runs.
    static QString upload_running_text();

    // The about box while it is open, else nullptr.
    frm_info* about() const { return m_about.data(); }
    bool upload_running() const { return m_upload_running; }
    // The bounds of the next upload request (time, size).
    void set_upload_limits(const HttpLimits& limits) { m_upload_limits = limits; }

private:
    QWidget& m_window;
    UiHost& m_host;
    const AppState& m_state;
    const SettingsPaths& m_settings;
    const ProgramVersion& m_version;
    QPointer<frm_info> m_about;
    bool m_upload_running = false;                     // F10 does not start a second upload while one runs
    HttpLimits m_upload_limits;                        // bounds of the upload request
    QPointer<QThread> m_upload_thread;                 // the running upload's request
    std::shared_ptr<std::atomic_bool> m_upload_abort;  // set to break the running upload off
};
