#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/cli_fixture.h"

// quillon-cli test against the simulated module: the production test's rows and verdict, the
// motor and servo sequence on the wire, and a module that never passes or stops answering. The time
// limit counts on the port's clock, so the rows run quillon-cli's entry in this process with the
// module on the port double in virtual time; one test runs the program against the module on a
// pseudo-terminal in real time.
class TestCliProductionTest : public CliCommandTest {
    Q_OBJECT

public:
    TestCliProductionTest() : CliCommandTest(Module::OnDouble) {}

private slots:
    // The program itself tests the module on a pseudo-terminal, in real time, up to its time limit.
    void test_on_a_pseudo_terminal_data() {
        CliFixture::add_columns();
        cli_row("test, module never passes", {"test", "--device=%DEV%", "--seconds=1"}, CliState::Normal, 7,
                "^servo 1: +NIO\\nservo 2: +NIO\\nservo 3: +NIO\\nservo 4: +NIO\\nmotor: +NIO\\n"
                "motor current: +NIO\\noutput current: +OK\\ninput motor up: +NIO\\ninput motor down: +NIO\\n"
                "input IR: +NIO\\nverdict: +NIO\\n$",
                "test ended by time limit without passing");
    }
    void test_on_a_pseudo_terminal() {
        CliFixture pty;
        pty.init();
        if (!QTest::currentTestFailed()) pty.command();
        pty.cleanup();
    }

    void commands_data() {
        CliFixture::add_columns();
        const QString dev = QStringLiteral("--device=%DEV%");
        const char* const nio_rows =
            "^servo 1: +NIO\\nservo 2: +NIO\\nservo 3: +NIO\\nservo 4: +NIO\\nmotor: +NIO\\n"
            "motor current: +NIO\\noutput current: +OK\\ninput motor up: +NIO\\ninput motor down: +NIO\\n"
            "input IR: +NIO\\nverdict: +NIO\\n$";
        cli_row("test", {"test", dev}, CliState::Animated, 0, "^(\\S.*: +OK\\n){10}verdict: +OK\\n$");
        // A module whose values never move never passes: NIO at the time limit.
        cli_row("test, module never passes", {"test", dev, "--seconds=1"}, CliState::Normal, 7, nio_rows,
                "test ended by time limit without passing");
        cli_row("test silent", {"test", dev}, CliState::Silent, 3, "^$", "no module answered");
        cli_row("test old firmware", {"test", dev}, CliState::OldFirmware, 8, "^$", "firmware V1\\.00a");
        cli_row("test wrong replies", {"test", dev}, CliState::WrongEcho, 7, "\\nverdict: +NIO\\n$",
                "stopped answering \\(5 polls in a row with a wrong reply\\)");
    }

    // The production test on the wire: test polls (0x12) from the first, "Test" stepping through
    // steps 1 to 8, and the motor and servo sequence in the slider value from the first tick; after
    // the pass the rest value goes out once more. --json carries every row.
    void test_json_and_sequence() {
        f.sim->diagnostics.animate = true;
        // The device is named through a link of the user's: the result gives its canonical path and
        // the name given.
        QFile node(f.device());
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        const QString cable = f.path(QStringLiteral("cable"));
        QVERIFY(QFile::link(f.device(), cable));
        const CliRun run =
            f.run({QStringLiteral("test"), QStringLiteral("--json"), QStringLiteral("--device=") + cable});
        QCOMPARE(run.exit, 0);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("verdict")).toString(), QStringLiteral("OK"));
        QCOMPARE(o.value(QStringLiteral("passed")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("ended_by")).toString(), QStringLiteral("passed"));
        QCOMPARE(o.value(QStringLiteral("module")).toString(), QStringLiteral("Qo-Ta-Kest V1.01a"));
        QCOMPARE(o.value(QStringLiteral("device")).toString(), QFileInfo(f.device()).canonicalFilePath());
        QCOMPARE(o.value(QStringLiteral("device_given")).toString(), cable);
        const QJsonArray rows = o.value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), 10);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("row")).toString(), QStringLiteral("servo 1"));
        QCOMPARE(rows.at(9).toObject().value(QStringLiteral("row")).toString(), QStringLiteral("input IR"));
        for (const QJsonValue& row : rows) {
            QCOMPARE(row.toObject().value(QStringLiteral("verdict")).toString(), QStringLiteral("OK"));
            QCOMPARE(row.toObject().value(QStringLiteral("seen")),
                     row.toObject().value(QStringLiteral("needed")));
        }

        QList<SimRequest> polls;
        for (const SimRequest& r : f.sim->requests)
            if (r.code != 0x01) polls << r;
        const int ticks = o.value(QStringLiteral("polls")).toInt();
        QCOMPARE(polls.size(), ticks + 1);  // and the closing poll
        QList<int> expected{100};
        for (const auto& [value, count] : std::initializer_list<std::pair<int, int>>{
                 {0, 20}, {100, 5}, {200, 20}, {100, 5}, {0, 20}, {100, 5}, {200, 19}, {100, 4}})
            for (int i = 0; i < count; ++i) expected << value;
        for (int k = 0; k < polls.size() - 1 && k < expected.size(); ++k) {
            QCOMPARE(polls[k].code, quint8(0x12));
            QCOMPARE(int(polls[k].p2), expected[k]);
            // "Test" checked: step 0 for 7 ticks, then steps 1 to 8 for 8 ticks each.
            QCOMPARE(int(polls[k].p1), k < 7 ? 0 : ((k - 7) / 8) % 8 + 1);
        }
        QCOMPARE(int(polls.last().p2), 100);
    }
};

QTEST_GUILESS_MAIN(TestCliProductionTest)
#include "test_cli_production_test.moc"
