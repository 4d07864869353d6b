/*
 * Runs command lines against a simulated module and compares exit code, stdout, stderr, the files
 * left behind and the requests the module received. init() builds a new folder, module and
 * settings file for each test and table row, and cleanup() takes them down, so no module state
 * carries over. commands_data() describes a row as arguments with placeholders, a module state and
 * the expected results; commands() sets that state, fills the placeholders, runs the command and
 * checks the outcome. The other tests cover what a row cannot express: byte-exact files, JSON
 * fields, the order of requests, a full disk and the pruning of backups.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "common/program_version.h"
#include "config/checked_write.h"
#include "platform/serial_port.h"
#include "project/config_backup.h"
#include "project/project_file.h"
#include "sim/sim_module.h"
#include "tests/cli/cli_rig.h"
#include "tests/platform/full_disk.h"

namespace {
// How the simulated module is set up for a row.
enum class State {
    Normal,
    Silent,
    // The module otherwise reports V1.01a, the version that identify --json counts as matching.
    OldFirmware,    // answers with V1.00a
    Lying,          // acknowledges a write but stores something else
    RefusedSpeed,   // light speed byte 11 holds 0, which the page refuses
    MissingDevice,  // --device names a path that does not exist
    BusyDevice,     // another program holds the device
    Animated,       // diagnostics: servos and motor follow the test slider, the inputs are pressed in turn
    WrongEcho,      // diagnostics: every poll answered with the other code
};

// Builds the text of a project file from default settings, with single bytes replaced by index.
// {{10, 55}, {12, 3}} turns byte 10 from 40 into 55 and byte 12 from 1 into 3. The defaults have
// to equal the configuration a fresh SimModule starts with, because the "diff same" row expects no
// difference for project_text({}).
QByteArray project_text(std::initializer_list<std::pair<int, int>> values) {
    ProjectBytes bytes{0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 40, 6, 1};
    for (auto [i, v] : values) bytes[size_t(i)] = quint8(v);
    return project_file_text(version_caption(ProgramVersion{}), bytes);
}
}  // namespace

// quillon-cli against the simulated module on a pseudo-terminal: each command with its module
// state, exit code and output.
class TestCli : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SimModule> sim;
    // Opened only for BusyDevice and kept as a member so that the port stays open after apply()
    // returns, while the command runs.
    std::unique_ptr<QtSerialPort> holder;  // keeps the device busy
    QString ini;

    QString path(const QString& name) const { return dir->filePath(name); }
    // The file is closed when f goes out of scope, so its whole content is on disk before a
    // command reads it. A failing QVERIFY normally leaves only this helper; the caller goes on,
    // with the failure recorded.
    void write_file(const QString& name, const QByteArray& text) {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Fills in the paths of the current run. Qt Test calls commands_data() before init(), when
    // neither the folder nor the module exists, so rows can only hold placeholders. A placeholder
    // may stand anywhere in an argument, as in --device=%DEV%, and text without one passes through
    // unchanged.
    QStringList expand(const QStringList& args) const {
        QStringList out;
        for (QString a : args) {
            a.replace(QStringLiteral("%DEV%"), sim->device_path());
            a.replace(QStringLiteral("%DIR%"), dir->path());
            a.replace(QStringLiteral("%INI%"), ini);
            out << a;
        }
        return out;
    }
    // Puts the module or the device into the state of a row. It needs the objects made by init()
    // and has to run before the command. Nothing is undone here, since the next row gets a new
    // module.
    void apply(State state) {
        switch (state) {
            case State::Silent:
                sim->silent = true;
                break;
            case State::OldFirmware:
                sim->firmware_version = QByteArrayLiteral("V1.00a");
                break;
            // The acknowledgement looks normal, so only reading the configuration back reveals
            // this state: after a write of 55 in byte 10 the module holds 56.
            case State::Lying:
                sim->config.fault = SimModule::Config::Fault::StoresOther;
                break;
            case State::RefusedSpeed:
                sim->config.bytes[11] = 0;
                break;
            case State::Animated:
                sim->diagnostics.animate = true;
                break;
            case State::WrongEcho:
                sim->diagnostics.fault = SimModule::Diagnostics::Fault::WrongEcho;
                break;
            // Port 3 leads to the simulated module through DEVICE_3 in the settings file, so this
            // takes the very device that the command is then told to open. Without the check on
            // PortOpen() the row could run with the device still free.
            case State::BusyDevice:
                holder = std::make_unique<QtSerialPort>();
                holder->set_settings_file(ini);
                holder->setCommPort(3);
                holder->setPortOpen(true);
                QVERIFY(holder->PortOpen());
                break;
            // Normal needs no change, and neither does MissingDevice: the rows with that state
            // name the absent path in their own arguments.
            default:
                break;
        }
    }

private slots:
    // Qt Test calls this before each test function and each table row. The module has to be
    // started before the settings file is written, because the file contains its device path.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        sim = std::make_unique<SimModule>();
        sim->paced = false;
        QVERIFY(sim->start());
        ini = path(QStringLiteral("quillon.ini"));
        // Ports 3 and 5 lead to the same device. A command without a port takes PORT=3, while
        // --port=5 shows that the option is looked up in the settings too; both must reach the one
        // module.
        write_file(QStringLiteral("quillon.ini"),
                   "[RS232]\r\nPORT=3\r\nDEVICE_3=" + sim->device_path().toUtf8() +
                       "\r\nDEVICE_5=" + sim->device_path().toUtf8() + "\r\n");
        // Has to be written after the settings file. commands() compares the two modification
        // times, and settings newer than this file count as changed by the command.
        write_file(QStringLiteral("same.qo-kest"), project_text({}));
        write_file(QStringLiteral("faster.qo-kest"), project_text({{10, 55}, {12, 3}}));
        // The header fits, but VERSION names a different program, which diff must refuse with exit
        // code 5.
        write_file(QStringLiteral("foreign.qo-kest"), "[Qo-Kest]\r\nVERSION=Other V1\r\n");
    }
    // Undoes init() in reverse: the port is released before the module behind it goes, and the
    // folder is removed last, with the files in it.
    void cleanup() {
        holder.reset();
        sim.reset();
        dir.reset();
    }

    // One row per command line. The exit codes expected here are 0 for success, 1 for a difference
    // found by diff, 2 for wrong usage, 3 for a device or module that cannot be reached, 4 for a
    // refused configuration or a recording cut off by wrong replies, 5 for a file problem, 6 for a
    // failed read-back, 7 for a production test not passed and 8 for a firmware version that
    // differs.
    void commands_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("out");  // regular expression over stdout
        QTest::addColumn<QString>("err");  // regular expression over stderr

        const QString dev = QStringLiteral("--device=%DEV%");
        const QString set = QStringLiteral("--settings=%INI%");
        // The patterns are searched for anywhere in the output, so a row that means the whole text
        // has to anchor it with ^ and $. They are decoded as UTF-8 because some hold characters
        // outside ASCII, such as the arrow in the diff output.
        auto row = [](const char* name, QStringList args, State state, int exit, const char* out,
                      const char* err = "") {
            QTest::newRow(name) << args << state << exit << QString::fromUtf8(out) << QString::fromUtf8(err);
        };
        row("version", {"--version"}, State::Normal, 0, "^quillon-cli V1\\.01a\\n$");
        row("help", {"--help"}, State::Normal, 0, "Exit codes:");
        row("no command", {}, State::Normal, 2, "^$", "no command given");
        row("unknown command", {"fly"}, State::Normal, 2, "^$", "unknown command \"fly\"");
        row("write without file", {"write", dev}, State::Normal, 2, "^$", "needs one project file");
        row("read without -o", {"read", dev}, State::Normal, 2, "^$", "read needs -o FILE");
        row("port out of range", {"identify", "--port=40"}, State::Normal, 2, "^$", "1 to 32");
        // Port 5 is present because the settings give it the module's device. The same match has
        // to reach a line for port 32, the highest number --port accepts, which has no device
        // behind it.
        row("ports", {"ports", set}, State::Normal, 0,
            "(^|\\n)5\\t\\S+\\tpresent(.|\\n)*\\n32\\t/dev/\\S+\\tabsent");
        row("identify", {"identify", dev}, State::Normal, 0, "^Qo-Ta-Kest V1\\.01a\\n$");
        row("identify by port", {"identify", set, "--port=5"}, State::Normal, 0, "^Qo-Ta-Kest V1\\.01a\\n$");
        row("identify, port from settings", {"identify", set}, State::Normal, 0, "^Qo-Ta-Kest V1\\.01a\\n$");
        // For identify an older firmware is only worth a remark on stderr and the exit code stays
        // 0. The commands read, diff, write, record and test stop with exit code 8 for the same
        // module.
        row("identify old firmware", {"identify", dev}, State::OldFirmware, 0, "^Qo-Ta-Kest V1\\.00a\\n$",
            "differs");
        // The slash at the end of the pattern makes sure that the message goes on with the path of
        // the device.
        row("identify silent", {"identify", dev}, State::Silent, 3, "^$", "no module answered on /");
        row("identify missing", {"identify", "--device=%DIR%/ttyGone"}, State::MissingDevice, 3, "^$",
            "ttyGone: no such device");
        row("identify busy", {"identify", dev}, State::BusyDevice, 3, "^$", "in use by another program");
        row("read", {"read", dev, "-o", "%DIR%/out.qo-kest"}, State::Normal, 0, "saved to .*out\\.qo-kest");
        // Byte 11 is 0 in this state. For a refused read, commands() also checks that out.qo-kest
        // was not created.
        row("read refused", {"read", dev, "-o", "%DIR%/out.qo-kest"}, State::RefusedSpeed, 4, "^$",
            "byte 11 .* holds 0");
        row("read old firmware", {"read", dev, "-o", "%DIR%/out.qo-kest"}, State::OldFirmware, 8, "^$",
            "firmware V1\\.00a");
        row("read old firmware ignored", {"read", dev, "--ignore-version", "-o", "%DIR%/out.qo-kest"},
            State::OldFirmware, 0, "saved");
        row("read silent", {"read", dev, "-o", "%DIR%/out.qo-kest"}, State::Silent, 3, "^$", "no module");
        row("diff same", {"diff", dev, "%DIR%/same.qo-kest"}, State::Normal, 0,
            "^no difference: \\S+ holds what \\S+same\\.qo-kest would write\\n$");
        // The module's value stands left of the arrow and the project's value right of it.
        // faster.qo-kest differs from the defaults in bytes 10 and 12 only, hence exactly two
        // lines.
        row("diff different", {"diff", dev, "%DIR%/faster.qo-kest"}, State::Normal, 1,
            "^motor speed %: 40 → 55\\nRoad-Train ID: 1 → 3\\n$");
        row("diff foreign file", {"diff", dev, "%DIR%/foreign.qo-kest"}, State::Normal, 5, "^$",
            "another program");
        row("diff old firmware", {"diff", dev, "%DIR%/faster.qo-kest"}, State::OldFirmware, 8, "^$",
            "differs|V1\\.00a");
        // The backup is reported before the success line. Its name carries the module, then date,
        // time and milliseconds with 8, 6 and 3 digits, then a part for the port.
        row("write", {"write", dev, "%DIR%/faster.qo-kest"}, State::Normal, 0,
            "backup: .*/backups/Qo-Ta-Kest_\\d{8}-\\d{6}-\\d{3}_\\S+\\.qo-kest\\nwritten and read back\\n$");
        row("write lying module", {"write", dev, "%DIR%/faster.qo-kest"}, State::Lying, 6, "^$",
            "holds 56 in byte 10 instead of 55");
        // The same fault as in the row above goes unnoticed here, because --no-verify skips the
        // read-back that would find it. The output must say so, and with --no-backup no backup
        // line may come first.
        row("write lying, not verified", {"write", dev, "--no-verify", "--no-backup", "%DIR%/faster.qo-kest"},
            State::Lying, 0, "^written \\(not read back\\)\\n$");
        row("write old firmware", {"write", dev, "%DIR%/faster.qo-kest"}, State::OldFirmware, 8, "^$",
            "V1\\.00a");
        row("write missing file", {"write", dev, "%DIR%/none.qo-kest"}, State::Normal, 5, "^$",
            "no such file");
        row("write silent", {"write", dev, "%DIR%/faster.qo-kest"}, State::Silent, 3, "^$", "no module");
        row("flash placeholder refused", {"flash", dev}, State::Normal, 5, "^$", "carries no firmware");
        // QUILLON_SOURCE_DIR has to be a string literal, since it is joined with its neighbours at
        // compile time. Naming the placeholder file explicitly must not get round the refusal.
        row("flash placeholder file refused",
            {"flash", dev, "--image=" QUILLON_SOURCE_DIR "/resources/firmware/101.bin"}, State::Normal, 5,
            "^$", "placeholder");
        row("flash unreadable file", {"flash", dev, "--image=%DIR%/none.bin"}, State::Normal, 5, "^$",
            "cannot read");
        // With the refusal switched off the transfer runs to its end: progress goes to stderr up
        // to the last block, and stdout gets one line with the total.
        row("flash", {"flash", dev, "--allow-placeholder"}, State::Normal, 0,
            "^firmware updated on .* \\(416 blocks\\)\\n$", "block 416 of 416");
        row("flash silent", {"flash", dev, "--allow-placeholder"}, State::Silent, 3, "^$", "no module");

        // Shared start of most record rows. The limit of 0.5 s is also the value commands() hands
        // to check_recording() after a successful run.
        const QStringList record{"record", "-o", "%DIR%/rec.dat", "--seconds=0.5"};
        row("record without -o", {"record", dev}, State::Normal, 2, "^$", "record needs -o FILE\\.dat");
        // The shared list already holds --seconds=0.5, so the option appears twice here and the
        // later, invalid value has to be noticed.
        row("record, --seconds not a number", record + QStringList{dev, "--seconds=soon"}, State::Normal, 2,
            "^$", "--seconds takes a positive number");
        row("record", record + QStringList{dev}, State::Normal, 0,
            "^\\d+ frames \\(0\\.\\d{3} s\\) recorded from \\S+ to \\S+/rec\\.dat\\n$");
        row("record by port", record + QStringList{set, "--port=5"}, State::Normal, 0, "recorded from");
        row("record silent", record + QStringList{dev}, State::Silent, 3, "^$", "no module answered on /");
        row("record missing", {"record", "--device=%DIR%/ttyGone", "-o", "%DIR%/rec.dat"},
            State::MissingDevice, 3, "^$", "ttyGone: no such device");
        row("record busy", record + QStringList{dev}, State::BusyDevice, 3, "^$",
            "in use by another program");
        row("record old firmware", record + QStringList{dev}, State::OldFirmware, 8, "^$",
            "firmware V1\\.00a");
        row("record old firmware ignored", record + QStringList{dev, "--ignore-version"}, State::OldFirmware,
            0, "recorded from");
        // Without a time limit a recording runs until an interrupt or a link failure.
        row("record wrong replies", {"record", dev, "-o", "%DIR%/rec.dat"}, State::WrongEcho, 4, "^$",
            "stopped answering \\(5 polls in a row with a wrong reply\\); \\S+/rec\\.dat keeps 0 whole "
            "frames");
        // init() creates no folder named none, so the file cannot be opened and the command must
        // fail with the path in its message.
        row("record unwritable file", {"record", dev, "-o", "%DIR%/none/rec.dat", "--seconds=0.5"},
            State::Normal, 5, "^$", "none/rec\\.dat: ");

        // Expected table when the module's values stand still. Output current is the one row that
        // passes without any movement; the other nine stay NIO, and so does the verdict.
        const char* const nio_rows =
            "^servo 1: +NIO\\nservo 2: +NIO\\nservo 3: +NIO\\nservo 4: +NIO\\nmotor: +NIO\\n"
            "motor current: +NIO\\noutput current: +OK\\ninput motor up: +NIO\\ninput motor down: +NIO\\n"
            "input IR: +NIO\\nverdict: +NIO\\n$";
        // The anchors and the count of ten require each row to be OK, with the verdict straight
        // after the tenth.
        row("test", {"test", dev}, State::Animated, 0, "^(\\S.*: +OK\\n){10}verdict: +OK\\n$");
        // A module whose values never move never passes: NIO at the time limit.
        row("test, module never passes", {"test", dev, "--seconds=1"}, State::Normal, 7, nio_rows,
            "test ended by time limit without passing");
        row("test silent", {"test", dev}, State::Silent, 3, "^$", "no module answered");
        row("test old firmware", {"test", dev}, State::OldFirmware, 8, "^$", "firmware V1\\.00a");
        // A broken link still yields the table with the verdict NIO and exit code 7, whereas
        // record ends with 4 after the same five wrong replies.
        row("test wrong replies", {"test", dev}, State::WrongEcho, 7, "\\nverdict: +NIO\\n$",
            "stopped answering \\(5 polls in a row with a wrong reply\\)");
    }
    // Runs one row: the module state first, then the command, then the checks from the exit code
    // to the files and the requests.
    void commands() {
        QFETCH(QStringList, args);
        QFETCH(State, state);
        QFETCH(int, exit);
        QFETCH(QString, out);
        QFETCH(QString, err);
        apply(state);
        // The second argument is the folder for the program's data; read_write_files() finds the
        // backups beneath it, under quillon/backups.
        const CliRun run = run_cli(expand(args), path(QStringLiteral("data")));
        const QString stdout_text = QString::fromUtf8(run.out);
        const QString stderr_text = QString::fromUtf8(run.err);
        // The exit code is checked first and its message shows both outputs, which usually explain
        // a wrong code. The two texts go into one arg() call, so a %3 that happens to occur in
        // stdout is not taken for a place marker.
        QVERIFY2(
            run.exit == exit,
            qPrintable(
                QStringLiteral("exit %1, stdout %2, stderr %3").arg(run.exit).arg(stdout_text, stderr_text)));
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
        // value(0) also copes with the row that has no arguments. A recording with exit code 0 ran
        // for its 0.5 s limit; one with exit code 4 ended on wrong replies, and passing 0 skips
        // the checks on count and duration.
        if (args.value(0) == QStringLiteral("record")) {
            // A recording that never began replaces nothing; one that began holds whole frames
            // and a time stamp for each.
            if (exit == 0 || exit == 4)
                check_recording(path(QStringLiteral("rec.dat")), stdout_text, exit == 0 ? 0.5 : 0);
            else
                QVERIFY(!QFile::exists(path(QStringLiteral("rec.dat"))));
        }
    }

    // The file of a read is the project file of the module's configuration; a write stores the
    // project in the module and leaves the module's previous configuration as a backup.
    void read_write_files() {
        // Any value other than the default 40 would do. It proves that the file and the later
        // backup come from the module and not from defaults.
        sim->config.bytes[10] = 77;
        CliRun run = run_cli(expand({QStringLiteral("read"), QStringLiteral("--device=%DEV%"),
                                     QStringLiteral("-o"), QStringLiteral("%DIR%/out.qo-kest")}),
                             path(QStringLiteral("data")));
        QCOMPARE(run.exit, 0);
        QFile out(path(QStringLiteral("out.qo-kest")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), project_text({{10, 77}}));

        run = run_cli(expand({QStringLiteral("write"), QStringLiteral("--device=%DEV%"),
                              QStringLiteral("%DIR%/faster.qo-kest")}),
                      path(QStringLiteral("data")));
        QCOMPARE(run.exit, 0);
        QCOMPARE(sim->config.bytes[10], quint8(55));
        QCOMPARE(sim->config.bytes[12], quint8(3));
        // Reading back and backing up must not count as writes, and the project must go out in a
        // single one.
        QCOMPARE(sim->config.writes, 1);
        const QDir backups(path(QStringLiteral("data/quillon/backups")));
        const QStringList names = backups.entryList({QStringLiteral("*.qo-kest")}, QDir::Files);
        QCOMPARE(names.size(), 1);
        QFile backup(backups.filePath(names.first()));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), project_text({{10, 77}}));
        // On the wire: the read; then identify and read (the backup), identify and write, identify and
        // read back.
        QList<quint8> codes;
        // The list of requests grows over both runs. The first two codes belong to read and the
        // other six to write.
        for (const SimRequest& r : sim->requests) codes << r.code;
        QCOMPARE(codes, (QList<quint8>{0x01, 0x04, 0x01, 0x04, 0x01, 0x03, 0x01, 0x04}));
    }

    // Whole frames as the module sent them, one time stamp each (milliseconds since the first frame,
    // never going back, within the time limit), and the count the output names.
    void check_recording(const QString& file, const QString& out, double seconds) {
        // Takes parameters, so Qt Test does not run it as a test although it stands among the
        // slots; commands() calls it.
        QFile frames(file);
        QVERIFY(frames.open(QIODevice::ReadOnly));
        const QByteArray bytes = frames.readAll();
        // A frame has 256 bytes. A file of 600 bytes would leave a remainder of 88, a frame cut
        // short.
        QCOMPARE(bytes.size() % 256, 0);
        const qsizetype count = bytes.size() / 256;
        QFile times(file + QStringLiteral(".time"));
        QVERIFY(times.open(QIODevice::ReadOnly));
        const QByteArray stamps = times.readAll();
        // Each stamp has 4 bytes, so 20 frames need a time file of 80 bytes. Both files may be
        // empty, as after a recording that keeps 0 whole frames; the loop below then does nothing.
        QCOMPARE(stamps.size(), count * 4);
        quint32 previous = 0;
        for (qsizetype k = 0; k < count; ++k) {
            // The first byte of each frame is 0x02. Checking it at every multiple of 256 also
            // shows that no byte was lost or added in between.
            QCOMPARE(quint8(bytes[k * 256]), quint8(0x02));
            const quint32 ms = qFromLittleEndian<quint32>(stamps.constData() + k * 4);
            if (k == 0) QCOMPARE(ms, 0u);
            // Equal stamps are allowed, since two frames can fall into the same millisecond.
            QVERIFY(ms >= previous);
            previous = ms;
        }
        // A second has 40 slots of 25 ms. For 0.5 s that allows 0.5 * 40 + 1 = 21 frames, the
        // extra one being the frame at time 0, and the last stamp may be at most 500.
        if (seconds > 0) {
            // At most one frame per 25 ms slot, and the run ends at its limit.
            QVERIFY2(count >= 2 && count <= qsizetype(seconds * 40) + 1, qPrintable(QString::number(count)));
            QVERIFY(previous <= quint32(seconds * 1000));
            QVERIFY2(out.startsWith(QString::number(count) + QStringLiteral(" frames")), qPrintable(out));
        }
    }

    // The production test on the wire: test polls (0x12) from the first, "Test" stepping through
    // steps 1 to 8, and the motor and servo sequence in the slider value from the first tick; after
    // the pass the rest value goes out once more. --json carries every row.
    void test_json_and_sequence() {
        // Without moving values the test would not pass, and the run would end at its time limit
        // instead.
        sim->diagnostics.animate = true;
        const CliRun run = run_cli(
            expand({QStringLiteral("test"), QStringLiteral("--json"), QStringLiteral("--device=%DEV%")}),
            path(QStringLiteral("data")));
        QCOMPARE(run.exit, 0);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("verdict")).toString(), QStringLiteral("OK"));
        QCOMPARE(o.value(QStringLiteral("passed")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("ended_by")).toString(), QStringLiteral("passed"));
        QCOMPARE(o.value(QStringLiteral("module")).toString(), QStringLiteral("Qo-Ta-Kest V1.01a"));
        // device holds the path with symbolic links resolved, while device_given repeats the
        // argument as it was passed.
        QCOMPARE(o.value(QStringLiteral("device")).toString(),
                 QFileInfo(sim->device_path()).canonicalFilePath());
        QCOMPARE(o.value(QStringLiteral("device_given")).toString(), sim->device_path());
        const QJsonArray rows = o.value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), 10);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("row")).toString(), QStringLiteral("servo 1"));
        QCOMPARE(rows.at(9).toObject().value(QStringLiteral("row")).toString(), QStringLiteral("input IR"));
        for (const QJsonValue& row : rows) {
            QCOMPARE(row.toObject().value(QStringLiteral("verdict")).toString(), QStringLiteral("OK"));
            QCOMPARE(row.toObject().value(QStringLiteral("seen")),
                     row.toObject().value(QStringLiteral("needed")));
        }

        // Drops the identify requests, code 0x01. What remains should be polls only; the loop
        // below checks their code.
        QList<SimRequest> polls;
        for (const SimRequest& r : sim->requests)
            if (r.code != 0x01) polls << r;
        const int ticks = o.value(QStringLiteral("polls")).toInt();
        QCOMPARE(polls.size(), ticks + 1);  // and the closing poll
        // Slider value expected at each tick: 100 at tick 0, 0 for ticks 1 to 20, 100 for 21 to
        // 25, 200 for 26 to 45 and so on, 99 values in all.
        QList<int> expected{100};
        for (const auto& [value, count] : std::initializer_list<std::pair<int, int>>{
                 {0, 20}, {100, 5}, {200, 20}, {100, 5}, {0, 20}, {100, 5}, {200, 19}, {100, 4}})
            for (int i = 0; i < count; ++i) expected << value;
        // Leaves out the closing poll, and compares only as far as the expected list reaches if
        // the run was longer. The step in p1 is 0 up to tick 6, 1 for ticks 7 to 14, 2 from tick
        // 15, 8 for ticks 63 to 70, and 1 again from tick 71.
        for (int k = 0; k < polls.size() - 1 && k < expected.size(); ++k) {
            QCOMPARE(polls[k].code, quint8(0x12));
            QCOMPARE(int(polls[k].p2), expected[k]);
            // "Test" checked: step 0 for 7 ticks, then steps 1 to 8 for 8 ticks each.
            QCOMPARE(int(polls[k].p1), k < 7 ? 0 : ((k - 7) / 8) % 8 + 1);
        }
        // 100 is the rest value, and it must be the last thing the module receives, whatever the
        // sequence was doing when the test passed.
        QCOMPARE(int(polls.last().p2), 100);
    }

    // The disk fills during a recording: exit 5, and both files keep the frames written whole,
    // one time stamp each.
    void record_full_disk() {
        FullDisk disk;
        disk.fill();
        if (disk.mounted()) {
            // Room for one page of frames (16) and one of time stamps.
            QFile filler(disk.file(QStringLiteral("filler")));
            // Frees two pages of 4096 bytes. One holds 4096 / 256 = 16 frames; the other takes
            // their stamps, 16 * 4 = 64 bytes. Frame 17 needs a third page, which the disk no
            // longer has.
            QVERIFY(filler.resize(filler.size() - 2 * 4096));
        }
        const QString file = disk.file(QStringLiteral("rec.dat"));
        // Given no --seconds, so that the failing write is what ends the recording and not a time
        // limit.
        const CliRun run = run_cli(
            expand({QStringLiteral("record"), QStringLiteral("--device=%DEV%"), QStringLiteral("-o"), file}),
            path(QStringLiteral("data")));
        // Comes before the checks, because a failing check returns from the test and would skip
        // it.
        disk.restore_limit();
        QVERIFY2(run.exit == 5, run.err.constData());
        // The division rounds down, so the next check fails if part of a frame is left at the end
        // of the file.
        const qint64 frames = QFileInfo(file).size() / 256;
        QCOMPARE(QFileInfo(file).size(), frames * 256);
        QCOMPARE(QFileInfo(file + QStringLiteral(".time")).size(), frames * 4);
        if (disk.mounted()) QCOMPARE(frames, 16);
        // With frames on disk the message has to name how many were kept. If not even one fitted,
        // it is an error about the file itself.
        QVERIFY2(QString::fromUtf8(run.err).contains(frames > 0
                                                         ? QStringLiteral("keeps %1 whole frames").arg(frames)
                                                         : QStringLiteral("rec.dat: ")),
                 run.err.constData());
        // Reached only when all the checks above have passed.
        disk.write_marker(QStringLiteral("test_cli"));
    }

    // record --json: the files and the counts.
    void record_json() {
        const CliRun run = run_cli(
            expand({QStringLiteral("record"), QStringLiteral("--json"), QStringLiteral("--device=%DEV%"),
                    QStringLiteral("-o"), QStringLiteral("%DIR%/rec.dat"), QStringLiteral("--seconds=0.3")}),
            path(QStringLiteral("data")));
        QCOMPARE(run.exit, 0);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("file")).toString(), path(QStringLiteral("rec.dat")));
        QCOMPARE(o.value(QStringLiteral("time_file")).toString(), path(QStringLiteral("rec.dat.time")));
        QCOMPARE(o.value(QStringLiteral("ended_by")).toString(), QStringLiteral("time limit"));
        QCOMPARE(o.value(QStringLiteral("timeouts")).toInt(), 0);
        QCOMPARE(o.value(QStringLiteral("wrong_replies")).toInt(), 0);
        // The reported count has to agree with both files, at 256 bytes per frame and 4 bytes per
        // stamp.
        const qint64 frames = o.value(QStringLiteral("frames")).toInteger();
        QCOMPARE(QFileInfo(path(QStringLiteral("rec.dat"))).size(), frames * 256);
        QCOMPARE(QFileInfo(path(QStringLiteral("rec.dat.time"))).size(), frames * 4);
        QVERIFY(o.value(QStringLiteral("seconds")).toDouble() <= 0.3);
    }

    // --json: one object per command, read back as JSON; a failure is {"error", "exit"}.
    void json_output() {
        CliRun run = run_cli(
            expand({QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--device=%DEV%")}),
            path(QStringLiteral("data")));
        QCOMPARE(run.exit, 0);
        QJsonParseError error;
        QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Qo-Ta-Kest"));
        QCOMPARE(o.value(QStringLiteral("version")).toString(), QStringLiteral("V1.01a"));
        QCOMPARE(o.value(QStringLiteral("version_matches")).toBool(), true);

        run = run_cli(expand({QStringLiteral("diff"), QStringLiteral("--json"),
                              QStringLiteral("--device=%DEV%"), QStringLiteral("%DIR%/faster.qo-kest")}),
                      path(QStringLiteral("data")));
        QCOMPARE(run.exit, 1);
        o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("same")).toBool(), false);
        // The differences follow the order of the bytes here, so the motor speed in byte 10 comes
        // before the ID in byte 12. The values are strings, as in the text output.
        const QJsonObject first = o.value(QStringLiteral("differences")).toArray().at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("setting")).toString(), QStringLiteral("motor speed %"));
        QCOMPARE(first.value(QStringLiteral("module")).toString(), QStringLiteral("40"));
        QCOMPARE(first.value(QStringLiteral("project")).toString(), QStringLiteral("55"));

        // Set between the runs, since the two commands before it need a module that answers.
        sim->silent = true;
        run = run_cli(
            expand({QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--device=%DEV%")}),
            path(QStringLiteral("data")));
        QCOMPARE(run.exit, 3);
        o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // keys() returns the names sorted, so this list must be sorted too. It is compared as a
        // whole: a field added to the failure object has to be entered here.
        QCOMPARE(o.keys(), (QStringList{"command", "device", "device_given", "duration_s", "ended", "error",
                                        "exit", "name", "started", "station", "version"}));
        QCOMPARE(o.value(QStringLiteral("exit")).toInt(), 3);
        // The name is there but null, because no module gave one. isNull() would be false for a
        // missing key.
        QVERIFY(o.value(QStringLiteral("name")).isNull());
        QVERIFY(o.value(QStringLiteral("error")).toString().contains(sim->device_path()));
    }

    // Backups: unique names, the oldest removed beyond 50, every module and port together.
    void backup_pruning() {
        // A fixed start time makes the file names predictable; each pass of the loop adds one
        // second.
        const QDateTime t0(QDate(2026, 12, 17), QTime(10, 0));
        const QByteArray bytes(21, '\x05');
        QStringList written;
        // Modules alternate and ports cycle through 1, 2 and 3, so the limit is shown to apply to
        // all of them together and not to each module or port.
        for (int i = 0; i < 52; ++i) {
            QString error;
            const QString p = config_backup_write(
                dir->path(), i % 2 ? QStringLiteral("Qo-Ri-Kest") : QStringLiteral("Qo-Ta-Kest"),
                QString::number(i % 3 + 1), bytes, QStringLiteral("Quillon V1.01a"), &error, t0.addSecs(i));
            QVERIFY2(!p.isEmpty(), qPrintable(error));
            written << p;
        }
        // The same module, port and millisecond twice: a name of its own.
        QString error;
        const QString twin =
            config_backup_write(dir->path(), QStringLiteral("Qo-Ri-Kest"), QStringLiteral("2"), bytes,
                                QStringLiteral("Quillon V1.01a"), &error, t0.addSecs(51));
        QVERIFY(!twin.isEmpty());
        QVERIFY(twin != written.last());
        const QStringList left =
            QDir(path(QStringLiteral("backups"))).entryList({QStringLiteral("*.qo-kest")}, QDir::Files);
        QCOMPARE(left.size(), kBackupsKept);
        // The loop wrote 52 files and the call after it one more. With 50 kept out of 53, the
        // three oldest, 0 to 2, must be gone.
        for (int i = 0; i < 3; ++i) QVERIFY(!QFile::exists(written.at(i)));
        for (int i = 3; i < 52; ++i) QVERIFY(QFile::exists(written.at(i)));
        // Pass 3 has an odd index, hence Qo-Ri-Kest; its port is 3 % 3 + 1 = 1 and its time
        // 10:00:03, which gives 100003-000 in the name.
        QVERIFY(QFileInfo(written.at(3))
                    .fileName()
                    .startsWith(QStringLiteral("Qo-Ri-Kest_20261217-100003-000_1")));
    }
};

// Provides main() with an application object that needs no display. The moc file is included below
// it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
