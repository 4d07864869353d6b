/*
 * Turns the arguments into one action, answers help, version and usage errors on the terminal, and
 * judges whether a window can open at all. Parsing only records what it finds; answer_on_terminal
 * acts on it with a QCoreApplication of its own. For a window, display_problem weighs the options
 * against the environment and tell_no_display prints the reason it is given. WindowStartGuard
 * holds back Qt's messages from its construction until started, so that a fatal one can end in a
 * single plain line.
 */
#include "app/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "common/program_version.h"
#include "common/translations.h"
#include "project/program_folders.h"
#include "project/settings_file.h"

namespace {

// Qt's own options that take a value in the next argument (or after "=").
const QStringList kQtValueOptions = {
    QStringLiteral("-platform"),
    QStringLiteral("-platformpluginpath"),
    QStringLiteral("-platformtheme"),
    QStringLiteral("-plugin"),
    QStringLiteral("-qwindowgeometry"),
    QStringLiteral("-qwindowicon"),
    QStringLiteral("-qwindowtitle"),
    QStringLiteral("-session"),
    QStringLiteral("-style"),
    QStringLiteral("-stylesheet"),
    QStringLiteral("-display"),
    QStringLiteral("-geometry"),
    QStringLiteral("-name"),
    QStringLiteral("-title"),
    QStringLiteral("-visual"),
};
// Qt's own options without a value.
const QStringList kQtFlags = {
    QStringLiteral("-reverse"), QStringLiteral("-widgetcount"), QStringLiteral("-nograb"),
    QStringLiteral("-dograb"),  QStringLiteral("-sync"),
};

void print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    // Flushed at once, because std::_Exit in start_handler need not write out buffered text.
    std::fflush(stream);
}

// The first message of the Qt platform layer seen while the application object was built.
QString g_platform_message;
// Messages already formatted, in order of arrival; started() prints and clears them.
QStringList g_held;
QtMessageHandler g_previous = nullptr;

// Takes Qt's messages while a WindowStartGuard is active. Ordinary ones are held; a fatal one is
// replaced by one line that prefers the first platform message as the reason, since it names the
// cause more closely.
void start_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        // Qt's own text here is several lines ending in "Reinstalling the application may fix this
        // problem", which misleads: the display is the problem, not the installation.
        QString reason =
            g_platform_message.isEmpty() ? message.section(QLatin1Char('\n'), 0, 0) : g_platform_message;
        print(stderr, QStringLiteral("quillon: ") +
                          CommandLine::tr("no usable display: %1").arg(reason.simplified()) +
                          QLatin1Char('\n'));
        // Returning would let Qt abort the program after a fatal message. This exit runs no
        // destructors, so the held messages are not printed, and its code equals that of
        // tell_no_display.
        std::_Exit(1);
    }
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (g_platform_message.isEmpty() && category.startsWith(QLatin1String("qt.qpa")))
        g_platform_message = message;
    // Formatted now, because the context is only good for the duration of this call.
    g_held << qFormatLogMessage(type, context, message);
}

}  // namespace

CommandLine parse_command_line(const QStringList& arguments) {
    CommandLine command;
    // Keeps the first error and puts it above help and version: "--help foo" and "foo --help" both
    // end as a usage error. Between help and version, the one given first wins.
    const auto refuse = [&command](const QString& why) {
        if (command.action != StartAction::UsageError) {
            command.action = StartAction::UsageError;
            command.error = why;
        }
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h") ||
            argument == QLatin1String("-?")) {
            if (command.action == StartAction::Window) command.action = StartAction::Help;
            continue;
        }
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            if (command.action == StartAction::Window) command.action = StartAction::Version;
            continue;
        }
        // A lone "-" and an empty argument are refused here as well.
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2) {
            refuse(CommandLine::tr("unexpected argument '%1'").arg(argument));
            continue;
        }
        // Qt reads "--platform" as "-platform" and "-style=x" as "-style x".
        QString option = argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
        QString value;
        bool has_value = false;
        // Splits at the first equals sign only, so "--platform=xcb:a=b" gives "-platform" with the
        // value "xcb:a=b".
        if (const qsizetype equals = option.indexOf(QLatin1Char('=')); equals > 0) {
            value = option.mid(equals + 1);
            option.truncate(equals);
            has_value = true;
        }
        // A flag given a value, such as "-sync=1", does not pass here and is refused below as
        // unknown.
        if (kQtFlags.contains(option) && !has_value) continue;
        if (!kQtValueOptions.contains(option)) {
            refuse(CommandLine::tr("unknown option '%1'").arg(argument));
            continue;
        }
        if (!has_value) {
            if (i + 1 >= arguments.size()) {
                refuse(CommandLine::tr("option '%1' needs a value").arg(argument));
                continue;
            }
            // Steps over the value, so that the loop does not judge it as an argument of its own,
            // even if it begins with a dash.
            value = arguments[++i];
        }
        // Only these two are kept, as display_problem needs them; a repeated -platform leaves the
        // last value. The other options are merely checked for a value.
        if (option == QLatin1String("-platform")) command.platform = value;
        if (option == QLatin1String("-display")) command.display_given = true;
    }
    return command;
}

QString usage_text() {
    return CommandLine::tr(
               "Usage: quillon [option]\n"
               "Configures and services the Qo-Kest light and servo module over a serial port.\n"
               "\n"
               "Options:\n"
               "  -h, --help     show this help and exit\n"
               "  -v, --version  show the version, the program folder and the language files found, "
               "and exit\n"
               "\n"
               "Qt's own options (-platform, -style, -stylesheet, -reverse, ...) are passed on to Qt.") +
           QLatin1Char('\n');
}

QStringList version_lines(const QString& program_folder) {
    QStringList lines;
    lines << version_caption(ProgramVersion{});
    lines << CommandLine::tr("Program folder: %1").arg(QDir::toNativeSeparators(program_folder));
    QStringList languages;
    const QStringList files =
        QDir(program_folder).entryList({QStringLiteral("*.lang")}, QDir::Files, QDir::Name);
    // The loop variable is a copy because remove changes it in place: "Deutsch.lang" is listed as
    // "Deutsch".
    for (QString file : files) languages << file.remove(QStringLiteral(".lang"), Qt::CaseSensitive);
    lines << CommandLine::tr("Language files: %1")
                 .arg(languages.isEmpty() ? CommandLine::tr("none") : languages.join(QStringLiteral(", ")));
    // Where the project and recording dialogs open, as the settings and the folders give it.
    const SettingsValues settings = settings_read(settings_read_paths(program_folder), program_folder);
    lines << CommandLine::tr("Project dialogs open in: %1")
                 .arg(QDir::toNativeSeparators(settings.project_folder));
    return lines;
}

DisplayEnvironment display_environment() {
    DisplayEnvironment environment;
    // An unset variable reads as an empty string, so display_problem treats unset and empty alike.
    environment.qpa_platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    environment.display = qEnvironmentVariable("DISPLAY");
    environment.wayland_display = qEnvironmentVariable("WAYLAND_DISPLAY");
    environment.runtime_dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return environment;
}

QString display_problem(const CommandLine& command, const DisplayEnvironment& environment) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // A -display option counts as X11 without a look at its value.
    const bool x11 = command.display_given || !environment.display.isEmpty();
    // Without WAYLAND_DISPLAY, Wayland clients try the compositor's default socket "wayland-0".
    const bool wayland = !environment.wayland_display.isEmpty() ||
                         (!environment.runtime_dir.isEmpty() &&
                          QFileInfo::exists(environment.runtime_dir + QStringLiteral("/wayland-0")));
    // The command line goes before QT_QPA_PLATFORM, as it does in Qt.
    const QString requested = command.platform.isEmpty() ? environment.qpa_platform : command.platform;
    if (requested.isEmpty()) {
        if (x11 || wayland) return QString();
        return CommandLine::tr("neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    // "xcb;wayland" lists fallbacks; "xcb:option=value" carries options.
    QStringList needs;
    // One usable entry is enough. With only DISPLAY set, "wayland;xcb" first notes WAYLAND_DISPLAY
    // as needed, then finds xcb usable and reports no problem.
    for (const QString& entry : requested.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            if (x11) return QString();
            needs << QStringLiteral("DISPLAY");
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (wayland) return QString();
            needs << QStringLiteral("WAYLAND_DISPLAY");
        } else {
            // Other platforms, such as "offscreen", need neither variable, so Qt may try them.
            return QString();
        }
    }
    // Reached without needs when the list has no entries, as with a lone ";".
    if (needs.isEmpty()) return QString();
    // "wayland;wayland-egl" would otherwise name WAYLAND_DISPLAY twice.
    needs.removeDuplicates();
    return CommandLine::tr("the platform '%1' needs %2, which is not set")
        .arg(requested, needs.join(QStringLiteral(" / ")));
#else
    Q_UNUSED(command);
    Q_UNUSED(environment);
    return QString();
#endif
}

int answer_on_terminal(const CommandLine& command, int argc, char** argv) {
    // A QCoreApplication needs no display, so help and version also work on a bare terminal. It
    // has to exist before applicationDirPath is asked below.
    QCoreApplication core(argc, argv);
    set_application_name();
    Translations translations;
    translations.apply_locale(locale_for_system_language());
    switch (command.action) {
        case StartAction::Help:
            print(stdout, usage_text());
            return 0;
        case StartAction::Version:
            print(stdout,
                  version_lines(data_folder(QCoreApplication::applicationDirPath())).join(QLatin1Char('\n')) +
                      QLatin1Char('\n'));
            return 0;
        case StartAction::UsageError:
            print(stderr,
                  QStringLiteral("quillon: ") + command.error + QStringLiteral("\n\n") + usage_text());
            // Sets a usage error apart from a missing display, which gives 1.
            return 2;
        case StartAction::Window:
            break;
    }
    return 0;
}

int tell_no_display(const QString& problem, int argc, char** argv) {
    QCoreApplication core(argc, argv);
    Translations translations;
    translations.apply_locale(locale_for_system_language());
    // The same wording as in start_handler, so a missing display reads alike whether it is found
    // beforehand or by Qt.
    print(stderr, QStringLiteral("quillon: ") + CommandLine::tr("no usable display: %1").arg(problem) +
                      QLatin1Char('\n'));
    return 1;
}

WindowStartGuard::WindowStartGuard() {
    // The previous handler and the held messages are globals, so only one guard may be active at a
    // time.
    g_previous = qInstallMessageHandler(start_handler);
}

WindowStartGuard::~WindowStartGuard() {
    // Covers the paths on which started() was not called; after an earlier call m_active is false
    // and this does nothing.
    started();
}

void WindowStartGuard::started() {
    if (!m_active) return;
    m_active = false;
    // The old handler returns first, so that a message arriving during the loop is not appended to
    // the list being read.
    qInstallMessageHandler(g_previous);
    for (const QString& line : std::as_const(g_held)) print(stderr, line + QLatin1Char('\n'));
    g_held.clear();
}
