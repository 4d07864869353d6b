#include "app/frm_main_web.h"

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
    const QString verdict =
        upload_project_file(maker_settings(settings_files()).host, project_path, web->upload_limits);
    web->upload_running = false;
    dialogs().message_box(verdict, QString(), MsgIcon::None, MsgButtons::Ok);
}
