#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "app/frm_main.h"
#include "common/program_version.h"
#include "common/scripted_host.h"
#include "config/cv_image.h"
#include "link/port_double.h"
#include "project/project_file.h"
#include "project/project_values.h"
#include "sim/sim_module.h"
#include "tests/app/sim_window.h"
#include "tests/cli/cli_rig.h"

namespace {
constexpr char kOmit[] = "<omit>";

// A project as this program saves it (every key present), with `key` set to `value` or left out.
QByteArray hostile_project(int key, const QString& value) {
    QByteArray text = "[Qo-Kest]\r\nVERSION=" + version_caption(ProgramVersion{}).toUtf8() + "\r\n[CV]\r\n";
    const int plain[kProjectBytes] = {0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 40, 6, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kProjectBytes; ++i) {
        if (i == key && value == QLatin1String(kOmit)) continue;
        const QString v = i == key ? value : QString::number(plain[i]);
        text += project_cv_key(i).toUtf8() + "=" + v.toUtf8() + "\r\n";
    }
    return text;
}

// The port double, counting the times it is opened.
class CountedPortDouble : public PortDouble {
public:
    explicit CountedPortDouble(int* opens) : m_opens(opens) {}
    void setPortOpen(bool open) override {
        if (open) ++*m_opens;
        PortDouble::setPortOpen(open);
    }

private:
    int* m_opens;
};

// A page that differs from the fresh one in every control, so a half-loaded page shows.
const QByteArray kBefore = QByteArray::fromHex(
    "00010001610035010000"
    "4b0904"
    "0000000000000000");
}  // namespace

// One table of hostile project values, run against both front ends: quillon-cli write and the
// window's Open. Both refuse the same values (the command line with exit 5 naming the key and the
// value before it opens the device; the window with its "Error" box, page and project as they were)
// and send the same bytes for every value they take. The table's writes run the command line's
// entry function in this process against a module of its own on the port double in virtual time;
// diff runs quillon-cli as a process against the window's module on a pseudo-terminal.
class TestCliProjectValues : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<SimModule> sim;
    std::unique_ptr<SimModule> cli_sim;  // the command line's module, on the port double
    int cli_opens = 0;                   // times the command line opened its port
    ScriptedDialogs dialogs;
    std::unique_ptr<frm_main> window;
    QString before_path;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        sim = std::make_unique<SimModule>();
        sim->paced = false;
        QVERIFY(sim->start());
        cli_sim = std::make_unique<SimModule>();
        cli_sim->paced = false;
        window = start_window_on_sim(dir, *sim, dialogs);
        QVERIFY(window);
        before_path = dir.filePath(QStringLiteral("before.qo-kest"));
        ProjectBytes before{};
        for (int i = 0; i < kProjectBytes; ++i) before[size_t(i)] = quint8(kBefore[i]);
        QVERIFY(project_file_write(before_path, version_caption(ProgramVersion{}), before).ok);
    }
    void cleanupTestCase() {
        window.reset();
        sim.reset();
        cli_sim.reset();
    }

    void both_front_ends_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("sent");  // byte `key` as both send it; -1: refused

        QTest::newRow("motor 300") << 10 << "300" << -1;
        QTest::newRow("motor 101") << 10 << "101" << -1;
        QTest::newRow("motor 200") << 10 << "200" << -1;
        QTest::newRow("motor -1") << 10 << "-1" << -1;
        QTest::newRow("motor abc") << 10 << "abc" << -1;
        QTest::newRow("motor 12abc") << 10 << "12abc" << -1;
        QTest::newRow("motor empty") << 10 << "" << -1;
        QTest::newRow("motor 7.5") << 10 << "7.5" << -1;
        QTest::newRow("motor 100") << 10 << "100" << 100;
        QTest::newRow("motor 0") << 10 << "0" << 0;
        QTest::newRow("motor 007 with blanks") << 10 << " 007 " << 7;
        QTest::newRow("motor missing") << 10 << kOmit << 0;
        QTest::newRow("light speed 0") << 11 << "0" << -1;
        QTest::newRow("light speed 11") << 11 << "11" << -1;
        QTest::newRow("light speed 255") << 11 << "255" << -1;
        QTest::newRow("light speed missing") << 11 << kOmit << -1;
        QTest::newRow("light speed 1") << 11 << "1" << 1;
        QTest::newRow("light speed 10") << 11 << "10" << 10;
        QTest::newRow("road train 8") << 12 << "8" << -1;
        QTest::newRow("road train 254") << 12 << "254" << -1;
        QTest::newRow("road train 0 as 1") << 12 << "0" << 1;
        QTest::newRow("road train 255 as 1") << 12 << "255" << 1;
        QTest::newRow("road train missing as 1") << 12 << kOmit << 1;
        QTest::newRow("road train 7") << 12 << "7" << 7;
        QTest::newRow("bluetooth 2") << 7 << "2" << -1;
        QTest::newRow("bluetooth 1") << 7 << "1" << 1;
        QTest::newRow("flags 255") << 6 << "255" << 255;
        QTest::newRow("flags 256") << 6 << "256" << -1;
        QTest::newRow("reserved 300") << 5 << "300" << -1;
        QTest::newRow("reserved abc") << 5 << "abc" << -1;
        QTest::newRow("reserved 77 rebuilt as 0") << 5 << "77" << 0;
        QTest::newRow("version byte rebuilt") << 1 << "9" << int(ProgramVersion{}.major);
    }
    void both_front_ends() {
        QFETCH(int, key);
        QFETCH(QString, value);
        QFETCH(int, sent);
        const bool refused = sent < 0;
        const QString path = dir.filePath(QStringLiteral("hostile.qo-kest"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(hostile_project(key, value));
        }

        // The command line.
        cli_sim->config.bytes.fill(0xEE);
        cli_sim->received.clear();
        cli_opens = 0;
        const CliPortFactory make_port = [this](const QString&) {
            auto port = std::make_unique<CountedPortDouble>(&cli_opens);
            cli_sim->serve(*port, 1);
            return port;
        };
        const CliRun run =
            run_cli_here({QStringLiteral("write"), path,
                          QStringLiteral("--device=") + dir.filePath(QStringLiteral("ttyQoKest")),
                          QStringLiteral("--no-backup"), QStringLiteral("--json")},
                         dir.filePath(QStringLiteral("data")), make_port);
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        QByteArray by_cli;
        for (int i = 0; i < kProjectBytes; ++i) by_cli += char(cli_sim->config.bytes[size_t(i)]);
        if (refused) {
            QCOMPARE(run.exit, 5);
            const QString error = json.value(QStringLiteral("error")).toString();
            const QString named = value == QLatin1String(kOmit)
                                      ? project_cv_key(key) + QStringLiteral(" is missing")
                                      : project_cv_key(key) + QLatin1Char('=') + value;
            QVERIFY2(error.contains(named), qPrintable(error));
            QVERIFY2(cli_sim->received.isEmpty(), "the module was sent something");
            QVERIFY2(cli_opens == 0, "the device was opened");
        } else {
            QVERIFY2(run.exit == 0, run.out.constData());
            QCOMPARE(int(quint8(by_cli[key])), sent);
        }

        // The window: a known project first, then the hostile one.
        window->project().project_load(before_path);
        QTRY_VERIFY(dialogs.open_count() == 0);
        dialogs.messages.clear();
        const ConfigValues page_before = window->config().page().values();
        window->project().project_load(path);
        QTRY_VERIFY(dialogs.open_count() == 0);
        if (refused) {
            QCOMPARE(dialogs.messages.size(), 1);
            const QString text = dialogs.messages.first().text;
            QVERIFY2(text.startsWith(QStringLiteral("Error")), qPrintable(text));
            QVERIFY2(text.contains(project_cv_key(key)), qPrintable(text));
            QCOMPARE(dialogs.messages.first().icon, MsgIcon::Error);
            QCOMPARE(window->config().page().values(), page_before);
            QCOMPARE(window->state().project_path, before_path);
            QVERIFY(!window->config().changed());
        } else {
            QVERIFY(dialogs.messages.isEmpty());
            QCOMPARE(window->state().project_path, path);
            window->config().cv_image_build();
            QCOMPARE(window->config().image().travelling(), by_cli);
        }
    }

    // diff compares what a write would send: a module that holds it shows no difference and says so.
    void diff_without_difference_says_so() {
        const QString path = dir.filePath(QStringLiteral("same.qo-kest"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(hostile_project(12, QStringLiteral("0")));  // Road-Train ID 0: sent as 1
        file.close();
        const QByteArray fresh = QByteArray::fromHex(
            "000100016100"
            "0f000000"
            "280601"
            "0000000000000000");
        for (int i = 0; i < kProjectBytes; ++i) sim->config.bytes[size_t(i)] = quint8(fresh[i]);
        const CliRun run =
            run_cli({QStringLiteral("diff"), path, QStringLiteral("--device=") + sim->device_path()},
                    dir.filePath(QStringLiteral("data")));
        QVERIFY2(run.exit == 0, run.err.constData());
        QVERIFY2(run.out.startsWith("no difference"), run.out.constData());
    }
};

QTEST_MAIN(TestCliProjectValues)
#include "test_cli_project_values.moc"
