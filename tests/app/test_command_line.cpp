/*
 * Checks how arguments and the display environment decide what the program does, on two levels.
 * The parse and display tests call parse_command_line and display_problem in this process and pass
 * the environment in as a struct, so the session's own variables play no part. The program test
 * starts the built executable and judges it by exit code, stdout and stderr. Qt Test runs each
 * _data slot first and then the slot of the same name once per row, which fetches the columns by
 * name and type, so a column has to be changed in both places.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "app/command_line.h"

namespace {

// QUILLON_PROGRAM_DIR has to expand to a quoted string literal, because it is joined with its
// neighbours at compile time, here and in the --version row of program_data().
const QString kProgram = QStringLiteral(QUILLON_PROGRAM_DIR "/quillon");

}  // namespace

// The window program on the terminal: options answered without a window, refused ones with the
// usage, a missing display told in one line.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // The action travels as an int, so the enum needs no metatype registration to serve as a
    // column; parse() casts the parsed action the same way before comparing.
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("platform");
        const int window = int(StartAction::Window);
        const int help = int(StartAction::Help);
        const int version = int(StartAction::Version);
        const int refused = int(StartAction::UsageError);
        QTest::newRow("nothing") << QStringList{} << window << "";
        QTest::newRow("--help") << QStringList{"--help"} << help << "";
        QTest::newRow("-h") << QStringList{"-h"} << help << "";
        QTest::newRow("--version") << QStringList{"--version"} << version << "";
        QTest::newRow("-v") << QStringList{"-v"} << version << "";
        // The first of the two decides: --version stands before --help, so the action is Version.
        QTest::newRow("first of help and version") << QStringList{"--version", "--help"} << version << "";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << refused << "";
        // A refused argument outweighs an answerable one before it, so the parser cannot settle on
        // Help at the first match; it has to look at the remaining arguments too.
        QTest::newRow("unknown wins over help") << QStringList{"--help", "-x"} << refused << "";
        QTest::newRow("stray argument") << QStringList{"project.qo-kest"} << refused << "";
        QTest::newRow("lone dash") << QStringList{"-"} << refused << "";
        QTest::newRow("Qt platform") << QStringList{"-platform", "offscreen"} << window << "offscreen";
        QTest::newRow("Qt platform, double dash") << QStringList{"--platform", "xcb"} << window << "xcb";
        QTest::newRow("Qt style with =") << QStringList{"-style=Fusion", "-reverse"} << window << "";
        QTest::newRow("Qt option without its value") << QStringList{"-platform"} << refused << "";
        // -style takes the next argument as its value whatever that looks like: --help is used up
        // here, no help is requested, and the action stays Window.
        QTest::newRow("value that looks like an option") << QStringList{"-style", "--help"} << window << "";
        QTest::newRow("flag with a value") << QStringList{"-reverse=1"} << refused << "";
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, platform);
        const CommandLine command = parse_command_line(arguments);
        QCOMPARE(int(command.action), action);
        QCOMPARE(command.platform, platform);
        // Error text and action must agree both ways: a refused line carries a text, and any other
        // line carries none.
        QCOMPARE(command.error.isEmpty(), action != int(StartAction::UsageError));
    }

    void display_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("qpa");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("usable");
        QTest::newRow("nothing set") << QStringList{} << ""
                                     << ""
                                     << "" << false;
        QTest::newRow("X11") << QStringList{} << ""
                             << ":0"
                             << "" << true;
        // The name alone is enough: the runtime folder in display() is empty, so no socket called
        // wayland-1 exists, and the answer is still usable.
        QTest::newRow("Wayland") << QStringList{} << ""
                                 << ""
                                 << "wayland-1" << true;
        QTest::newRow("offscreen needs none") << QStringList{} << "offscreen"
                                              << ""
                                              << "" << true;
        // No problem is reported for a name the check does not know; the failure then comes up in
        // Qt, as the nosuchplatform rows of program_data() expect.
        QTest::newRow("unknown platform left to Qt") << QStringList{} << "nosuch"
                                                     << ""
                                                     << "" << true;
        // A Wayland display does not help once xcb is demanded, which needs DISPLAY.
        QTest::newRow("xcb without DISPLAY") << QStringList{} << "xcb"
                                             << ""
                                             << "wayland-0" << false;
        QTest::newRow("xcb with options") << QStringList{} << "xcb:nograb"
                                          << ":1"
                                          << "" << true;
        QTest::newRow("wayland without socket") << QStringList{} << "wayland"
                                                << ":0"
                                                << "" << false;
        // One workable entry of the list is enough: wayland has no display here, but xcb has :0.
        QTest::newRow("fallback list") << QStringList{} << "wayland;xcb"
                                       << ":0"
                                       << "" << true;
        QTest::newRow("fallback list, none") << QStringList{} << "wayland;xcb"
                                             << ""
                                             << "" << false;
        QTest::newRow("-platform over the environment") << QStringList{"-platform", "offscreen"} << "xcb"
                                                        << ""
                                                        << "" << true;
        // The argument wins in both directions: the row above turns an unusable xcb into
        // offscreen, this one turns a usable offscreen into an xcb without DISPLAY.
        QTest::newRow("-platform xcb without DISPLAY") << QStringList{"-platform", "xcb"} << "offscreen"
                                                       << ""
                                                       << "" << false;
        // -display :3 takes the place of the empty DISPLAY, so xcb has a server to try.
        QTest::newRow("-display names one") << QStringList{"-display", ":3"} << "xcb"
                                            << ""
                                            << "" << true;
    }
    void display() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, qpa);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, usable);
        QTemporaryDir runtime;  // no compositor socket in it
        // The struct is filled by position and its values here are all strings, so swapping two of
        // them would still compile and only show up as failing rows.
        const DisplayEnvironment environment{qpa, display, wayland, runtime.path()};
        const QString problem = display_problem(parse_command_line(arguments), environment);
        // An empty text means usable; on a mismatch the text itself is printed as the reason.
        QVERIFY2(problem.isEmpty() == usable, qPrintable(problem));
    }

    // The built program as a process, in an environment without any display.
    void program_data() {
        // The rows expect exit code 0 for an answered option, 1 without a usable display and 2 for
        // a usage error. The environment column holds NAME=value entries, laid over the
        // display-free base that program() builds.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("out");    // stdout contains
        QTest::addColumn<QString>("err");    // stderr contains
        QTest::addColumn<int>("err_lines");  // -1: any
        QTest::newRow("--help") << QStringList{"--help"} << QStringList{} << 0 << "--version"
                                << "" << 0;
        QTest::newRow("-h") << QStringList{"-h"} << QStringList{} << 0 << "Usage: quillon"
                            << "" << 0;
        QTest::newRow("--version") << QStringList{"--version"} << QStringList{} << 0
                                   << "Quillon V1.01a\nProgram folder: " QUILLON_PROGRAM_DIR "\n"
                                   << "" << 0;
        QTest::newRow("--version names the language files")
            << QStringList{"--version"} << QStringList{} << 0 << "Deutsch, English, Francais"
            << "" << 0;
        QTest::newRow("German help") << QStringList{"--help"} << QStringList{"LC_ALL=de_DE.UTF-8"} << 0
                                     << "Aufruf: quillon"
                                     << "" << 0;
        QTest::newRow("French version")
            << QStringList{"--version"} << QStringList{"LC_ALL=fr_FR.UTF-8"} << 0 << "Dossier du programme : "
            << "" << 0;
        // The usage follows the message, so the line count stays open with -1; the display
        // failures below must fit in exactly one line.
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QStringList{} << 2 << ""
                                        << "quillon: unknown option '--frobnicate'\n\nUsage: quillon" << -1;
        QTest::newRow("stray argument") << QStringList{"x.qo-kest"} << QStringList{} << 2 << ""
                                        << "Usage: quillon" << -1;
        QTest::newRow("no display")
            << QStringList{} << QStringList{} << 1 << ""
            << "quillon: no usable display: neither DISPLAY nor WAYLAND_DISPLAY is set" << 1;
        QTest::newRow("xcb without DISPLAY")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb"} << 1 << ""
            << "quillon: no usable display: the platform 'xcb' needs DISPLAY" << 1;
        // These reach Qt: its platform plugin fails, the message handler tells it in one line.
        QTest::newRow("X server that is not there")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711"} << 1 << ""
            << "quillon: no usable display: " << 1;
        QTest::newRow("platform plugin that does not exist")
            << QStringList{} << QStringList{"QT_QPA_PLATFORM=nosuchplatform"} << 1 << ""
            << "quillon: no usable display: " << 1;
        QTest::newRow("-platform that does not exist")
            << QStringList{"-platform", "nosuchplatform"} << QStringList{} << 1 << ""
            << "quillon: no usable display: " << 1;
    }
    void program() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, exit_code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(int, err_lines);
        // Checked first, so that a program that was not built is reported by its path and not as a
        // process that failed to finish.
        QVERIFY2(QFileInfo::exists(kProgram), qPrintable(kProgram));
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These would leak in from the session running the tests: the first three could supply a
        // display or platform, the language ones could change the texts compared below.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // Set before the row's entries are applied, so that a row can replace it:
        // LC_ALL=de_DE.UTF-8 overwrites C.UTF-8 and brings the German help.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // The first section is the name, and everything after the first '=' is the value:
        // "DISPLAY=:4711" gives DISPLAY and ":4711", and a further '=' would stay in the value.
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(kProgram, arguments);
        // Every row must end by itself. A program that opened its window and stayed there would
        // run into this limit of 30 seconds and fail the row.
        QVERIFY(process.waitForFinished(30000));
        const QString stdout_text = QString::fromUtf8(process.readAllStandardOutput());
        const QString stderr_text = QString::fromUtf8(process.readAllStandardError());
        // Has to come before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == exit_code, qPrintable(stderr_text));
        // An empty expected text is contained in any output, so rows with "" leave that stream
        // unchecked here; the line count and the checks below narrow it down.
        QVERIFY2(stdout_text.contains(out), qPrintable(stdout_text));
        QVERIFY2(stderr_text.contains(err), qPrintable(stderr_text));
        if (err_lines >= 0)
            QVERIFY2(stderr_text.count(QLatin1Char('\n')) == err_lines, qPrintable(stderr_text));
        // Failures speak on stderr only, so a caller that reads stdout gets nothing from a failed
        // run.
        if (exit_code != 0) QVERIFY2(stdout_text.isEmpty(), qPrintable(stdout_text));
        if (exit_code == 0) QVERIFY2(stdout_text.endsWith(QLatin1Char('\n')), qPrintable(stdout_text));
    }
};

// A QCoreApplication is enough, since the program under test runs as a process of its own; the
// test itself therefore needs no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
