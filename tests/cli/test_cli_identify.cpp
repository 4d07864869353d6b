#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/cli_fixture.h"

// quillon-cli identify against the simulated module: the port from --device, --port or the
// settings, a module that is silent, missing, busy or runs other firmware; and --json.
class TestCliIdentify : public CliCommandTest {
    Q_OBJECT

public:
    // The module on the port double: the entry function runs in this process in virtual time.
    TestCliIdentify() : CliCommandTest(Module::OnDouble) {}

private slots:
    void commands_data() {
        CliFixture::add_columns();
        const QString dev = QStringLiteral("--device=%DEV%");
        const QString set = QStringLiteral("--settings=%INI%");
        cli_row("identify", {"identify", dev}, CliState::Normal, 0, "^Qo-Ta-Kest V1\\.01a\\n$");
        cli_row("identify by port", {"identify", set, "--port=5"}, CliState::Normal, 0,
                "^Qo-Ta-Kest V1\\.01a\\n$");
        cli_row("identify, port from settings", {"identify", set}, CliState::Normal, 0,
                "^Qo-Ta-Kest V1\\.01a\\n$");
        cli_row("identify old firmware", {"identify", dev}, CliState::OldFirmware, 0,
                "^Qo-Ta-Kest V1\\.00a\\n$", "differs");
        cli_row("identify silent", {"identify", dev}, CliState::Silent, 3, "^$", "no module answered on /");
        cli_row("identify missing", {"identify", "--device=%DIR%/ttyGone"}, CliState::MissingDevice, 3, "^$",
                "ttyGone: no such device");
        cli_row("identify busy", {"identify", dev}, CliState::BusyDevice, 3, "^$",
                "in use by another program");
    }

    // --json: one object per command, read back as JSON; a failure is {"error", "exit"}.
    void json_output() {
        CliRun run =
            f.run({QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--device=%DEV%")});
        QCOMPARE(run.exit, 0);
        QJsonParseError error;
        QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("Qo-Ta-Kest"));
        QCOMPARE(o.value(QStringLiteral("version")).toString(), QStringLiteral("V1.01a"));
        QCOMPARE(o.value(QStringLiteral("version_matches")).toBool(), true);

        run = f.run({QStringLiteral("diff"), QStringLiteral("--json"), QStringLiteral("--device=%DEV%"),
                     QStringLiteral("%DIR%/faster.qo-kest")});
        QCOMPARE(run.exit, 1);
        o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("same")).toBool(), false);
        const QJsonObject first = o.value(QStringLiteral("differences")).toArray().at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("setting")).toString(), QStringLiteral("motor speed %"));
        QCOMPARE(first.value(QStringLiteral("module")).toString(), QStringLiteral("40"));
        QCOMPARE(first.value(QStringLiteral("project")).toString(), QStringLiteral("55"));

        f.sim->silent = true;
        run = f.run({QStringLiteral("identify"), QStringLiteral("--json"), QStringLiteral("--device=%DEV%")});
        QCOMPARE(run.exit, 3);
        o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The device named is the one used (no other name beside it), on the port whose device it replaced.
        QCOMPARE(o.keys(), (QStringList{"command", "device", "duration_s", "ended", "error", "exit", "name",
                                        "port", "started", "station", "version"}));
        QCOMPARE(o.value(QStringLiteral("device")).toString(), f.device());
        QVERIFY(o.value(QStringLiteral("name")).isNull());
        QCOMPARE(o.value(QStringLiteral("exit")).toInt(), 3);
        QVERIFY(o.value(QStringLiteral("error")).toString().contains(f.device()));
    }
};

QTEST_GUILESS_MAIN(TestCliIdentify)
#include "test_cli_identify.moc"
