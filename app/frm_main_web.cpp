#include "app/frm_main_web.h"

void frm_main::start_update_check(int) {}
void frm_main::open_manual(int) {}
void frm_main::open_support_forum() {}
void frm_main::open_faq_forum() {}
void frm_main::open_social_page() {}
void frm_main::show_about() {}
void frm_main::close_about() {}
void frm_main::upload_project() {}
