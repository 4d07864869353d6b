#include "app/frm_main_config.h"

void frm_main::setup_config_page() {}
void frm_main::load_language_config() {}
void frm_main::cv_image_build() {}
void frm_main::cv_image_show() {}
void frm_main::cmd_konfiguration_auslesen_Click() {}
void frm_main::cmd_konfiguration_uebertragen_Click() {}
void frm_main::xts_konfig_switch(int) {}
void frm_main::config_set_defaults() {}
void frm_main::status_konfiguration_changed() {}
