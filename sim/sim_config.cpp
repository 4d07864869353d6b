#include "sim/sim_module.h"

// Configuration read (0x04) and write (0x03).
void SimModule::handle_config_read() {}
void SimModule::handle_config_write() {}
