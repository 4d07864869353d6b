// The identification reply is whatever a device on a serial port sends back.
#include <cstdint>

#include "link/module_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    const IdentifyReply parsed = parse_identify_reply(reply);
    if (!parsed.found && (!parsed.name.isEmpty() || !parsed.version.isEmpty())) __builtin_trap();
    if (parsed.name.size() > 10 || parsed.version.size() > 6) __builtin_trap();
    return 0;
}
