#include <QApplication>

#include "app/command_line.h"
#include "app/frm_main.h"
#include "app/termination.h"
#include "common/program_version.h"
#include "project/program_folders.h"

int main(int argc, char** argv) {
    // Read before Qt starts: --help and --version need no display, and a missing display is told
    // in one line instead of Qt's abort.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine command = parse_command_line(arguments);
    if (command.action != StartAction::Window) return answer_on_terminal(command, argc, argv);
    if (const QString problem = display_problem(command, display_environment()); !problem.isEmpty())
        return tell_no_display(problem, argc, argv);

    WindowStartGuard guard;
    QApplication app(argc, argv);
    guard.started();
    set_application_name();
    // Wayland compositors find the desktop entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillon.Quillon"));
    frm_main window(data_folder(QCoreApplication::applicationDirPath()));
    window.start_up();
    // SIGTERM, SIGINT and SIGHUP close the window as the user would: refused while a firmware
    // update runs, after the unsaved-changes question otherwise. (A desktop logout asks the windows
    // to close too, and is cancelled where the session allows it when the window refuses.)
    TerminationRelay termination([&window](int) { window.close(); });
    return app.exec();
}
