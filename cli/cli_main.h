#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <memory>

#include "platform/serial_port.h"

// The port a command talks through, made for the settings file whose [RS232] DEVICE_n keys map
// port numbers to devices. quillon-cli makes the real serial port; a test may hand in another.
using CliPortFactory = std::function<std::unique_ptr<SerialPort>(const QString& settings_file)>;

// The real serial port, reading its device map from `settings_file`.
std::unique_ptr<SerialPort> cli_serial_port(const QString& settings_file);

// quillon-cli itself: `args` as QCoreApplication::arguments() gives them (the program first), the
// output on `out` and `err`; returns the exit code. Runs inside a QCoreApplication, on its thread,
// and installs the handlers of Ctrl-C and SIGTERM while a command runs.
int cli_main(const QStringList& args, const CliPortFactory& make_port, QTextStream& out, QTextStream& err);
