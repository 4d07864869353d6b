#include "app/web_controller.h"

#include <memory>

#include "app/app_state.h"
#include "app/project_upload.h"
#include "app/settings_paths.h"
#include "app/update_check.h"
#include "app/web_links.h"
#include "common/procedure_host.h"
#include "common/program_version.h"
#include "platform/shell.h"

WebController::WebController(QWidget& window, UiHost& host, const AppState& state,
                             const SettingsPaths& settings, const ProgramVersion& version)
    : m_window(window), m_host(host), m_state(state), m_settings(settings), m_version(version) {}

WebController::~WebController() {
    // The request is bounded by its limits; the thread must not outlive the window.
    if (m_upload_thread) {
        m_upload_thread->wait();
        delete m_upload_thread.data();
    }
}

void WebController::start_update_check(int mode) {
    const MakerSettings maker = maker_settings(m_settings.settings_files());
    // The updater finds the window by its native handle.
    const qint64 window = qint64(qintptr(m_window.winId()));
    start_updater(m_settings.program_folder(),
                  update_arguments(m_version, window, maker.host, mode, m_state.language_name));
}

void WebController::open_manual(int entry) {
    open_manual_file(m_host, m_settings.program_folder(), entry, m_state.language_name);
}

void WebController::open_support_forum() {
    shell_open(support_forum_address(maker_settings(m_settings.settings_files()).host),
               m_settings.program_folder());
}

void WebController::open_faq_forum() {
    shell_open(faq_forum_address(maker_settings(m_settings.settings_files()).host),
               m_settings.program_folder());
}

void WebController::open_social_page() {
    shell_open(maker_settings(m_settings.settings_files()).social, m_settings.program_folder());
}

void WebController::show_about() {
    if (m_about) return;  // already open (a nested handler asked again)
    auto* box = new frm_info(version_caption(m_version), maker_settings(m_settings.settings_files()),
                             m_settings.program_folder(), &m_window);
    m_about = box;
    box->exec();
    delete box;  // also clears m_about
}

void WebController::close_about() {
    if (m_about) m_about->reject();
}

void WebController::upload_project() {
    if (m_upload_running) return;
    m_upload_running = true;
    // The request runs on a thread of its own; the window goes on (diagnostics keep polling) and
    // shows the verdict when the request has ended.
    auto verdict = std::make_shared<QString>();
    QThread* worker = QThread::create(
        [verdict, host = maker_settings(m_settings.settings_files()).host, path = m_state.project_path,
         limits = m_upload_limits] { *verdict = upload_project_file(host, path, limits); });
    m_upload_thread = worker;
    connect(worker, &QThread::finished, this, [this, worker, verdict] {
        m_upload_thread = nullptr;
        worker->deleteLater();
        m_upload_running = false;
        m_host.dialogs().message_box(*verdict, QString(), MsgIcon::None, MsgButtons::Ok);
    });
    worker->start();
}
