/*
 * Fills the table of command lines for quillon-cli, one row per case: the arguments, the module's
 * state, the expected exit code and patterns for the output and, where given, the error text. The
 * slot only supplies rows; running them is left to the inherited code.
 */
#include "tests/cli/cli_fixture.h"

// quillon-cli's arguments: help, version, wrong usage (exit 2 before any port is opened) and the
// list of ports.
class TestCliUsage : public CliCommandTest {
    Q_OBJECT

public:
    // Nothing here waits for a module: the entry function runs in this process.
    TestCliUsage() : CliCommandTest(Module::OnPty, CliFixture::Runner::InProcess) {}

private slots:
    void commands_data() {
        CliFixture::add_columns();
        const QString dev = QStringLiteral("--device=%DEV%");
        const QString set = QStringLiteral("--settings=%INI%");
        const QStringList record{"record", "-o", "%DIR%/rec.dat", "--seconds=0.5"};
        cli_row("version", {"--version"}, CliState::Normal, 0, "^quillon-cli V1\\.01a\\n$");
        cli_row("help", {"--help"}, CliState::Normal, 0, "Exit codes:");
        // From here on wrong usage gives 2: ^$ demands empty output, and the second pattern finds
        // the complaint.
        cli_row("no command", {}, CliState::Normal, 2, "^$", "no command given");
        cli_row("unknown command", {"fly"}, CliState::Normal, 2, "^$", "unknown command \"fly\"");
        cli_row("write without file", {"write", dev}, CliState::Normal, 2, "^$", "needs one project file");
        cli_row("read without -o", {"read", dev}, CliState::Normal, 2, "^$", "read needs -o FILE");
        cli_row("port out of range", {"identify", "--port=40"}, CliState::Normal, 2, "^$", "1 to 32");
        // The (^|\n) ties the 5 to a line start, so 15 or 25 cannot match; (.|\n)* spans the lines
        // up to port 32.
        cli_row("ports", {"ports", set}, CliState::Normal, 0,
                "(^|\\n)5\\t\\S+\\tpresent(.|\\n)*\\n32\\t/dev/\\S+\\tabsent");
        cli_row("record without -o", {"record", dev}, CliState::Normal, 2, "^$",
                "record needs -o FILE\\.dat");
        // The list already holds --seconds=0.5, so the option comes twice and the bad later value
        // must still be refused.
        cli_row("record, --seconds not a number", record + QStringList{dev, "--seconds=soon"},
                CliState::Normal, 2, "^$", "--seconds takes a positive number");
    }
};

QTEST_GUILESS_MAIN(TestCliUsage)
#include "test_cli_usage.moc"
