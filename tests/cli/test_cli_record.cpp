#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/cli_fixture.h"
#include "tests/platform/full_disk.h"

// quillon-cli record against the simulated module: whole frames and their time stamps, the time
// limit, a module that stops answering, a file that cannot be written and a full disk. The time
// limit counts on the port's clock, so the rows run quillon-cli's entry in this process with the
// module on the port double in virtual time; one recording runs the program against the module on
// a pseudo-terminal in real time.
class TestCliRecord : public CliCommandTest {
    Q_OBJECT

public:
    TestCliRecord() : CliCommandTest(Module::OnDouble) {}

private slots:
    // The program itself records from the module on a pseudo-terminal, in real time.
    void record_on_a_pseudo_terminal_data() {
        CliFixture::add_columns();
        cli_row("record", {"record", "-o", "%DIR%/rec.dat", "--seconds=0.5", "--device=%DEV%"},
                CliState::Normal, 0,
                "^\\d+ frames \\(0\\.\\d{3} s\\) recorded from \\S+ to \\S+/rec\\.dat\\n$");
    }
    void record_on_a_pseudo_terminal() {
        CliFixture pty;
        pty.init();
        if (!QTest::currentTestFailed()) pty.command();
        pty.cleanup();
    }

    void commands_data() {
        CliFixture::add_columns();
        const QString dev = QStringLiteral("--device=%DEV%");
        const QString set = QStringLiteral("--settings=%INI%");
        const QStringList record{"record", "-o", "%DIR%/rec.dat", "--seconds=0.5"};
        cli_row("record", record + QStringList{dev}, CliState::Normal, 0,
                "^\\d+ frames \\(0\\.\\d{3} s\\) recorded from \\S+ to \\S+/rec\\.dat\\n$");
        cli_row("record by port", record + QStringList{set, "--port=5"}, CliState::Normal, 0,
                "recorded from");
        cli_row("record silent", record + QStringList{dev}, CliState::Silent, 3, "^$",
                "no module answered on /");
        cli_row("record missing", {"record", "--device=%DIR%/ttyGone", "-o", "%DIR%/rec.dat"},
                CliState::MissingDevice, 3, "^$", "ttyGone: no such device");
        cli_row("record busy", record + QStringList{dev}, CliState::BusyDevice, 3, "^$",
                "in use by another program");
        cli_row("record old firmware", record + QStringList{dev}, CliState::OldFirmware, 8, "^$",
                "firmware V1\\.00a");
        cli_row("record old firmware ignored", record + QStringList{dev, "--ignore-version"},
                CliState::OldFirmware, 0, "recorded from");
        // Without a time limit a recording runs until an interrupt or a link failure.
        cli_row("record wrong replies", {"record", dev, "-o", "%DIR%/rec.dat"}, CliState::WrongEcho, 4, "^$",
                "stopped answering \\(5 polls in a row with a wrong reply\\); \\S+/rec\\.dat keeps 0 whole "
                "frames");
        cli_row("record unwritable file", {"record", dev, "-o", "%DIR%/none/rec.dat", "--seconds=0.5"},
                CliState::Normal, 5, "^$", "none/rec\\.dat: ");
    }

    // The disk fills during a recording: exit 5, and both files keep the frames written whole,
    // one time stamp each.
    void record_full_disk() {
        FullDisk disk;
        disk.fill();
        if (disk.mounted()) {
            // Room for one page of frames (16) and one of time stamps.
            QFile filler(disk.file(QStringLiteral("filler")));
            QVERIFY(filler.resize(filler.size() - 2 * 4096));
        }
        const QString file = disk.file(QStringLiteral("rec.dat"));
        const CliRun run =
            f.run({QStringLiteral("record"), QStringLiteral("--device=%DEV%"), QStringLiteral("-o"), file});
        disk.restore_limit();
        QVERIFY2(run.exit == 5, run.err.constData());
        const qint64 frames = QFileInfo(file).size() / 256;
        QCOMPARE(QFileInfo(file).size(), frames * 256);
        QCOMPARE(QFileInfo(file + QStringLiteral(".time")).size(), frames * 4);
        if (disk.mounted()) QCOMPARE(frames, 16);
        QVERIFY2(QString::fromUtf8(run.err).contains(frames > 0
                                                         ? QStringLiteral("keeps %1 whole frames").arg(frames)
                                                         : QStringLiteral("rec.dat: ")),
                 run.err.constData());
        disk.write_marker(QStringLiteral("test_cli"));
    }

    // record --json: the files and the counts.
    void record_json() {
        const CliRun run =
            f.run({QStringLiteral("record"), QStringLiteral("--json"), QStringLiteral("--device=%DEV%"),
                   QStringLiteral("-o"), QStringLiteral("%DIR%/rec.dat"), QStringLiteral("--seconds=0.3")});
        QCOMPARE(run.exit, 0);
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(run.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o.value(QStringLiteral("file")).toString(), f.path(QStringLiteral("rec.dat")));
        QCOMPARE(o.value(QStringLiteral("time_file")).toString(), f.path(QStringLiteral("rec.dat.time")));
        QCOMPARE(o.value(QStringLiteral("ended_by")).toString(), QStringLiteral("time limit"));
        QCOMPARE(o.value(QStringLiteral("timeouts")).toInt(), 0);
        QCOMPARE(o.value(QStringLiteral("wrong_replies")).toInt(), 0);
        const qint64 frames = o.value(QStringLiteral("frames")).toInteger();
        QCOMPARE(QFileInfo(f.path(QStringLiteral("rec.dat"))).size(), frames * 256);
        QCOMPARE(QFileInfo(f.path(QStringLiteral("rec.dat.time"))).size(), frames * 4);
        QVERIFY(o.value(QStringLiteral("seconds")).toDouble() <= 0.3);
    }
};

QTEST_GUILESS_MAIN(TestCliRecord)
#include "test_cli_record.moc"
