#include "sim/sim_module.h"

// The bootloader (0x10): banner, header, blocks, acknowledgements.
void SimModule::handle_bootloader_start() {}
