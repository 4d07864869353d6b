#include "app/frm_main_project.h"

void frm_main::settings_load() {}
void frm_main::settings_save() {}
void frm_main::project_load(const QString&) {}
void frm_main::project_save(const QString&) {}
void frm_main::mnu_datei_neu_Click() {}
void frm_main::mnu_datei_oeffnen_Click() {}
void frm_main::mnu_datei_speichern_Click() {}
void frm_main::mnu_datei_speichern_unter_Click() {}
void frm_main::mnu_recent_Click(int) {}
void frm_main::mnu_auto_update_Click() {}
bool frm_main::unsaved_changes_prompt() { return true; }
QString frm_main::settings_path() const { return m_program_folder + QStringLiteral("/quillon.ini"); }
