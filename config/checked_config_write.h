#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "config/cv_image.h"
#include "link/module_connection.h"
#include "link/serial_link.h"

// A configuration write that can be trusted, in one connection: identification, the module's
// configuration read (0x04) — kept as a backup and shown as a preview of what changes —, the write
// (0x03, 21 bytes, "U") and a read-back (0x04) whose kept bytes must equal those written. Runs on
// the link thread; the preview is asked through the host's dialogs while the port stays open.
struct CheckedWriteOptions {
    bool checked = true;  // [CONFIG] CHECKED_WRITE; false: the bare write of ConfigTransfer
    bool confirm = true;  // [CONFIG] CONFIRM_WRITE; false: no preview ("Don't ask again")
    // Saves the module's bytes as a backup; returns the file's path, or an empty text with `error`
    // saying why. Runs on the link thread while the port is open.
    std::function<QString(const QString& module_name, const QString& port, const QByteArray& module_bytes,
                          QString* error)>
        backup;
    // "Don't ask again" was checked with Write; runs on the link thread.
    std::function<void()> dont_ask_again;
};

enum class CheckedWriteOutcome {
    NotConnected,      // the connection step failed (it told the user why)
    Cancelled,         // a close of the window ended it
    ReadFailed,        // the read before the write failed: nothing written
    BackupFailed,      // no backup could be saved: nothing written
    PreviewCancelled,  // the user answered Cancel: nothing written
    WriteFailed,       // the write exchange failed
    ReadBackFailed,    // acknowledged, but the read-back failed
    ReadBackDiffers,   // acknowledged, but the module keeps other bytes
    Written,           // written and read back equal
};

struct CheckedWriteReport {
    CheckedWriteOutcome outcome = CheckedWriteOutcome::NotConnected;
    QString backup;           // the backup file, once saved
    QStringList differences;  // what the write changed (or would have changed)
};

// Texts of the checked write (the window's language where a translator is installed).
namespace checked_write_text {
QString reading();
QString read_failed();
QString backup_failed(const QString& error);
QString backup_failed_status();
QString cancelled_status();
QString nothing_differs_status();
QString written_status();
QString written_unchanged_status();
QString read_back_failed();
QString read_back_failed_status();
QString read_back_differs(const QStringList& lines, int byte, int held, int sent);
QString read_back_differs_status();
}  // namespace checked_write_text

// `rs232_port_open` opens the connection (identification included); `connection` tells the module
// it identified.
CheckedWriteReport checked_config_write(SerialLink& link, ModuleConnection& connection,
                                        std::function<bool()> rs232_port_open, const CvImage& image,
                                        const CheckedWriteOptions& options);
