/*
 * Checks the commands that move a configuration between project files and the module, with the
 * module on a port double. commands_data() supplies rows of arguments, module state and expected
 * results, which Qt Test feeds to the slot commands(); this class does not define that slot, so it
 * has to be inherited. read_write_files() follows one configuration byte by byte through a read, a
 * write and the backup. backup_pruning() calls the backup function directly and needs no command.
 */
#include "project/config_backup.h"
#include "tests/cli/cli_fixture.h"

// quillon-cli read, diff and write against the simulated module: the project files, the backup,
// the read-back and the module's faults.
class TestCliConfig : public CliCommandTest {
    Q_OBJECT

public:
    // The module on the port double: the entry function runs in this process in virtual time.
    TestCliConfig() : CliCommandTest(Module::OnDouble) {}

private slots:
    // Rows are built before the fixture of a row exists, so paths appear only as the placeholders
    // %DEV% and %DIR%. Exit codes expected here: 0 success, 1 difference, 3 no answer, 4 refused
    // configuration, 5 file problem, 6 failed read-back, 8 differing firmware.
    void commands_data() {
        CliFixture::add_columns();
        const QString dev = QStringLiteral("--device=%DEV%");
        cli_row("read", {"read", dev, "-o", "%DIR%/out.qo-kest"}, CliState::Normal, 0,
                "saved to .*out\\.qo-kest");
        cli_row("read refused", {"read", dev, "-o", "%DIR%/out.qo-kest"}, CliState::RefusedSpeed, 4, "^$",
                "byte 11 .* holds 0");
        cli_row("read old firmware", {"read", dev, "-o", "%DIR%/out.qo-kest"}, CliState::OldFirmware, 8, "^$",
                "firmware V1\\.00a");
        cli_row("read old firmware ignored", {"read", dev, "--ignore-version", "-o", "%DIR%/out.qo-kest"},
                CliState::OldFirmware, 0, "saved");
        cli_row("read silent", {"read", dev, "-o", "%DIR%/out.qo-kest"}, CliState::Silent, 3, "^$",
                "no module");
        cli_row("diff same", {"diff", dev, "%DIR%/same.qo-kest"}, CliState::Normal, 0,
                "^no difference: \\S+ holds what \\S+same\\.qo-kest would write\\n$");
        // The module's value is on the left and the project's on the right, for bytes 10 and 12.
        cli_row("diff different", {"diff", dev, "%DIR%/faster.qo-kest"}, CliState::Normal, 1,
                "^motor speed %: 40 → 55\\nRoad-Train ID: 1 → 3\\n$");
        cli_row("diff foreign file", {"diff", dev, "%DIR%/foreign.qo-kest"}, CliState::Normal, 5, "^$",
                "another program");
        cli_row("diff old firmware", {"diff", dev, "%DIR%/faster.qo-kest"}, CliState::OldFirmware, 8, "^$",
                "differs|V1\\.00a");
        cli_row(
            "write", {"write", dev, "%DIR%/faster.qo-kest"}, CliState::Normal, 0,
            "backup: .*/backups/Qo-Ta-Kest_\\d{8}-\\d{6}-\\d{3}_\\S+\\.qo-kest\\nwritten and read back\\n$");
        // The module acknowledges the write, so only the read-back can tell 56 from the 55 that
        // was sent.
        cli_row("write lying module", {"write", dev, "%DIR%/faster.qo-kest"}, CliState::Lying, 6, "^$",
                "holds 56 in byte 10 instead of 55");
        // Without the read-back the same fault stays unseen, and the output has to admit that
        // nothing was verified.
        cli_row("write lying, not verified",
                {"write", dev, "--no-verify", "--no-backup", "%DIR%/faster.qo-kest"}, CliState::Lying, 0,
                "^written \\(not read back\\)\\n$");
        cli_row("write old firmware", {"write", dev, "%DIR%/faster.qo-kest"}, CliState::OldFirmware, 8, "^$",
                "V1\\.00a");
        cli_row("write missing file", {"write", dev, "%DIR%/none.qo-kest"}, CliState::Normal, 5, "^$",
                "no such file");
        cli_row("write silent", {"write", dev, "%DIR%/faster.qo-kest"}, CliState::Silent, 3, "^$",
                "no module");
    }

    // The file of a read is the project file of the module's configuration; a write stores the
    // project in the module and leaves the module's previous configuration as a backup.
    void read_write_files() {
        // Differs from the default 40, so the file and the backup must have come from the module.
        f.sim->config.bytes[10] = 77;
        CliRun run = f.run({QStringLiteral("read"), QStringLiteral("--device=%DEV%"), QStringLiteral("-o"),
                            QStringLiteral("%DIR%/out.qo-kest")});
        QCOMPARE(run.exit, 0);
        QFile out(f.path(QStringLiteral("out.qo-kest")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), cli_project_text({{10, 77}}));

        run = f.run({QStringLiteral("write"), QStringLiteral("--device=%DEV%"),
                     QStringLiteral("%DIR%/faster.qo-kest")});
        QCOMPARE(run.exit, 0);
        QCOMPARE(f.sim->config.bytes[10], quint8(55));
        QCOMPARE(f.sim->config.bytes[12], quint8(3));
        // The whole project goes out in one write; backup and read-back add none.
        QCOMPARE(f.sim->config.writes, 1);
        const QDir backups(f.path(QStringLiteral("data/quillon/backups")));
        const QStringList names = backups.entryList({QStringLiteral("*.qo-kest")}, QDir::Files);
        QCOMPARE(names.size(), 1);
        QFile backup(backups.filePath(names.first()));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        // The backup holds 77, the value from before the write, which shows that it was taken
        // first.
        QCOMPARE(backup.readAll(), cli_project_text({{10, 77}}));
        // On the wire: the read; then identify and read (the backup), identify and write, identify and
        // read back.
        QList<quint8> codes;
        // Requests of both runs are in one list: two from read, six from write.
        for (const SimRequest& r : f.sim->requests) codes << r.code;
        QCOMPARE(codes, (QList<quint8>{0x01, 0x04, 0x01, 0x04, 0x01, 0x03, 0x01, 0x04}));
    }

    // Backups: unique names, the oldest removed beyond 50, every module and port together.
    void backup_pruning() {
        // With a fixed start time and one second per pass the file names are known in advance.
        const QDateTime t0(QDate(2026, 12, 17), QTime(10, 0));
        const QByteArray bytes(21, '\x05');
        QStringList written;
        // Alternating modules and cycling ports show that one limit covers them all.
        for (int i = 0; i < 52; ++i) {
            QString error;
            const QString p = config_backup_write(
                f.dir->path(), i % 2 ? QStringLiteral("Qo-Ri-Kest") : QStringLiteral("Qo-Ta-Kest"),
                QString::number(i % 3 + 1), bytes, QStringLiteral("Quillon V1.01a"), &error, t0.addSecs(i));
            QVERIFY2(!p.isEmpty(), qPrintable(error));
            written << p;
        }
        // The same module, port and millisecond twice: a name of its own.
        QString error;
        const QString twin =
            config_backup_write(f.dir->path(), QStringLiteral("Qo-Ri-Kest"), QStringLiteral("2"), bytes,
                                QStringLiteral("Quillon V1.01a"), &error, t0.addSecs(51));
        QVERIFY(!twin.isEmpty());
        QVERIFY(twin != written.last());
        const QStringList left =
            QDir(f.path(QStringLiteral("backups"))).entryList({QStringLiteral("*.qo-kest")}, QDir::Files);
        QCOMPARE(left.size(), kBackupsKept);
        // Together with the file written after the loop there are 53, and 50 stay, so files 0 to 2
        // are removed.
        for (int i = 0; i < 3; ++i) QVERIFY(!QFile::exists(written.at(i)));
        for (int i = 3; i < 52; ++i) QVERIFY(QFile::exists(written.at(i)));
        // Pass 3 gives the odd-index module, port 3 % 3 + 1 = 1 and the time 10:00:03.
        QVERIFY(QFileInfo(written.at(3))
                    .fileName()
                    .startsWith(QStringLiteral("Qo-Ri-Kest_20261217-100003-000_1")));
    }
};

// Creates main() without the need for a display.
QTEST_GUILESS_MAIN(TestCliConfig)
#include "test_cli_config.moc"
