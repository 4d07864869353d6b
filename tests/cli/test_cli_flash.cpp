#include "tests/cli/cli_fixture.h"

// quillon-cli flash against the simulated module's bootloader: the placeholder images refused
// before anything reaches the module, a file that cannot be read, an update and a silent module.
class TestCliFlash : public CliCommandTest {
    Q_OBJECT

public:
    // The module on the port double: the entry function runs in this process in virtual time.
    TestCliFlash() : CliCommandTest(Module::OnDouble) {}

private slots:
    void commands_data() {
        CliFixture::add_columns();
        const QString dev = QStringLiteral("--device=%DEV%");
        cli_row("flash placeholder refused", {"flash", dev}, CliState::Normal, 5, "^$",
                "placeholder that no module can run; nothing sent \\(--allow-placeholder or \\[FIRMWARE\\] "
                "ALLOW_PLACEHOLDER=1 in ");
        cli_row("flash placeholder file refused",
                {"flash", dev, "--image=" QUILLON_SOURCE_DIR "/resources/firmware/101.bin"}, CliState::Normal,
                5, "^$", "placeholder");
        cli_row("flash unreadable file", {"flash", dev, "--image=%DIR%/none.bin"}, CliState::Normal, 5, "^$",
                "none\\.bin: the file cannot be read; nothing sent");
        cli_row("flash", {"flash", dev, "--allow-placeholder"}, CliState::Normal, 0,
                "^firmware updated on .* \\(416 blocks\\), the module reports V1\\.01a\\n$",
                "block 416 of 416");
        cli_row("flash silent", {"flash", dev, "--allow-placeholder"}, CliState::Silent, 3, "^$",
                "no module");
    }
};

QTEST_GUILESS_MAIN(TestCliFlash)
#include "test_cli_flash.moc"
