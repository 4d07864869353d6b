#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>

#include "cli/cli_host.h"
#include "cli/cli_main.h"
#include "link/link_log.h"
#include "link/module_connection.h"
#include "link/serial_link.h"
#include "platform/serial_port.h"

// Exit codes of quillon-cli.
namespace cli_exit {
inline constexpr int kOk = 0;
inline constexpr int kDifferent = 1;  // diff only
inline constexpr int kUsage = 2;
inline constexpr int kNoModule = 3;  // no module answered, device missing or busy
inline constexpr int kCommunication = 4;
inline constexpr int kFile = 5;
inline constexpr int kReadBackDiffers = 6;
inline constexpr int kTestFailed = 7;
inline constexpr int kVersionMismatch = 8;
}  // namespace cli_exit

struct CliOptions {
    QString command;
    QStringList arguments;       // positional arguments after the command
    QString device;              // --device
    int port = 0;                // --port (0: none given)
    QString settings_file;       // --settings: the only settings file read (never written); empty: none given
    QStringList settings_files;  // the settings files read, first one holding a key wins
    QString trace;               // --trace: the link log goes there as it is written
    QString output;              // -o
    QString image;               // --image
    double seconds = 0;          // --seconds (0: not given)
    int reply_limit_ms = 0;      // --reply-limit (0: the settings' [RS232] REPLY_LIMIT_MS)
    bool json = false;
    QString results;  // --results: the JSON Lines file each run appends its result to
    bool ignore_version = false;
    bool no_verify = false;
    bool no_backup = false;
    bool allow_placeholder = false;
    bool verbose = false;
};

// What a command hands back: its exit code, the lines for stdout, or an error text; and the same as
// one JSON object.
struct CliResult {
    int exit = cli_exit::kOk;
    QString error;           // set on failure: stderr text / {"error", "exit"}
    QStringList lines;       // stdout without --json
    QJsonObject json;        // stdout with --json
    bool cancelled = false;  // the error already tells of an interrupt
};

inline CliResult cli_failure(int exit, const QString& error) {
    CliResult r;
    r.exit = exit;
    r.error = error;
    return r;
}

// The settings files the command line reads: `--settings FILE` alone, else the window's own files
// (the user's overlay, then the program folder's quillon.ini). False with `error` naming a given
// file that is missing, unreadable, no regular file or over 1 MiB.
bool cli_settings_files(const QString& given, QStringList* files, QString* error);

// The link to one module as the window has it: the serial port, the link state and the connection
// (identification and version check), answered by the command line's host.
class CliInterrupts;

class CliSession {
public:
    // The port comes from `make_port`; notes and progress go to `err`.
    CliSession(const CliOptions& options, const CliPortFactory& make_port, QTextStream& err);

    // Points the link at --port or the settings' port (0: search); --device takes the place of
    // that port's device (port 1's when no port is named) in the port's map, in memory. False with
    // `error` for a wrong port number.
    bool prepare(QString* error);

    // Opens the connection as the window does. `check_version`: a module whose firmware differs
    // ends it (unless --ignore-version).
    bool open(bool check_version);
    // The two halves of open() around a connection that someone else opens (the diagnostics run
    // opens its own): before it, whether a firmware mismatch ends it; after it, what the module said.
    void before_open(bool check_version);
    void after_open();

    // Why the last connection failed: exit code and message naming the device.
    CliResult connect_failure() const;

    // The device the link uses (for messages).
    QString device() const;
    // The device the link uses as a path; empty while a search has found none.
    QString device_path() const;
    // The number of the port used, also after a failed open; 0 while a search has found none.
    int port_number() const;
    // The port as a name part: its number.
    QString port_label() const;
    // The module's name and version from the last identification reply.
    IdentifyReply identified() const { return m_identified; }

    const CliOptions& options;
    QTextStream& err;
    LinkLog log;  // every byte of this run on the link (before the port, which writes to it to its end)

private:
    std::unique_ptr<SerialPort> m_port;

public:
    SerialPort& port;
    CliHost host;
    SerialLink link;
    ModuleConnection connection;
    CliInterrupts* interrupts = nullptr;  // Ctrl-C and SIGTERM; may be null

private:
    bool m_check_version = true;
    quint8 m_requested_port = 0;
    IdentifyReply m_identified;  // the last identification reply (later exchanges reuse last_reply)  // the
                                 // port before a failed open reset it
};
