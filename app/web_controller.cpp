#include "app/web_controller.h"

#include <QDir>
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
    // The thread must not outlive the window: a running request is broken off, which libcurl
    // notices within a second.
    abort_upload();
    if (m_upload_thread) {
        m_upload_thread->wait();
        delete m_upload_thread.data();
    }
}

void WebController::start_update_check(int mode) {
    const MakerSettings maker = maker_settings(m_settings.settings_files());
    // The updater finds the window by its native handle.
    const qint64 window = qint64(qintptr(m_window.winId()));
    const int started =
        start_updater(m_settings.program_folder(),
                      update_arguments(m_version, window, maker.host, mode, m_state.language_name));
    // The check at start stays silent; a check the user asked for says why nothing happens.
    if (mode != int(UpdateMode::UserRequest) || shell_succeeded(started)) return;
    const QString path = QDir::toNativeSeparators(updater_path(m_settings.program_folder()));
    const bool missing = started == kShellFileNotFound;
    m_host.set_status_render([missing, path](const UiHost&) {
        return missing ? tr("No updater is installed (looked for %1).").arg(path)
                       : tr("The updater %1 could not be started.").arg(path);
    });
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
    if (m_about) return;  // already open
    auto* box = new frm_info(version_caption(m_version), maker_settings(m_settings.settings_files()),
                             m_settings.program_folder(), &m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);  // also clears m_about
    m_about = box;
    box->open();
}

void WebController::close_about() {
    if (m_about) m_about->reject();
}

QString WebController::upload_running_text() {
    return tr("An upload is running; wait for its result.");
}

void WebController::upload_project() {
    if (m_upload_running) {
        m_host.set_status(upload_running_text());
        return;
    }
    m_upload_running = true;
    m_upload_abort = std::make_shared<std::atomic_bool>(false);
    // The request runs on a thread of its own; the window goes on (diagnostics keep polling) and
    // shows the verdict when the request has ended.
    auto verdict = std::make_shared<UploadVerdict>();
    QThread* worker =
        QThread::create([verdict, host = maker_settings(m_settings.settings_files()).host,
                         path = m_state.project_path, limits = m_upload_limits, abort = m_upload_abort] {
            *verdict = upload_project_file(host, path, limits, abort.get());
        });
    m_upload_thread = worker;
    connect(worker, &QThread::finished, this, [this, worker, verdict, abort = m_upload_abort] {
        m_upload_thread = nullptr;
        worker->deleteLater();
        m_upload_running = false;
        if (abort->load()) return;  // broken off by a close: nobody waits for the verdict
        if (WindowDialogs* dialogs = m_host.window_dialogs())
            dialogs->open_message_box(verdict->text(), QString(), MsgIcon::None, MsgButtons::Ok);
    });
    worker->start();
}

void WebController::abort_upload() {
    if (m_upload_abort) m_upload_abort->store(true);
}
