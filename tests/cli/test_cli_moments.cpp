// The exit code of a command does not depend on when a signal or a fault arrives: a table of
// moments (taken from the simulated module's own notifications, so the program is inside that
// exchange however slowly the machine runs it) times commands, each with the one exit code and
// text it must give. A signal goes to quillon-cli running as a process of its own against the
// module on a pseudo-terminal; a fault (a silent module, a device that goes) reaches the entry
// function in this process, the module on the port double in virtual time. The rows whose time
// limit must end the run during the recovery run as a process too: that limit counts real time.
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "link/port_double.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/cli_rig.h"

namespace {
enum class Moment {
    BackupRead,  // the module has been asked for its configuration before the write
    Write,       // the write request has reached the module
    ReadBack,    // the module has been asked for its configuration after the write
    Poll1,       // diagnostics have asked for their first frame
    Poll20,      // diagnostics have asked for twenty frames
};
enum class Event {
    Interrupt,  // Ctrl-C
    Terminate,  // SIGTERM
    HangUp,     // the device goes away (unplugged)
    Silence,    // the module stops answering, the device stays
};
// Where a row runs: quillon-cli as a process against the module on a pseudo-terminal, or its entry
// function in this process against the module on the port double.
enum class Where { Process, InProcess };

// The table, every row once; `where` keeps the rows of one test function. Signals need a process
// to reach, and so does a time limit that must fall into the recovery (it counts real time).
void add_rows(Where where) {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<Event>("event");
    QTest::addColumn<int>("exit");
    QTest::addColumn<int>("writes");   // write exchanges the module has seen
    QTest::addColumn<QString>("err");  // regular expression over stderr

    const QStringList write{"write", "--device=%DEV%", "%DIR%/project.qo-kest"};
    const QString written = QStringLiteral("written, but cancelled by %1 before the read-back");
    const QString ctrl_c = QStringLiteral("Ctrl-C \\(SIGINT\\)");
    auto row = [where](const char* name, QStringList args, Moment moment, Event event, int exit, int writes,
                       const QString& err) {
        const bool process = event == Event::Interrupt || event == Event::Terminate ||
                             args.contains(QStringLiteral("--seconds"));
        if (process == (where == Where::Process))
            QTest::newRow(name) << args << moment << event << exit << writes << err;
    };
    row("write, Ctrl-C in the backup read", write, Moment::BackupRead, Event::Interrupt, 4, 0,
        QStringLiteral("cancelled by Ctrl-C \\(SIGINT\\); nothing written"));
    row("write, Ctrl-C in the write", write, Moment::Write, Event::Interrupt, 4, 1, written.arg(ctrl_c));
    row("write, SIGTERM in the write", write, Moment::Write, Event::Terminate, 4, 1,
        written.arg(QStringLiteral("SIGTERM")));
    row("write, Ctrl-C in the read-back", write, Moment::ReadBack, Event::Interrupt, 4, 1,
        written.arg(ctrl_c));
    row("write --no-verify, Ctrl-C in the write", write + QStringList{"--no-verify"}, Moment::Write,
        Event::Interrupt, 4, 1, written.arg(ctrl_c));
    row("write, device gone in the read-back", write, Moment::ReadBack, Event::HangUp, 6, 1,
        QStringLiteral("written, but the read-back failed"));

    const QStringList test{"test", "--device=%DEV%"};
    const QString gone = QStringLiteral("the device hung up or is gone");
    row("test, device gone at the first poll", test, Moment::Poll1, Event::HangUp, 4, 0, gone);
    row("test, device gone at poll 20", test, Moment::Poll20, Event::HangUp, 4, 0, gone);
    // The time limit ends the run while the recovery still tries the device: still gone.
    row("test, device gone, time limit during the recovery", test + QStringList{"--seconds", "1.2"},
        Moment::Poll20, Event::HangUp, 4, 0, gone);
    row("test, silent from the first poll", test, Moment::Poll1, Event::Silence, 7, 0,
        QStringLiteral("^quillon-cli: NIO: \\S+: the module stopped answering \\(5 polls in a row "
                       "without a complete reply\\)\\n$"));
    row("test, silent from poll 20", test, Moment::Poll20, Event::Silence, 7, 0,
        QStringLiteral("NIO: \\S+: the module stopped answering"));
    row("test, silent, time limit during the recovery", test + QStringList{"--seconds", "1.2"},
        Moment::Poll20, Event::Silence, 7, 0, QStringLiteral("^quillon-cli: NIO: "));
    row("test, Ctrl-C at poll 20", test, Moment::Poll20, Event::Interrupt, 7, 0,
        QStringLiteral("^quillon-cli: NIO: test ended by Ctrl-C \\(SIGINT\\) without passing\\n$"));
}

// The row's moment: what the module has been asked so far.
bool reached(const SimModule& sim, Moment moment) {
    int reads = 0;
    bool wrote = false;
    for (const SimRequest& r : sim.requests) {
        if (r.code == 0x04) ++reads;
        wrote |= r.code == 0x03;
    }
    switch (moment) {
        case Moment::BackupRead:
            return reads >= 1 && !wrote;
        case Moment::Write:
            return wrote;
        case Moment::ReadBack:
            return wrote && reads >= 2;
        case Moment::Poll1:
            return sim.diagnostics.polls >= 1;
        case Moment::Poll20:
            return sim.diagnostics.polls >= 20;
    }
    return false;
}

// The one exit code and text of the row, and what the module saw.
void check_outcome(const SimModule& sim, const QStringList& args, int exit, int writes, const QString& err,
                   int got_exit, const QString& stdout_text, const QString& stderr_text) {
    QVERIFY2(
        got_exit == exit,
        qPrintable(
            QStringLiteral("exit %1, stdout %2, stderr %3").arg(got_exit).arg(stdout_text, stderr_text)));
    QVERIFY2(QRegularExpression(err).match(stderr_text).hasMatch(), qPrintable(stderr_text));
    QCOMPARE(sim.config.writes, writes);
    if (args.first() == QStringLiteral("test") && exit != 0)
        QVERIFY2(QRegularExpression(QStringLiteral("\\nverdict: +NIO\\n$")).match(stdout_text).hasMatch(),
                 qPrintable(stdout_text));
}

// The port double under the device path the command was given, so that the run sees a device
// node that exists until the module hangs up.
class NamedPortDouble : public PortDouble {
public:
    explicit NamedPortDouble(const QString& path) : m_path(path) {}
    QString device_for_port(int) const override { return m_path; }

private:
    QString m_path;
};
}  // namespace

class TestCliMoments : public QObject {
    Q_OBJECT

private slots:
    // Ctrl-C and SIGTERM to quillon-cli as a process of its own, at the moment of the row.
    void signal_moments_data() { add_rows(Where::Process); }
    void signal_moments() {
        QFETCH(QStringList, args);
        QFETCH(Moment, moment);
        QFETCH(Event, event);
        QFETCH(int, exit);
        QFETCH(int, writes);
        QFETCH(QString, err);

        CliChild child;
        QVERIFY(child.start(args));
        SimModule& sim = child.sim;
        bool done = false;
        const auto fire = [&] {
            if (done || !reached(sim, moment)) return;
            done = true;
            switch (event) {
                case Event::Interrupt:
                    child.signal(SIGINT);
                    break;
                case Event::Terminate:
                    child.signal(SIGTERM);
                    break;
                case Event::HangUp:
                    // This request stays unanswered; the device goes once the module has let go of it.
                    sim.silent = true;
                    QTimer::singleShot(0, &sim, [&sim] { sim.hang_up(); });
                    break;
                case Event::Silence:
                    sim.silent = true;
                    break;
            }
        };
        // At the request itself, before the module answers it.
        connect(&sim, &SimModule::requestReceived, this, fire);
        QVERIFY(child.wait_for_end(60000));
        QVERIFY(done);

        QProcess& cli = child.process;
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        check_outcome(sim, args, exit, writes, err, cli.exitCode(),
                      QString::fromUtf8(cli.readAllStandardOutput()),
                      QString::fromUtf8(cli.readAllStandardError()));
    }

    // The module goes silent or its device goes at the moment of the row: the entry function in
    // this process, the module on the port double in virtual time.
    void fault_moments_data() { add_rows(Where::InProcess); }
    void fault_moments() {
        QFETCH(QStringList, args);
        QFETCH(Moment, moment);
        QFETCH(Event, event);
        QFETCH(int, exit);
        QFETCH(int, writes);
        QFETCH(QString, err);

        CliFixture f;
        f.on_double = true;
        f.init();
        if (QTest::currentTestFailed()) return;
        f.write_file(QStringLiteral("project.qo-kest"), cli_project_text({{10, 77}}));
        f.write_file(QStringLiteral("ttyQoKest"), QByteArray());
        const QString node = f.device();
        SimModule& sim = *f.sim;
        f.make_port = [&sim, node](const QString&) {
            auto port = std::make_unique<NamedPortDouble>(node);
            sim.serve(*port, 1);
            return port;
        };
        bool done = false;
        // At the request itself, before the module answers it; on the double this runs inside the
        // command's own wait, so the hang-up is put on the module's clock rather than done here.
        connect(&sim, &SimModule::requestReceived, &sim, [&] {
            if (done || !reached(sim, moment)) return;
            done = true;
            sim.silent = true;
            if (event == Event::HangUp)
                sim.at(sim.now_ns(), [&sim, node] {
                    QFile::remove(node);
                    sim.hang_up();
                });
        });
        const CliRun run = f.run(args);
        QVERIFY(done);
        check_outcome(sim, args, exit, writes, err, run.exit, QString::fromUtf8(run.out),
                      QString::fromUtf8(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCliMoments)
#include "test_cli_moments.moc"
