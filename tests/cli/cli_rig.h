#pragma once

#include <signal.h>

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtTest>

#include "cli/cli_main.h"
#include "common/program_version.h"
#include "project/project_file.h"
#include "sim/sim_module.h"

// Runs quillon-cli as the user does, a process of its own, while this test's event loop keeps the
// simulated module answering; or its entry function in this process.
struct CliRun {
    int exit = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};

inline QString cli_program() {
    return QStringLiteral(QUILLON_PROGRAM_DIR "/quillon-cli");
}

inline CliRun run_cli(const QStringList& args, const QString& data_home, int timeout_ms = 60000) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data_home);
    process.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    process.start(cli_program(), args);
    loop.exec();
    CliRun run;
    run.ms = clock.elapsed();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.err = "timed out";
        return run;
    }
    run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// cli_main() in this process, with the port `make_port` gives and XDG_DATA_HOME at `data_home`
// while it runs.
inline CliRun run_cli_here(const QStringList& args, const QString& data_home,
                           const CliPortFactory& make_port) {
    const QByteArray saved_data_home = qgetenv("XDG_DATA_HOME");
    const bool had_data_home = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data_home.toLocal8Bit());
    QString out_text;
    QString err_text;
    QTextStream out(&out_text);
    QTextStream err(&err_text);
    QElapsedTimer clock;
    clock.start();
    CliRun run;
    run.exit = cli_main(QStringList{cli_program()} + args, make_port, out, err);
    run.ms = clock.elapsed();
    out.flush();
    err.flush();
    run.out = out_text.toUtf8();
    run.err = err_text.toUtf8();
    if (had_data_home)
        qputenv("XDG_DATA_HOME", saved_data_home);
    else
        qunsetenv("XDG_DATA_HOME");
    return run;
}

// quillon-cli as a process of its own against the simulated module on a pseudo-terminal, for the
// rows about what a real signal does to it: a folder with project.qo-kest (motor speed 77), the
// module answering on this test's event loop, and the program started with `args` (%DEV% the
// module's device, %DIR% the folder; the data folder inside it).
struct CliChild {
    QTemporaryDir dir;
    SimModule sim;
    QProcess process;

    // False (and a failed check) when the folder, the terminal or the program cannot be had.
    bool start(QStringList args) {
        if (!dir.isValid()) return false;
        sim.paced = false;
        if (!sim.start()) return false;
        ProjectBytes bytes{0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 77, 6, 1};
        QFile project(dir.filePath(QStringLiteral("project.qo-kest")));
        if (!project.open(QIODevice::WriteOnly)) return false;
        project.write(project_file_text(version_caption(ProgramVersion{}), bytes));
        project.close();
        for (QString& a : args) {
            a.replace(QStringLiteral("%DEV%"), sim.device_path());
            a.replace(QStringLiteral("%DIR%"), dir.path());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(env);
        process.start(cli_program(), args);
        return process.waitForStarted();
    }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    // The module answers meanwhile; false when the program is still running after `timeout_ms`.
    bool wait_for_end(int timeout_ms) {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, timeout_ms);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};
