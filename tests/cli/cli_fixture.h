#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <memory>

#include "cli/cli_main.h"
#include "common/program_version.h"
#include "link/port_double.h"
#include "platform/serial_port.h"
#include "project/project_file.h"
#include "sim/sim_module.h"
#include "tests/cli/cli_rig.h"

// How the simulated module is set up for a row.
enum class CliState {
    Normal,
    Silent,
    OldFirmware,    // answers with V1.00a
    Lying,          // acknowledges a write but stores something else
    RefusedSpeed,   // light speed byte 11 holds 0, which the page refuses
    MissingDevice,  // --device names a path that does not exist
    BusyDevice,     // another program holds the device
    Animated,       // diagnostics: servos and motor follow the test slider, the inputs are pressed in turn
    WrongEcho,      // diagnostics: every poll answered with the other code
};
Q_DECLARE_METATYPE(CliState)

inline QByteArray cli_project_text(std::initializer_list<std::pair<int, int>> values) {
    ProjectBytes bytes{0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 40, 6, 1};
    for (auto [i, v] : values) bytes[size_t(i)] = quint8(v);
    return project_file_text(version_caption(ProgramVersion{}), bytes);
}

// One row of a command table (CliFixture::add_columns()): stdout and stderr as regular expressions.
inline void cli_row(const char* name, const QStringList& args, CliState state, int exit, const char* out,
                    const char* err = "") {
    QTest::newRow(name) << args << state << exit << QString::fromUtf8(out) << QString::fromUtf8(err);
}

// quillon-cli's tests by command: a folder with the settings (ports 3 and 5 name the simulated
// module's device, port 3 is the settings' port) and three project files, the simulated module on
// a pseudo-terminal, and the table of commands with their module state, exit code and output.
class CliFixture {
public:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SimModule> sim;
    std::unique_ptr<QtSerialPort> holder;  // keeps the device busy
    QString ini;

    QString path(const QString& name) const { return dir->filePath(name); }
    void write_file(const QString& name, const QByteArray& text) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QStringList expand(const QStringList& args) const {
        QStringList out;
        for (QString a : args) {
            a.replace(QStringLiteral("%DEV%"), device());
            a.replace(QStringLiteral("%DIR%"), dir->path());
            a.replace(QStringLiteral("%INI%"), ini);
            out << a;
        }
        return out;
    }
    // Where a row's command runs: quillon-cli as a process of its own (the simulated module on the
    // pseudo-terminal answers from this test's event loop meanwhile), or cli_main() in this process
    // on the port `make_port` gives (the real serial port unless a test sets another).
    enum class Runner { Process, InProcess };
    Runner runner = Runner::Process;
    CliPortFactory make_port = cli_serial_port;
    // Set before init(): the module is served on the in-memory port double in its virtual time and
    // every command runs in this process (ports 3 and 5 of the settings and port 1 of --device reach
    // it); a missing or busy device is the double's refusal to open.
    bool on_double = false;
    SerialPort::OpenFailure double_refusal = SerialPort::OpenFailure::None;

    // What %DEV% stands for: the module's pseudo-terminal, or on the double a path that names it.
    QString device() const {
        return on_double ? dir->filePath(QStringLiteral("ttyQoKest")) : sim->device_path();
    }

    // quillon-cli with `args` (placeholders expanded), its data folder in the test's folder.
    CliRun run(const QStringList& args) const {
        const QString data_home = path(QStringLiteral("data"));
        if (runner == Runner::Process) return run_cli(expand(args), data_home);
        return run_cli_here(expand(args), data_home, make_port);
    }

    void apply(CliState state) {
        switch (state) {
            case CliState::Silent:
                sim->silent = true;
                break;
            case CliState::OldFirmware:
                sim->firmware_version = QByteArrayLiteral("V1.00a");
                break;
            case CliState::Lying:
                sim->config.fault = SimModule::Config::Fault::StoresOther;
                break;
            case CliState::RefusedSpeed:
                sim->config.bytes[11] = 0;
                break;
            case CliState::Animated:
                sim->diagnostics.animate = true;
                break;
            case CliState::WrongEcho:
                sim->diagnostics.fault = SimModule::Diagnostics::Fault::WrongEcho;
                break;
            case CliState::MissingDevice:
                if (on_double) double_refusal = SerialPort::OpenFailure::NoDevice;
                break;
            case CliState::BusyDevice:
                if (on_double) {
                    double_refusal = SerialPort::OpenFailure::InUse;
                    break;
                }
                holder = std::make_unique<QtSerialPort>();
                holder->set_settings_file(ini);
                holder->setCommPort(3);
                holder->setPortOpen(true);
                QVERIFY(holder->PortOpen());
                break;
            default:
                break;
        }
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        sim = std::make_unique<SimModule>();
        sim->paced = false;
        double_refusal = SerialPort::OpenFailure::None;
        if (on_double) {
            runner = Runner::InProcess;
            make_port = [this](const QString&) {
                auto port = std::make_unique<PortDouble>();
                sim->serve(*port, 3);
                port->devices.insert(5);
                if (double_refusal == SerialPort::OpenFailure::NoDevice)
                    port->devices.remove(1);
                else
                    port->refuse_open = double_refusal;
                return port;
            };
        } else {
            QVERIFY(sim->start());
        }
        ini = path(QStringLiteral("quillon.ini"));
        write_file(QStringLiteral("quillon.ini"), "[RS232]\r\nPORT=3\r\nDEVICE_3=" + device().toUtf8() +
                                                      "\r\nDEVICE_5=" + device().toUtf8() + "\r\n");
        write_file(QStringLiteral("same.qo-kest"), cli_project_text({}));
        write_file(QStringLiteral("faster.qo-kest"), cli_project_text({{10, 55}, {12, 3}}));
        write_file(QStringLiteral("foreign.qo-kest"), "[Qo-Kest]\r\nVERSION=Other V1\r\n");
    }
    void cleanup() {
        holder.reset();
        sim.reset();
        dir.reset();
    }

    // ---- the table of commands ---------------------------------------------------------------
    static void add_columns() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CliState>("state");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");  // regular expression over stdout
        QTest::addColumn<QString>("err");  // regular expression over stderr
    }

    // One row: the command's exit code and output, and what it must leave behind.
    void command() {
        QFETCH(QStringList, args);
        QFETCH(CliState, state);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QFETCH(QString, err);
        apply(state);
        if (QTest::currentTestFailed()) return;
        const CliRun result = run(args);
        const QString stdout_text = QString::fromUtf8(result.out);
        const QString stderr_text = QString::fromUtf8(result.err);
        QVERIFY2(result.exit == exit, qPrintable(QStringLiteral("exit %1, stdout %2, stderr %3")
                                                     .arg(result.exit)
                                                     .arg(stdout_text, stderr_text)));
        QVERIFY2(QRegularExpression(out).match(stdout_text).hasMatch(), qPrintable(stdout_text));
        QVERIFY2(QRegularExpression(err).match(stderr_text).hasMatch(), qPrintable(stderr_text));
        // The user's settings are only read.
        QCOMPARE(
            QFileInfo(ini).lastModified() <= QFileInfo(path(QStringLiteral("same.qo-kest"))).lastModified(),
            true);
        // Placeholders never reach a module: nothing asked the module for its bootloader.
        if (exit == 5 && args.contains(QStringLiteral("flash")))
            for (const SimRequest& r : sim->requests) QVERIFY(r.code != 0x10);
        // A refused read writes no file.
        if (exit != 0 && args.contains(QStringLiteral("read")))
            QVERIFY(!QFile::exists(path(QStringLiteral("out.qo-kest"))));
        if (args.value(0) == QStringLiteral("record")) {
            // A recording that never began replaces nothing; one that began holds whole frames
            // and a time stamp for each.
            if (exit == 0 || exit == 4)
                check_recording(path(QStringLiteral("rec.dat")), stdout_text, exit == 0 ? 0.5 : 0);
            else
                QVERIFY(!QFile::exists(path(QStringLiteral("rec.dat"))));
        }
    }

    // Whole frames as the module sent them, one time stamp each (milliseconds since the first frame,
    // never going back, within the time limit), and the count the output names.
    static void check_recording(const QString& file, const QString& out, double seconds) {
        QFile frames(file);
        QVERIFY(frames.open(QIODevice::ReadOnly));
        const QByteArray bytes = frames.readAll();
        QCOMPARE(bytes.size() % 256, 0);
        const qsizetype count = bytes.size() / 256;
        QFile times(file + QStringLiteral(".time"));
        QVERIFY(times.open(QIODevice::ReadOnly));
        const QByteArray stamps = times.readAll();
        QCOMPARE(stamps.size(), count * 4);
        quint32 previous = 0;
        for (qsizetype k = 0; k < count; ++k) {
            QCOMPARE(quint8(bytes[k * 256]), quint8(0x02));
            const quint32 ms = qFromLittleEndian<quint32>(stamps.constData() + k * 4);
            if (k == 0) QCOMPARE(ms, 0u);
            QVERIFY(ms >= previous);
            previous = ms;
        }
        if (seconds > 0) {
            // At most one frame per 25 ms slot, and the run ends at its limit.
            QVERIFY2(count >= 2 && count <= qsizetype(seconds * 40) + 1, qPrintable(QString::number(count)));
            QVERIFY(previous <= quint32(seconds * 1000));
            QVERIFY2(out.startsWith(QString::number(count) + QStringLiteral(" frames")), qPrintable(out));
        }
    }
};

// The frame of a command table: the fixture made before each row and cleared after it, and the
// row run by CliFixture::command(). A program derives from it and fills commands_data().
class CliCommandTest : public QObject {
    Q_OBJECT

protected:
    // Where the module answers: on a pseudo-terminal (each command runs as `runner` says), or on
    // the port double in virtual time (each command in this process).
    enum class Module { OnPty, OnDouble };
    explicit CliCommandTest(Module module, CliFixture::Runner runner = CliFixture::Runner::Process) {
        f.on_double = module == Module::OnDouble;
        f.runner = runner;
    }

    CliFixture f;

private slots:
    void init() { f.init(); }
    void cleanup() { f.cleanup(); }
    void commands() { f.command(); }
};
