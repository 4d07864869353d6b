#include "app/frm_main_language.h"

void frm_main::load_language() {}
QString frm_main::text(int) const { return QString(); }
