#include "app/frm_main_web.h"

#include <QThread>
#include <memory>

#include "app/project_upload.h"
#include "app/update_check.h"
#include "app/web_links.h"
#include "platform/shell.h"

void frm_main::start_update_check(int mode) {
    const MakerSettings maker = maker_settings(settings_files());
    // The updater finds the window by its native handle.
    const qint64 window = qint64(qintptr(winId()));
    start_updater(program_folder(),
                  update_arguments(program_version, window, maker.host, mode, language_name));
}

void frm_main::open_manual(int entry) {
    open_manual_file(*this, program_folder(), entry, language_name);
}

void frm_main::open_support_forum() {
    shell_open(support_forum_address(maker_settings(settings_files()).host), program_folder());
}

void frm_main::open_faq_forum() {
    shell_open(faq_forum_address(maker_settings(settings_files()).host), program_folder());
}

void frm_main::open_social_page() {
    shell_open(maker_settings(settings_files()).social, program_folder());
}

void frm_main::show_about() {
    if (web->about) return;  // already open (a nested handler asked again)
    auto* box = new frm_info(version_caption(program_version), maker_settings(settings_files()),
                             program_folder(), this);
    web->about = box;
    box->exec();
    delete box;  // also clears web->about
}

void frm_main::close_about() {
    if (web->about) web->about->reject();
}

void frm_main::upload_project() {
    if (web->upload_running) return;
    web->upload_running = true;
    // The request runs on a thread of its own; the window goes on (diagnostics keep polling) and
    // shows the verdict when the request has ended.
    auto verdict = std::make_shared<QString>();
    QThread* worker = QThread::create(
        [verdict, host = maker_settings(settings_files()).host, path = project_path,
         limits = web->upload_limits] { *verdict = upload_project_file(host, path, limits); });
    web->upload_thread = worker;
    connect(worker, &QThread::finished, this, [this, worker, verdict] {
        web->upload_thread = nullptr;
        worker->deleteLater();
        web->upload_running = false;
        dialogs().message_box(*verdict, QString(), MsgIcon::None, MsgButtons::Ok);
    });
    worker->start();
}

frm_main::WebState::~WebState() {
    // The request is bounded by its limits; the thread must not outlive the window.
    if (upload_thread) {
        upload_thread->wait();
        delete upload_thread.data();
    }
}
