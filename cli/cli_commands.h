#pragma once

#include "cli/cli_session.h"

class CliInterrupts;

// One function per command of quillon-cli; each returns its exit code and output.
CliResult cli_ports(const CliOptions& options, const CliPortFactory& make_port);
CliResult cli_identify(CliSession& session);
CliResult cli_read(CliSession& session);
CliResult cli_write(CliSession& session);
CliResult cli_diff(CliSession& session);
CliResult cli_flash(CliSession& session);
// Diagnostics: frames into a recording, and the production test (cli_diagnostics.cpp).
CliResult cli_record(CliSession& session);
CliResult cli_test(CliSession& session);
// Needs no module: a recording and its time file as CSV.
CliResult cli_export_csv(const CliOptions& options, CliInterrupts* interrupts, QTextStream& err);
