#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

#include "link/serial_link.h"

// What an identification reply says: the family marker, the module name before it and the first
// "V..." version text.
struct IdentifyReply {
    bool found = false;  // the family marker "-Kest " is present
    QString name;        // 10 characters starting 5 before the marker (empty when it does not fit)
    QString version;     // 6 characters from the first uppercase "V" (empty when there is none)
};

IdentifyReply parse_identify_reply(const QByteArray& reply);

// Whether an identification reply has all it can say: the family marker and the 6 characters of
// the version from the first "V" on.
bool identify_reply_complete(const QByteArray& reply);

// How long the connection step waits for a complete identification reply, from the setting's text
// ([RS232] REPLY_LIMIT_MS): a number is kept within 100..3000 ms, anything else gives the default.
int reply_limit_ms_from_setting(const QString& text);

// Opens the chosen port and makes sure a module of the family with the program's firmware answers
// there, searching the ports first when no port is chosen.
class ModuleConnection {
public:
    static constexpr quint8 kIdentify = 0x01;
    static constexpr int kPortCount = 32;
    // The identification reply is awaited until it is complete or this limit has passed (a slow
    // link may be given more with [RS232] REPLY_LIMIT_MS).
    static constexpr int kReplyLimitDefaultMs = 500;
    static constexpr int kReplyLimitMinMs = 100;
    static constexpr int kReplyLimitMaxMs = 3000;

    ModuleConnection(SerialLink& link, QString expected_version);

    // The line that tells the user the device hung up or vanished (a pulled cable).
    static QString device_gone_text(const QString& device);
    // The text that tells the user the program carries no firmware a module can run.
    static QString no_firmware_text();
    // False when the built-in images may not go to a module (placeholders the settings do not
    // allow): a version mismatch is then told in an information box instead of offering the update.
    // Set with each exchange from the settings the window read when it started.
    std::atomic_bool built_in_update_possible{true};
    // The folder of the note an unfinished update leaves: while it names the device, "no module
    // answered" adds how to bring a module back from its bootloader (empty: no note is looked at).
    // Set on the link thread before the first exchange.
    QString unfinished_update_folder;
    // True while the firmware-update page is showing (a mismatch is then not questioned).
    std::function<bool()> firmware_page_active;
    // Shows the firmware-update page and runs the update, as its start button does (on the link
    // thread, inside this connection step).
    std::function<void()> run_firmware_update;

    // On return the port is open only when a fitting module answered (or after an accepted update,
    // which leaves it closed). On every failure the port is closed, link_failed set, controls unlocked.
    bool rs232_port_open();

    // The limit for the identification reply (set between exchanges, from any thread).
    std::atomic_int reply_limit_ms{kReplyLimitDefaultMs};
    // Where the user raises that limit, named when an incomplete reply suggests a slow link: the
    // settings file and the command line's option (set before the first exchange).
    QString reply_limit_advice_file;

    // Why the last identification found no module: the line the failure adds to texts 98 to 100
    // (empty after a success or another failure).
    QString identification_failure;

    // The module the last successful opening identified (for the link health display).
    IdentifyReply identified;

    // Tries ports 32 down to 1; sets port_number to the port where a module answered, or 0.
    void schnittstelle_suchen();

private:
    QString text(int n) const { return m_link.host().text(n); }
    // The status lines of a found module and of none found, made from the texts of the host that
    // shows them (again after a language switch); `failure` adds a line of why.
    static StatusRender identified_status(const IdentifyReply& reply, int port);
    StatusRender not_found_status(const QString& failure = QString()) const;
    // The line that says why the identification found nothing: no byte, or an incomplete reply.
    QString incomplete_reply_line(const QByteArray& reply) const;
    // Sends the identification request and collects the reply until it is complete or the limit
    // passed. False when a cancel ended the wait.
    bool await_identification();
    void fail();
    bool cancelled();

    SerialLink& m_link;
    QString m_expected_version;
};
