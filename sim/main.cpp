// qokest-sim: the simulated module on a pseudo-terminal, for trying Quillon without a module.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <csignal>
#include <unistd.h>

#include "platform/ini_file.h"
#include "sim/sim_module.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qokest-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated Qo-Kest module on a pseudo-terminal"));
    parser.addHelpOption();
    QCommandLineOption link_option(QStringLiteral("link"), QStringLiteral("Create a symlink to the device"),
                                   QStringLiteral("path"));
    QCommandLineOption name_option(QStringLiteral("name"), QStringLiteral("Module name (Qo-Ta-Kest or Qo-Ri-Kest)"),
                                   QStringLiteral("name"), QStringLiteral("Qo-Ta-Kest"));
    QCommandLineOption version_option(QStringLiteral("firmware"), QStringLiteral("Firmware version text"),
                                      QStringLiteral("version"), QStringLiteral("V1.01a"));
    QCommandLineOption demo_option(QStringLiteral("demo"), QStringLiteral("Animate the diagnostic values"));
    QCommandLineOption ini_option(QStringLiteral("ini"), QStringLiteral("Point a port of this settings file at the module"),
                                  QStringLiteral("file"));
    QCommandLineOption port_option(QStringLiteral("port"), QStringLiteral("Port number for --ini (1-32)"),
                                   QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({link_option, name_option, version_option, demo_option, ini_option, port_option});
    parser.process(app);

    SimModule module;
    module.module_name = parser.value(name_option).toLatin1();
    module.firmware_version = parser.value(version_option).toLatin1();
    module.diagnostics.animate = parser.isSet(demo_option);
    if (!module.start()) {
        QTextStream(stderr) << "qokest-sim: no pseudo-terminal available\n";
        return 1;
    }
    const QString link = parser.value(link_option);
    if (!link.isEmpty()) {
        QFile::remove(link);
        if (!QFile::link(module.device_path(), link)) {
            QTextStream(stderr) << "qokest-sim: cannot create " << link << "\n";
            return 1;
        }
    }
    const QString ini = parser.value(ini_option);
    if (!ini.isEmpty()) {
        const QString port = parser.value(port_option);
        const QString device = link.isEmpty() ? module.device_path() : link;
        if (!ini_write(ini, QStringLiteral("RS232"), QStringLiteral("DEVICE_") + port, device) ||
            !ini_write(ini, QStringLiteral("RS232"), QStringLiteral("PORT"), port)) {
            QTextStream(stderr) << "qokest-sim: cannot write " << ini << "\n";
            return 1;
        }
    }
    QTextStream(stdout) << module.device_path() << Qt::endl;
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    const int rc = app.exec();
    if (!link.isEmpty()) QFile::remove(link);
    return rc;
}
