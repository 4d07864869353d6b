#include "sim/sim_module.h"

// Diagnostic polls (0x02, 0x12).
void SimModule::handle_diagnostic_poll(const SimRequest&) {}
