#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "cli/cli_session.h"

// What every run reports, whatever the command and however it ended: the command, its exit code
// and error (null on success), when it started and ended (ISO 8601, UTC, milliseconds) and how
// long it took, the station (host name), the device (its canonical path; `device_given` when the
// user named it otherwise), the port when one was used, and the module's name and version when it
// answered. The command's own fields come first; these fields take precedence.
struct CliRunContext {
    QString command;
    QDateTime started;
    QDateTime ended;
    const CliSession* session = nullptr;  // null for commands without a module
};

QJsonObject cli_result_object(const CliResult& result, const CliRunContext& context);

// "2026-12-18T06:01:02.345Z"
QString cli_timestamp(const QDateTime& utc);

// Appends `object` as one line to the JSON Lines file at `path`: opened for appending (created when
// missing), locked for the write so that runs side by side never interleave, written whole and
// synced; a line that could not be written whole is taken back, so the file never holds half a
// line. False with `error` (the system's text) when it failed.
bool cli_append_result(const QString& path, const QJsonObject& object, QString* error);
