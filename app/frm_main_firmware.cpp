#include "app/frm_main_firmware.h"

void frm_main::setup_firmware_page() {}
void frm_main::load_language_firmware() {}
void frm_main::firmware_update(int) {}
bool frm_main::firmware_update_running() const { return false; }
