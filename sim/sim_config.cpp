#include "sim/sim_module.h"

namespace {
constexpr char kReadCode = 0x04;
constexpr char kWriteCode = 0x03;
constexpr int kReplyBytes = 256;
constexpr int kShortReplyBytes = 22;  // an answer cut short: echo and the 21 bytes, no padding
constexpr char kAccepted = 'U';
constexpr char kRefused = 'N';
constexpr char kFiller = char(0xEE);  // the extra bytes after an echo: never a 'U'

QByteArray padded(QByteArray reply, int size) {
    reply.append(QByteArray(size - int(reply.size()), '\0'));
    return reply;
}
}  // namespace

// Configuration read (0x04): echo, the 21 kept bytes, padding to 256.
void SimModule::handle_config_read() {
    using Fault = Config::Fault;
    if (config.fault == Fault::SilentAfterCommand) return;
    if (config.fault == Fault::SilentAfterWrite && config.writes > 0) return;
    const QByteArray kept(reinterpret_cast<const char*>(config.bytes.data()), int(config.bytes.size()));
    const char echo = config.fault == Fault::WrongEcho ? kWriteCode : kReadCode;
    QByteArray reply = QByteArray(1, echo) + kept;
    if (config.fault != Fault::ShortFinal) reply = padded(reply, kReplyBytes);
    send(reply);
}

// Configuration write (0x03): echo, then 21 raw bytes that the module keeps, then a 256-byte
// answer that begins with 'U'.
void SimModule::handle_config_write() {
    using Fault = Config::Fault;
    if (config.fault == Fault::SilentAfterCommand) return;
    if (config.fault == Fault::WrongEcho) {
        send(padded(QByteArray(1, kReadCode), kReplyBytes));
        return;
    }
    QByteArray echo(1, kWriteCode);
    if (config.fault == Fault::ExtraAfterEcho) echo.append(QByteArray(kReplyBytes - 1, kFiller));
    send(echo);
    expect_data(int(config.bytes.size()), [this](const QByteArray& data) {
        using Fault = Config::Fault;
        for (int i = 0; i < int(config.bytes.size()); ++i) config.bytes[size_t(i)] = quint8(data[i]);
        if (config.fault == Fault::StoresOther) ++config.bytes[10];
        ++config.writes;
        const char first = config.fault == Fault::FinalWithoutU ? kRefused : kAccepted;
        const int size = config.fault == Fault::ShortFinal ? kShortReplyBytes : kReplyBytes;
        send(padded(QByteArray(1, first), size));
    });
}
