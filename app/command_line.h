#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The window program's command line, read before Qt starts: --help and --version answer on the
// terminal, anything unknown prints the usage (exit 2), and a missing display is told in one plain
// line (exit 1) instead of Qt's abort.

enum class StartAction { Window, Help, Version, UsageError };

struct CommandLine {
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    StartAction action = StartAction::Window;
    QString error;               // why the arguments were refused (UsageError)
    QString platform;            // the platform named by Qt's "-platform" option, if any
    bool display_given = false;  // Qt's "-display" option (X11)
};

// `arguments` without the program's name. Qt's own options (-platform, -style, -reverse, …) pass.
CommandLine parse_command_line(const QStringList& arguments);

QString usage_text();

// What --version prints: the program and its version, its folder and the language files found
// there, one item a line. Packaging checks read it; extend it here when more places matter.
QStringList version_lines(const QString& program_folder);

// The parts of the process environment that decide whether a window can be shown.
struct DisplayEnvironment {
    QString qpa_platform;     // QT_QPA_PLATFORM
    QString display;          // DISPLAY
    QString wayland_display;  // WAYLAND_DISPLAY
    QString runtime_dir;      // XDG_RUNTIME_DIR (where a Wayland compositor's socket sits)
};
DisplayEnvironment display_environment();

// Empty when a display can be tried; otherwise why no window can be shown. Platforms that need no
// display server (offscreen, vnc, eglfs, …) and names this check does not know are left to Qt.
QString display_problem(const CommandLine& command, const DisplayEnvironment& environment);

// Runs the terminal answers (help, version, usage error) and returns the exit code.
int answer_on_terminal(const CommandLine& command, int argc, char** argv);

// Prints the one line about a missing display and returns the exit code 1.
int tell_no_display(const QString& problem, int argc, char** argv);

// While the application object is built, a platform plugin that fails ends the program with one
// plain line and exit code 1; Qt's other messages of that moment are held and shown afterwards.
class WindowStartGuard {
public:
    WindowStartGuard();
    ~WindowStartGuard();
    // The application object exists: messages go their normal way again.
    void started();

    WindowStartGuard(const WindowStartGuard&) = delete;
    WindowStartGuard& operator=(const WindowStartGuard&) = delete;

private:
    bool m_active = true;
};
