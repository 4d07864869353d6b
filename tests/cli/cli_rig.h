#pragma once

#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtTest>

// Runs quillon-cli as the user does, a process of its own, while this test's event loop keeps the
// simulated module answering.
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
