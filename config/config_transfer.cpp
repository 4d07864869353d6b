/*
 * Runs the read and write conversations with the module over an open link and turns each way they
 * can end into an Outcome. read() and write() are whole user actions: open the port, begin(), one
 * exchange, then finish(), fail() or cancelled(), which release the lock and restore the pointer.
 * read_exchange() and write_exchange() do only the wire part, with no dialog and no closing, so
 * several can share one connection. A caller using them directly must do the begin and end steps
 * itself.
 */
#include "config/config_transfer.h"

#include "common/dialogs.h"
#include "common/log_categories.h"
#include "link/module_connection.h"

ConfigTransfer::ConfigTransfer(SerialLink& link, std::function<bool()> rs232_port_open)
    : m_link(link), m_port_open(std::move(rs232_port_open)) {}

// Call this only once the port is open; read() and write() return before it when opening fails, so
// there is nothing to undo then.
void ConfigTransfer::begin() {
    m_link.host().set_busy_pointer(true);
    m_lock.emplace(m_link.host());
}

void ConfigTransfer::close_port() {
    SerialPort& port = m_link.port();
    if (port.PortOpen()) port.setPortOpen(false);
}

// Resetting an empty lock does nothing, so a second call is harmless to the lock.
void ConfigTransfer::finish() {
    m_lock.reset();
    m_link.host().set_busy_pointer(false);
}

// For the read command this gives AA 04 00 00, the form reply_echoes() compares a reply with.
QByteArray ConfigTransfer::command_body(quint8 code) {
    return QByteArray(1, SerialLink::kStartByte) + char(code) + char(0) + char(0);
}

ConfigTransfer::ReadReply ConfigTransfer::read_reply(const QByteArray& command, const Received& reply) {
    // Completeness is judged first, so a reply that was cut short counts as no answer even if its
    // echo was right. Both failures return empty bytes.
    if (!reply.complete()) return {Outcome::NoAnswer, {}};
    if (!reply_echoes(command, reply.bytes)) return {Outcome::WrongAnswer, {}};
    // Reply byte 1 is the echo; image bytes 0..20 follow it.
    return {Outcome::Done, reply.bytes.mid(1, CvImage::kConfigBytes)};
}

ConfigTransfer::Outcome ConfigTransfer::cancelled() {
    close_port();
    finish();
    return Outcome::Cancelled;
}

QString ConfigTransfer::failure_text(SerialLink& link, Outcome outcome) {
    UiHost& host = link.host();
    // A device that hung up or vanished did not fail to answer: the box says what happened.
    SerialPort& port = link.port();
    // Only a missing answer can be explained by a vanished device. A wrong answer keeps its own
    // text, since something did reply.
    const QString why = outcome == Outcome::NoAnswer && link.device_gone()
                            ? ModuleConnection::device_gone_text(port.device_for_port(port.CommPort()))
                            : host.text(outcome == Outcome::NoAnswer ? kTextNoAnswer : kTextWrongAnswer);
    return host.text(kTextError) + QStringLiteral("\r\n\r\n") + why;
}

ConfigTransfer::Outcome ConfigTransfer::fail(Outcome outcome, bool status_line) {
    UiHost& host = m_link.host();
    // The box comes before the port is closed, so the text is made while the link still has the
    // state of the failed exchange. The controls stay locked until the user has answered it.
    host.dialogs().message_box(failure_text(m_link, outcome), host.text(kTextErrorTitle), MsgIcon::Error,
                               MsgButtons::Ok);
    if (status_line) host.set_status_render([](const UiHost& shown) { return shown.text(kTextError); });
    close_port();
    host.set_busy_pointer(false);
    m_lock.reset();
    return outcome;
}

ConfigTransfer::ReadReply ConfigTransfer::read_exchange() {
    // Bytes left over from earlier traffic would be taken for the start of the reply and shift the
    // echo out of first place.
    m_link.discard_input();
    m_link.command_send(kReadCode, 0, 0);
    const Received reply = m_link.receive(kReplyBytes, kReadTimeoutS);
    // Asked before the reply is judged: a cancelled wait leaves the reply incomplete, which would
    // otherwise be reported to the user as no answer.
    if (m_link.cancelled()) return {Outcome::Cancelled, {}};
    const ReadReply judged = read_reply(command_body(kReadCode), reply);
    qCDebug(lcConfig) << "read:" << receive_end_name(reply.end) << reply.bytes.size() << "bytes, outcome"
                      << int(judged.outcome);
    return judged;
}

ConfigTransfer::Outcome ConfigTransfer::read(const std::function<void(const QByteArray&)>& received) {
    if (!open()) return Outcome::NotConnected;
    begin();
    const ReadReply judged = read_exchange();
    if (judged.outcome == Outcome::Cancelled) return cancelled();
    if (judged.outcome != Outcome::Done) return fail(judged.outcome, true);
    // Handed over only for a complete reply with the right echo, and before the port closes.
    received(judged.bytes);
    close_port();
    m_link.host().set_status_render([](const UiHost& shown) { return shown.text(kTextReadDone); });
    finish();
    return Outcome::Done;
}

// Two phases: the command must be echoed before the 21 bytes go out, and the module must then
// accept them. A failure in the first phase means no configuration data was sent.
ConfigTransfer::Outcome ConfigTransfer::write_exchange(const CvImage& image) {
    m_link.discard_input();
    m_link.command_send(kWriteCode, 0, 0);
    const Received echo = m_link.receive(1, kEchoTimeoutS);
    if (m_link.cancelled()) return Outcome::Cancelled;
    if (!echo.complete()) {
        qCDebug(lcConfig) << "write: no echo," << receive_end_name(echo.end);
        return Outcome::NoAnswer;
    }
    if (!reply_echoes(command_body(kWriteCode), echo.bytes)) return Outcome::WrongAnswer;
    // Past its echo the module expects the data: stopping here would leave it waiting for bytes
    // that never come, so a close of the window lets the write run to its end.
    const NotCancellable to_the_end(m_link.port());
    // Whatever the module sent after its echo is not part of the final answer.
    m_link.pause(kDrainWaitS);
    // Must come after the wait above; emptied earlier, late bytes of the echo answer could still
    // arrive and be read as the verdict on the data.
    m_link.discard_input();
    m_link.data_send(image.travelling());
    const Received answer = m_link.receive(kReplyBytes, kFinalTimeoutS);
    qCDebug(lcConfig) << "write: answer" << receive_end_name(answer.end) << answer.bytes.size() << "bytes";
    // This check must precede at(0), which needs at least one byte. The full 256 bytes are awaited
    // although only the first one decides.
    if (!answer.complete()) return Outcome::NoAnswer;
    if (answer.bytes.at(0) != kAccepted) return Outcome::WrongAnswer;
    m_link.pause(kSettleWaitS);
    return Outcome::Done;
}

ConfigTransfer::Outcome ConfigTransfer::write(const CvImage& image) {
    if (!open()) return Outcome::NotConnected;
    UiHost& host = m_link.host();
    begin();
    host.set_status(host.text(kTextWriting));
    const Outcome written = write_exchange(image);
    if (written == Outcome::Cancelled) return cancelled();
    // NoAnswer here can also follow the data phase, so this failure does not prove that the module
    // kept its old configuration.
    if (written != Outcome::Done) return fail(written, true);
    close_port();
    host.set_status_render([](const UiHost& shown) { return shown.text(kTextWriteDone); });
    finish();
    return Outcome::Done;
}
