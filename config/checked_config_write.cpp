/*
 * Writes a configuration to the module with a check on both sides of the write. One connection
 * carries the whole sequence: read what the module holds, back it up, show the differences, write,
 * read again and compare. Nothing is written unless the first read and the backup succeeded. Every
 * way out after the port is opened ends the transfer and returns a report with the outcome and
 * whatever was gathered until then.
 */
#include "config/checked_config_write.h"

#include <QCoreApplication>

#include "common/dialogs.h"
#include "config/checked_write.h"
#include "config/config_transfer.h"

namespace checked_write_text {

// These texts are functions, not constants, so that each call looks the text up with the
// translators installed at that moment. The context name and the English text together are the
// lookup key; changing either loses the translation.
QString reading() {
    return QCoreApplication::translate(
        "CheckedConfigWrite", "Reading the module's configuration before writing (backup and preview) ...");
}
QString read_failed() {
    return QCoreApplication::translate(
        "CheckedConfigWrite",
        "The module's configuration could not be read before writing; nothing was written.");
}
QString backup_failed(const QString& error) {
    return QCoreApplication::translate(
               "CheckedConfigWrite",
               "The backup of the module's configuration could not be saved, so nothing "
               "was written to the module.\n\n%1")
        .arg(error);
}
QString backup_failed_status() {
    return QCoreApplication::translate("CheckedConfigWrite",
                                       "Nothing was written: the backup could not be saved.");
}
QString cancelled_status() {
    return QCoreApplication::translate("CheckedConfigWrite",
                                       "Write cancelled: nothing was written to the module.");
}
QString nothing_differs_status() {
    return QCoreApplication::translate("CheckedConfigWrite",
                                       "The module already holds these settings; writing them again ...");
}
QString written_status() {
    return QCoreApplication::translate(
        "CheckedConfigWrite",
        "The configuration was written to the module and read back: the module "
        "holds it.");
}
QString written_unchanged_status() {
    return QCoreApplication::translate(
        "CheckedConfigWrite",
        "Nothing differed from the module's configuration; it was written again and "
        "read back.");
}
QString read_back_failed() {
    return QCoreApplication::translate(
        "CheckedConfigWrite",
        "The module acknowledged the configuration, but it could not be read back: "
        "whether the module holds it is not known.");
}
QString read_back_failed_status() {
    return QCoreApplication::translate("CheckedConfigWrite",
                                       "Write not confirmed: the configuration could not be read back.");
}
// The numbers fill the markers in the order byte, held, sent; the lines of differing settings
// follow, one per row.
QString read_back_differs(const QStringList& lines, int byte, int held, int sent) {
    QString text =
        QCoreApplication::translate("CheckedConfigWrite",
                                    "The module acknowledged the configuration but holds something "
                                    "else (byte %1 holds %2 instead of %3):")
            .arg(byte)
            .arg(held)
            .arg(sent);
    for (const QString& line : lines) text += QLatin1Char('\n') + line;
    return text;
}
QString read_back_differs_status() {
    return QCoreApplication::translate("CheckedConfigWrite",
                                       "Write failed: the module holds other settings than those written.");
}
}  // namespace checked_write_text

namespace {
using Outcome = ConfigTransfer::Outcome;
namespace text = checked_write_text;

// A failure after the port was opened: the box, the status line, then the port closed and the
// controls unlocked (as the transfer's own failures).
void stop(ConfigTransfer& transfer, UiHost& host, const QString& box, const QString& title,
          const QString& status) {
    // The box blocks, so the status line changes and the port closes only after the user has
    // answered it.
    host.dialogs().message_box(box, title, MsgIcon::Error, MsgButtons::Ok);
    host.set_status(status);
    transfer.close_port();
    transfer.finish();
}

// The module's bytes go first and the page's second; swapping them would turn each difference
// round.
QStringList lines(const QByteArray& module, const QByteArray& page) {
    QStringList result;
    for (const ConfigDifference& d : config_differences(module, page)) result << config_difference_line(d);
    return result;
}
}  // namespace

CheckedWriteReport checked_config_write(SerialLink& link, ModuleConnection& connection,
                                        std::function<bool()> rs232_port_open, const CvImage& image,
                                        const CheckedWriteOptions& options) {
    CheckedWriteReport report;
    ConfigTransfer transfer(link, std::move(rs232_port_open));
    // Nothing has been started yet, so the report goes back with its initial outcome and without
    // finish().
    if (!transfer.open()) return report;
    UiHost& host = link.host();
    const QString title = host.text(ConfigTransfer::kTextErrorTitle);
    // Captures the report by reference, so it returns the backup and differences filled in after
    // this point, not the state at its definition.
    auto ended = [&report](CheckedWriteOutcome outcome) {
        report.outcome = outcome;
        return report;
    };
    transfer.begin();
    host.set_status(text::reading());

    // The module carries no serial number: what it holds now is read in this very connection.
    const ConfigTransfer::ReadReply before = transfer.read_exchange();
    // A cancel goes through the transfer's own cancelled() and shows no error box here; other
    // failures go through stop().
    if (before.outcome == Outcome::Cancelled) {
        transfer.cancelled();
        return ended(CheckedWriteOutcome::Cancelled);
    }
    if (before.outcome != Outcome::Done) {
        stop(transfer, host,
             ConfigTransfer::failure_text(link, before.outcome) + QStringLiteral("\r\n\r\n") +
                 text::read_failed(),
             title, host.text(ConfigTransfer::kTextError));
        return ended(CheckedWriteOutcome::ReadFailed);
    }

    // Stays in the message as "-" when the backup function gives no reason for its failure.
    QString error = QStringLiteral("-");
    const QString port = QString::number(link.port_number.load());
    if (options.backup)
        report.backup = options.backup(connection.identified.name, port, before.bytes, &error);
    // An empty result is the sign of failure, and it stops the sequence before the first byte is
    // written.
    if (report.backup.isEmpty()) {
        stop(transfer, host, text::backup_failed(error), QString(), text::backup_failed_status());
        return ended(CheckedWriteOutcome::BackupFailed);
    }

    // The same bytes serve the preview now and the comparison after the read-back, so the user
    // confirms what is later checked.
    const QByteArray sent = image.travelling();
    report.differences = lines(before.bytes, sent);
    // With no differences there is nothing to confirm, so the preview is skipped, but the write
    // and the read-back still take place.
    if (report.differences.isEmpty()) {
        host.set_status_render([](const UiHost&) { return text::nothing_differs_status(); });
    } else if (options.confirm) {
        const WritePreviewAnswer answer = host.dialogs().write_preview(
            {connection.identified.name.trimmed(), report.differences, report.backup});
        // Tested before the answer: the link may have been cancelled while the preview was up, and
        // then even a "write" answer must not start the write.
        if (link.cancelled()) {
            transfer.cancelled();
            return ended(CheckedWriteOutcome::Cancelled);
        }
        if (!answer.write) {
            // The user's refusal is no error, so there is no box; the port is still closed before
            // finish(), as in stop().
            transfer.close_port();
            host.set_status_render([](const UiHost&) { return text::cancelled_status(); });
            transfer.finish();
            return ended(CheckedWriteOutcome::PreviewCancelled);
        }
        // Reached only after the user agreed to write, so a cancelled preview never turns later
        // questions off. The choice is passed on before the write and holds even if that fails.
        if (answer.dont_ask_again && options.dont_ask_again) options.dont_ask_again();
    }

    // When nothing differs, the status set above already announces the writing and stays.
    if (!report.differences.isEmpty()) host.set_status(host.text(ConfigTransfer::kTextWriting));
    const Outcome written = transfer.write_exchange(image);
    if (written == Outcome::Cancelled) {
        transfer.cancelled();
        return ended(CheckedWriteOutcome::Cancelled);
    }
    if (written != Outcome::Done) {
        transfer.fail(written, true);
        return ended(CheckedWriteOutcome::WriteFailed);
    }

    // The "U" says the module took 21 bytes, not that it keeps them: only a read tells.
    const ConfigTransfer::ReadReply back = transfer.read_exchange();
    // The module has already acknowledged the configuration here, so unlike a cancel before the
    // write, this Cancelled outcome does not mean that the module was left untouched.
    if (back.outcome == Outcome::Cancelled) {
        transfer.cancelled();
        return ended(CheckedWriteOutcome::Cancelled);
    }
    if (back.outcome != Outcome::Done) {
        stop(transfer, host,
             ConfigTransfer::failure_text(link, back.outcome) + QStringLiteral("\r\n\r\n") +
                 text::read_back_failed(),
             title, text::read_back_failed_status());
        return ended(CheckedWriteOutcome::ReadBackFailed);
    }
    const int byte = read_back_mismatch(sent, back.bytes);
    // A negative result means the bytes agree; otherwise it is the index of a differing byte, used
    // below in both arrays.
    if (byte >= 0) {
        // The quint8 casts keep bytes above 127 positive where char is signed: 0xC8 shows as 200,
        // not -56. This time the differences compare what the module holds after the write with
        // what was sent.
        stop(transfer, host,
             text::read_back_differs(lines(back.bytes, sent), byte, quint8(back.bytes.at(byte)),
                                     quint8(sent.at(byte))),
             title, text::read_back_differs_status());
        return ended(CheckedWriteOutcome::ReadBackDiffers);
    }
    transfer.close_port();
    const bool unchanged = report.differences.isEmpty();
    // The host may keep this function and call it again after a language switch, when the report
    // is gone, so it captures a copy of the flag.
    host.set_status_render([unchanged](const UiHost&) {
        return unchanged ? text::written_unchanged_status() : text::written_status();
    });
    transfer.finish();
    return ended(CheckedWriteOutcome::Written);
}
