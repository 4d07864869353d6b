// One settings truth: without --settings the command line reads exactly the files the window reads
// (the user's overlay first, then the program folder's quillon.ini), so port n is the same device
// in both; --settings FILE reads that file alone; --device replaces only the device of the port used.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/serial_port.h"
#include "project/program_folders.h"
#include "sim/sim_module.h"
#include "tests/cli/cli_rig.h"

namespace {
bool put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
}  // namespace

class TestCliSettings : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    QString program;  // <root>/bin/quillon-cli, data in <root>/share/quillon as installed
    QString data;
    QString config;  // the user's configuration folder (XDG_CONFIG_HOME)
    SimModule a, b;  // two modules: the shipped file names one, the user's overlay the other
    SimModule c;     // a module whose identification reply never ends

    QJsonObject run(const QStringList& args, int* exit, QString* err = nullptr) {
        QProcess p;
        p.setWorkingDirectory(root.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("userdata")));
        p.setProcessEnvironment(env);
        QEventLoop loop;
        connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        p.start(program, args + QStringList{QStringLiteral("--json")});
        if (p.state() != QProcess::NotRunning) loop.exec();
        *exit = p.exitCode();
        if (err) *err = QString::fromUtf8(p.readAllStandardError());
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

private slots:
    void initTestCase() {
        QVERIFY(root.isValid());
        program = root.filePath(QStringLiteral("bin/quillon-cli"));
        data = root.filePath(QStringLiteral("share/quillon"));
        config = root.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("bin"))));
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QFile::copy(cli_program(), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(cli_program())));
        a.paced = b.paced = false;
        b.module_name = QByteArrayLiteral("Qo-Ri-Kest");
        c.paced = false;
        c.identify_reply = QByteArrayLiteral("\x01Qo-Ta-Ke");
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(c.start());
        // Another name of module a, as a user's own symbolic link or /dev/serial/by-id/… gives it.
        QVERIFY(QFile::link(a.device_path(), root.filePath(QStringLiteral("cable-a"))));
        // Settings that name no port; port 1 is a device that is not there, the reply limit short.
        QVERIFY(put(root.filePath(QStringLiteral("noport.ini")),
                    "[RS232]\r\nDEVICE_1=/dev/ttyQoKestNowhere\r\nREPLY_LIMIT_MS=150\r\n"));
        // Shipped: port 2 is module a, port 3 module b, and the port in use is 2. The user's overlay
        // (as the window writes it) picked port 3.
        QVERIFY(put(data + QStringLiteral("/quillon.ini"),
                    "[RS232]\r\nPORT=2\r\nDEVICE_2=" + a.device_path().toUtf8() +
                        "\r\nDEVICE_3=" + b.device_path().toUtf8() + "\r\n"));
        QVERIFY(put(settings_overlay_path(data, config), "[RS232]\r\nPORT=3\r\n"));
    }

    // Without --settings: the window's files, the overlay's port first.
    void same_files_as_the_window() {
        const QStringList files = settings_read_paths(data, config);
        QCOMPARE(files.size(), 2);
        const QString window_device = QtSerialPort::device_in_settings(3, files);
        int exit = -1;
        const QJsonObject o = run({QStringLiteral("identify")}, &exit);
        QCOMPARE(exit, 0);
        QCOMPARE(o.value(QStringLiteral("port")).toInt(), 3);
        QCOMPARE(o.value(QStringLiteral("device")).toString(), QFileInfo(window_device).canonicalFilePath());
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Qo-Ri-Kest"));
    }

    // --settings FILE: that file alone, no overlay.
    void settings_file_alone() {
        int exit = -1;
        const QJsonObject o = run(
            {QStringLiteral("identify"), QStringLiteral("--settings"), data + QStringLiteral("/quillon.ini")},
            &exit);
        QCOMPARE(exit, 0);
        QCOMPARE(o.value(QStringLiteral("port")).toInt(), 2);
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Qo-Ta-Kest"));
    }

    // --device takes the place of the device of the port used (--port, else the settings' port,
    // else port 1), in memory: every other key still comes from the settings and no file is
    // written. The result names the port used, the device's canonical path and the name given.
    void device_in_place_of_the_port_data() {
        QTest::addColumn<QStringList>("args");  // %A%, %B%, %C%: the modules' links; %PTY_A% …: their nodes
        QTest::addColumn<int>("exit");
        QTest::addColumn<int>("port");          // 0: no port in the result
        QTest::addColumn<QString>("name");      // empty: null
        QTest::addColumn<QString>("device");    // the canonical path
        QTest::addColumn<QString>("given");     // device_given; empty: none
        QTest::addColumn<QString>("log_note");  // what the kept link log holds; empty: none kept
        const QString ta = QStringLiteral("Qo-Ta-Kest");
        const QString ri = QStringLiteral("Qo-Ri-Kest");
        QTest::newRow("--device, the overlay's port")
            << QStringList{"identify", "--device", "%A%"} << 0 << 3 << ta << "%PTY_A%"
            << "%A%"
            << "";
        QTest::newRow("--device with --port")
            << QStringList{"identify", "--port", "2", "--device", "%B%"} << 0 << 2 << ri << "%PTY_B%"
            << "%B%"
            << "";
        QTest::newRow("--port alone") << QStringList{"identify", "--port", "2"} << 0 << 2 << ta << "%PTY_A%"
                                      << ""
                                      << "";
        QTest::newRow("--device with --settings")
            << QStringList{"identify", "--settings", "%SHIPPED%", "--device", "%B%"} << 0 << 2 << ri
            << "%PTY_B%"
            << "%B%"
            << "";
        QTest::newRow("--device with --settings that name no port")
            << QStringList{"identify", "--settings", "%NOPORT%", "--device", "%A%"} << 0 << 1 << ta
            << "%PTY_A%"
            << "%A%"
            << "";
        QTest::newRow("--device through a symbolic link of the user's")
            << QStringList{"identify", "--device", "%ROOT%/cable-a"} << 0 << 3 << ta << "%PTY_A%"
            << "%ROOT%/cable-a"
            << "";
        QTest::newRow("--device as a relative path")
            << QStringList{"identify", "--device", "cable-a"} << 0 << 3 << ta << "%PTY_A%"
            << "cable-a"
            << "";
        QTest::newRow("--device by its canonical path")
            << QStringList{"identify", "--device", "%PTY_A%"} << 0 << 3 << ta << "%PTY_A%"
            << ""
            << "";
        QTest::newRow("--device that is missing")
            << QStringList{"identify", "--device", "%ROOT%/ttyNone"} << 3 << 3 << ""
            << "%ROOT%/ttyNone"
            << ""
            << "";
        // The settings' reply limit still holds for the named device.
        QTest::newRow("--device keeps the settings' reply limit")
            << QStringList{"identify", "--settings", "%NOPORT%", "--device", "%C%"} << 3 << 1 << ""
            << "%PTY_C%"
            << "%C%"
            << "# time-out: no complete identification in 150 ms (9 bytes)";
    }
    void device_in_place_of_the_port() {
        QFETCH(QStringList, args);
        QFETCH(int, exit);
        QFETCH(int, port);
        QFETCH(QString, name);
        QFETCH(QString, device);
        QFETCH(QString, given);
        QFETCH(QString, log_note);
        const auto expand = [this](QString text) {
            text.replace(QStringLiteral("%PTY_A%"), QFileInfo(a.device_path()).canonicalFilePath());
            text.replace(QStringLiteral("%PTY_B%"), QFileInfo(b.device_path()).canonicalFilePath());
            text.replace(QStringLiteral("%PTY_C%"), QFileInfo(c.device_path()).canonicalFilePath());
            text.replace(QStringLiteral("%A%"), a.device_path());
            text.replace(QStringLiteral("%B%"), b.device_path());
            text.replace(QStringLiteral("%C%"), c.device_path());
            text.replace(QStringLiteral("%SHIPPED%"), data + QStringLiteral("/quillon.ini"));
            text.replace(QStringLiteral("%NOPORT%"), root.filePath(QStringLiteral("noport.ini")));
            text.replace(QStringLiteral("%ROOT%"), root.path());
            return text;
        };
        for (QString& arg : args) arg = expand(arg);
        const QStringList files{data + QStringLiteral("/quillon.ini"), settings_overlay_path(data, config),
                                root.filePath(QStringLiteral("noport.ini"))};
        QList<QDateTime> written;
        for (const QString& file : files) written << QFileInfo(file).lastModified();
        // What the program folder and the settings' folder hold (the data folder takes kept logs).
        const auto listing = [this] {
            QStringList names = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            names.removeAll(QStringLiteral("userdata"));
            return names + QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) +
                   QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        };
        const QStringList folder_before = listing();

        int code = -1;
        QString err;
        const QJsonObject o = run(args, &code, &err);
        QVERIFY2(code == exit, qPrintable(err));
        QCOMPARE(o.value(QStringLiteral("exit")).toInt(), exit);
        QCOMPARE(o.contains(QStringLiteral("port")), port != 0);
        if (port != 0) QCOMPARE(o.value(QStringLiteral("port")).toInt(), port);
        QCOMPARE(o.value(QStringLiteral("name")).toString(), name);
        QCOMPARE(o.value(QStringLiteral("name")).isNull(), name.isEmpty());
        QCOMPARE(o.value(QStringLiteral("device")).toString(), expand(device));
        QCOMPARE(o.contains(QStringLiteral("device_given")), !given.isEmpty());
        if (!given.isEmpty()) QCOMPARE(o.value(QStringLiteral("device_given")).toString(), expand(given));
        // The settings are only read, and no file of the device's name is made beside them.
        for (qsizetype i = 0; i < files.size(); ++i) QCOMPARE(QFileInfo(files[i]).lastModified(), written[i]);
        QCOMPARE(listing(), folder_before);
        QCOMPARE(err.contains(QStringLiteral("link log kept in")), exit != 0);
        if (!log_note.isEmpty()) {
            const QRegularExpressionMatch kept =
                QRegularExpression(QStringLiteral("link log kept in (\\S+)\\n")).match(err);
            QVERIFY2(kept.hasMatch(), qPrintable(err));
            QFile log(kept.captured(1));
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QByteArray text = log.readAll();
            QVERIFY2(text.contains(log_note.toUtf8()), text.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestCliSettings)
#include "test_cli_settings.moc"
