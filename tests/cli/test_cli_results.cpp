// Results a production line can store: the fields every --json object carries (quillon-cli's entry
// in this process on the port double), and --results appending exactly one whole JSON line per run
// while eight programs run side by side on modules on pseudo-terminals.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "common/program_version.h"
#include "link/port_double.h"
#include "platform/serial_port.h"
#include "project/project_file.h"
#include "sim/sim_module.h"
#include "tests/cli/cli_rig.h"

namespace {
// The fields of every object, whatever the command and however it ended.
void check_common(const QJsonObject& o, const QString& command, int exit) {
    QCOMPARE(o.value(QStringLiteral("command")).toString(), command);
    QCOMPARE(o.value(QStringLiteral("exit")).toInt(-1), exit);
    // Differences found by diff are its result, not a failure.
    const bool success = exit == 0 || (command == QLatin1String("diff") && exit == 1);
    QCOMPARE(o.value(QStringLiteral("error")).isNull(), success);
    const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
    const QString started = o.value(QStringLiteral("started")).toString();
    const QString ended = o.value(QStringLiteral("ended")).toString();
    QVERIFY2(iso.match(started).hasMatch(), qPrintable(started));
    QVERIFY2(iso.match(ended).hasMatch(), qPrintable(ended));
    const qint64 ms = QDateTime::fromString(started, Qt::ISODateWithMs)
                          .msecsTo(QDateTime::fromString(ended, Qt::ISODateWithMs));
    QCOMPARE(o.value(QStringLiteral("duration_s")).toDouble(), double(ms) / 1000.0);
    QCOMPARE(o.value(QStringLiteral("station")).toString(), QSysInfo::machineHostName());
    for (const char* key : {"device", "name", "version"}) QVERIFY2(o.contains(QLatin1String(key)), key);
}

// The port double with the serial port's device map: port n is the device the settings file names
// (or --device in its place), and it opens only while that device's node exists.
class MappedPortDouble : public PortDouble {
public:
    explicit MappedPortDouble(const QString& settings_file) : m_settings_file(settings_file) {}
    QString device_for_port(int n) const override {
        const QString replaced = device_override(n);
        return replaced.isEmpty() ? QtSerialPort::device_in_settings(n, {m_settings_file}) : replaced;
    }
    void setPortOpen(bool open) override {
        if (open && !PortOpen()) {
            if (QFileInfo::exists(device_for_port(CommPort())))
                devices.insert(CommPort());
            else
                devices.remove(CommPort());
        }
        PortDouble::setPortOpen(open);
    }

private:
    QString m_settings_file;
};
}  // namespace

class TestCliResults : public QObject {
    Q_OBJECT

private slots:
    // One row per command: the common fields, the device as its canonical path with the name the
    // user gave beside it, the port when one was used (also the one whose device --device replaced),
    // the module's name and version.
    void common_fields_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit");
        QTest::addColumn<bool>("port");
        QTest::addColumn<bool>("module");
        QTest::newRow("identify --device") << QStringList{"identify", "--device=%DEV%"} << 0 << true << true;
        QTest::newRow("identify --port")
            << QStringList{"identify", "--settings", "%INI%", "--port", "3"} << 0 << true << true;
        QTest::newRow("read") << QStringList{"read", "--device=%DEV%", "-o", "%DIR%/out.qo-kest"} << 0 << true
                              << true;
        QTest::newRow("write") << QStringList{"write", "--device=%DEV%", "%DIR%/p.qo-kest"} << 0 << true
                               << true;
        QTest::newRow("diff") << QStringList{"diff", "--device=%DEV%", "%DIR%/p.qo-kest"} << 1 << true
                              << true;
        QTest::newRow("test, time limit")
            << QStringList{"test", "--device=%DEV%", "--seconds", "0.5"} << 7 << true << true;
        QTest::newRow("identify, no device")
            << QStringList{"identify", "--device=%DIR%/none"} << 3 << true << false;
        QTest::newRow("usage error") << QStringList{"identify", "--port", "99"} << 2 << false << false;
        QTest::newRow("export-csv, no file")
            << QStringList{"export-csv", "%DIR%/none.dat", "-o", "%DIR%/x.csv"} << 5 << false << false;
    }
    void common_fields() {
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(bool, port);
        QFETCH(bool, module);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // quillon-cli's entry in this process, the module on the port double in virtual time. The
        // device is a node in the test's folder named through a link, as /dev/serial/by-id/… names one.
        SimModule sim;
        sim.paced = false;
        const QString node = dir.filePath(QStringLiteral("ttyQoKest"));
        const QString device = dir.filePath(QStringLiteral("module"));
        QFile node_file(node);
        QVERIFY(node_file.open(QIODevice::WriteOnly));
        node_file.close();
        QVERIFY(QFile::link(node, device));
        const CliPortFactory make_port = [&sim](const QString& settings_file) {
            auto port = std::make_unique<MappedPortDouble>(settings_file);
            sim.serve(*port, 3);
            return port;
        };
        const QString ini = dir.filePath(QStringLiteral("quillon.ini"));
        QFile settings(ini);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[RS232]\r\nDEVICE_3=" + device.toUtf8() + "\r\n");
        settings.close();
        QFile project(dir.filePath(QStringLiteral("p.qo-kest")));
        QVERIFY(project.open(QIODevice::WriteOnly));
        project.write(project_file_text(version_caption(ProgramVersion{}),
                                        ProjectBytes{0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 55, 6, 1}));
        project.close();
        for (QString& a : args) {
            a.replace(QStringLiteral("%DEV%"), device);
            a.replace(QStringLiteral("%DIR%"), dir.path());
            a.replace(QStringLiteral("%INI%"), ini);
        }
        const QString results = dir.filePath(QStringLiteral("runs.jsonl"));
        const CliRun run =
            run_cli_here(args + QStringList{QStringLiteral("--json"), QStringLiteral("--results"), results},
                         dir.filePath(QStringLiteral("data")), make_port);
        QVERIFY2(run.exit == exit, run.out.constData());
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        check_common(o, args.first(), exit);
        if (QTest::currentTestFailed()) return;
        // The results file holds the same object as one line.
        QFile lines(results);
        QVERIFY(lines.open(QIODevice::ReadOnly));
        QCOMPARE(lines.readAll(), QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');

        const QString canonical = QFileInfo(node).canonicalFilePath();
        if (module) QCOMPARE(o.value(QStringLiteral("device")).toString(), canonical);
        // A device that is not there is named by the path given.
        for (const QString& arg : args)
            if (!module && arg.startsWith(QStringLiteral("--device=")))
                QCOMPARE(o.value(QStringLiteral("device")).toString(), arg.mid(9));
        if (args.contains(QStringLiteral("--device=") + device))
            QCOMPARE(o.value(QStringLiteral("device_given")).toString(), device);
        QCOMPARE(o.contains(QStringLiteral("port")), port);
        if (port && args.contains(QStringLiteral("--port")))
            QCOMPARE(o.value(QStringLiteral("port")).toInt(), 3);
        if (module) {
            QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Qo-Ta-Kest"));
            QCOMPARE(o.value(QStringLiteral("version")).toString(), QStringLiteral("V1.01a"));
        } else {
            QVERIFY(o.value(QStringLiteral("name")).isNull());
        }
        if (args.first() == QLatin1String("write"))
            QVERIFY(QFileInfo(o.value(QStringLiteral("backup")).toString()).isFile());
    }

    // Eight stations' worth of runs at once on one results file: every run leaves exactly one whole
    // line, and every line parses.
    void eight_side_by_side() {
        constexpr int kModules = 8;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::vector<std::unique_ptr<SimModule>> sims;
        for (int i = 0; i < kModules; ++i) {
            sims.push_back(std::make_unique<SimModule>());
            sims.back()->paced = false;
            sims.back()->diagnostics.animate = true;
            QVERIFY(sims.back()->start());
        }
        const QString results = dir.filePath(QStringLiteral("runs.jsonl"));
        std::vector<std::unique_ptr<QProcess>> runs;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kModules; ++i) {
                auto p = std::make_unique<QProcess>();
                p->setProcessEnvironment(env);
                const QString device = sims[size_t(i)]->device_path();
                // A test on each module, and an identify that finds no device (a failed run).
                const QStringList args =
                    round == 0 ? QStringList{QStringLiteral("test"), QStringLiteral("--device"), device}
                               : QStringList{QStringLiteral("identify"), QStringLiteral("--device"),
                                             device + QStringLiteral(".gone")};
                p->start(cli_program(), args + QStringList{QStringLiteral("--results"), results});
                runs.push_back(std::move(p));
            }
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto& p : runs)
                    if (p->state() != QProcess::NotRunning) return false;
                return true;
            },
            120000));
        QFile file(results);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 2 * kModules + 1);  // every line ends with its line break
        QVERIFY(lines.last().isEmpty());
        QMap<QString, int> passed_tests, failed_identifies;
        for (int i = 0; i < 2 * kModules; ++i) {
            QJsonParseError error;
            const QJsonObject o = QJsonDocument::fromJson(lines[i], &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, lines[i].constData());
            if (o.value(QStringLiteral("command")).toString() == QLatin1String("test")) {
                QCOMPARE(o.value(QStringLiteral("exit")).toInt(), 0);
                ++passed_tests[o.value(QStringLiteral("device_given")).toString()];
            } else {
                QCOMPARE(o.value(QStringLiteral("exit")).toInt(), 3);
                ++failed_identifies[o.value(QStringLiteral("device")).toString()];
            }
        }
        QCOMPARE(passed_tests.size(), kModules);
        QCOMPARE(failed_identifies.size(), kModules);
    }
};

QTEST_GUILESS_MAIN(TestCliResults)
#include "test_cli_results.moc"
