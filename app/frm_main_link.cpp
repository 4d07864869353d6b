#include "app/frm_main.h"

bool frm_main::rs232_port_open() { return false; }
void frm_main::schnittstelle_suchen() {}
void frm_main::cmb_port_Click() {}
