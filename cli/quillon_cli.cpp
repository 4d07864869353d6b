// The quillon-cli program: cli_main() on the real serial port, stdout and stderr.
#include <QCoreApplication>
#include <QTextStream>

#include "cli/cli_main.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return cli_main(QCoreApplication::arguments(), cli_serial_port, out, err);
}
