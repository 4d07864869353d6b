// One settings truth: without --settings the command line reads exactly the files the window reads
// (the user's overlay first, then the program folder's quillon.ini), so port n is the same device
// in both; --settings FILE reads that file alone; --device replaces only the device of the port used.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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

    QJsonObject run(const QStringList& args, int* exit) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("userdata")));
        p.setProcessEnvironment(env);
        QEventLoop loop;
        connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        p.start(program, args + QStringList{QStringLiteral("--json")});
        if (p.state() != QProcess::NotRunning) loop.exec();
        *exit = p.exitCode();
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
        QVERIFY(a.start());
        QVERIFY(b.start());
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

    // --device takes the place of the device of the port in use; --port picks another port of the
    // same settings.
    void device_and_port() {
        int exit = -1;
        QJsonObject o = run({QStringLiteral("identify"), QStringLiteral("--device"), a.device_path()}, &exit);
        QCOMPARE(exit, 0);
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Qo-Ta-Kest"));
        QCOMPARE(o.value(QStringLiteral("device_given")).toString(), a.device_path());
        QVERIFY(!o.contains(QStringLiteral("port")));
        o = run({QStringLiteral("identify"), QStringLiteral("--port"), QStringLiteral("2")}, &exit);
        QCOMPARE(exit, 0);
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Qo-Ta-Kest"));
        QCOMPARE(o.value(QStringLiteral("port")).toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCliSettings)
#include "test_cli_settings.moc"
