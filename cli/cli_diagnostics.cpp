// record and test: the window's diagnostics exchange (DiagnosticsPoller) driven on the command
// line's own thread with the blocking port; the run ends at the time limit (on the port's clock) or
// at an interrupt.
#include <QFileInfo>
#include <QJsonArray>
#include <QTextStream>

#include "cli/cli_commands.h"
#include "cli/cli_interrupts.h"
#include "diagnostics/diagnostics_poller.h"
#include "diagnostics/values/recording.h"
#include "testprog/test_evaluation.h"

namespace {
// The end of a run on the port's own clock, so that a time limit means the same on a device and
// on the in-memory double in its virtual time: once the clock reaches the limit every wait of the
// run ends as a cancel does (the poller then stops at its next wait and closes the port as the
// window's stop does). An interrupt cancels through the interrupts' own flag, which the time limit
// leaves untouched, so that a run that ran out of time is not taken for a cancelled one.
class RunStop {
public:
    explicit RunStop(SerialPort& port) : m_port(port) { m_port.set_cancel_at(SerialPort::kNoLimit); }
    ~RunStop() { m_port.set_cancel_at(SerialPort::kNoLimit); }
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // The time limit counts from now; `seconds` <= 0: none.
    void start_clock(double seconds) {
        if (seconds <= 0 || m_stopped_now) return;
        m_deadline_ns = m_port.now_ns() + qint64(seconds * 1e9);
        m_port.set_cancel_at(m_deadline_ns);
    }
    // Ends the run at once (a recording that cannot go on).
    void stop_now() {
        m_stopped_now = true;
        m_port.set_cancel_at(m_port.now_ns());
    }
    // The run is ending now: whether its time limit ended it.
    void note_end() { m_time_up = !m_stopped_now && m_port.now_ns() >= m_deadline_ns; }
    bool time_up() const { return m_time_up; }

private:
    SerialPort& m_port;
    qint64 m_deadline_ns = SerialPort::kNoLimit;
    bool m_stopped_now = false;
    bool m_time_up = false;
};

// One diagnostics run on the session's link: the poller with its state, the stop and the counts
// of failed polls. The caller sets the poller's hooks for its command.
struct Run {
    explicit Run(CliSession& s) : session(s), stop(s.port), poller(s.link, controls, recording) {
        poller.on_started = [this](const QString& name, const QString& version, const QString& device) {
            started = true;
            session.after_open();  // the identification reply: the module's name and version
            module = name + QLatin1Char(' ') + version;
            this->device = device;
            device_node = QFileInfo::exists(device);
            started_at_ns = session.port.now_ns();
            if (on_started) on_started();
            stop.start_clock(session.options.seconds > 0 ? session.options.seconds : default_seconds);
        };
        poller.on_stopping = [this] {
            stopped_at_ns = session.port.now_ns();
            stop.note_end();
            // Also when the time limit or an interrupt ended a wait before it could fail: the
            // device hung up, or its node is gone.
            if (session.port.device_failed() || (device_node && !QFileInfo::exists(device)))
                device_lost = true;
        };
        poller.on_timeout = [this] {
            ++timeouts;
            // No reply because the device itself is gone (unplugged, hung up), not a silent module.
            if (!session.port.PortOpen() || session.port.device_failed()) device_lost = true;
        };
        poller.on_wrong_reply = [this] { ++wrong_replies; };
    }
    // Runs until stopped; false when diagnostics never began (the failure is then in `failure`).
    bool exec(bool check_version) {
        session.before_open(check_version);
        poller.run(session.connection);
        if (!started) {
            session.after_open();
            if (interrupted())
                failure = cli_failure(cli_exit::kCommunication,
                                      QStringLiteral("cancelled by %1 before diagnostics began")
                                          .arg(session.interrupts->cause()));
            else
                failure = session.connect_failure();
            failure.cancelled = true;
        }
        return started;
    }
    bool interrupted() const { return session.interrupts && session.interrupts->cancelled(); }
    // Why the run ended.
    QString ending(bool passed = false) const {
        if (passed) return QStringLiteral("passed");
        if (interrupted()) return session.interrupts->cause();
        if (stop.time_up()) return QStringLiteral("time limit");
        if (session.link.link_failed) return QStringLiteral("link failure");
        return QStringLiteral("stop");
    }
    // The five failed polls in a row that ended the run, as a message.
    CliResult link_failure() const {
        const bool timeouts_ended = poller.poll.timeout_count >= DiagnosticsPoller::kFailuresToStop;
        return cli_failure(cli_exit::kCommunication,
                           QStringLiteral("%1: the module stopped answering (%2 polls in a row %3)")
                               .arg(device)
                               .arg(DiagnosticsPoller::kFailuresToStop)
                               .arg(timeouts_ended ? QStringLiteral("without a complete reply")
                                                   : QStringLiteral("with a wrong reply")));
    }
    // How long the module was polled, in whole milliseconds.
    double seconds() const {
        if (!started) return 0.0;
        return double((stopped_at_ns - started_at_ns) / SerialPort::kNsPerMs) / 1000.0;
    }

    CliSession& session;
    RunStop stop;
    PollControls controls;
    SharedRecording recording;
    DiagnosticsPoller poller;
    double default_seconds = 0;
    std::function<void()> on_started;  // before the first poll
    bool started = false;
    QString module;
    QString device;
    bool device_node = false;  // the device was a node of the file system when the run began
    qint64 started_at_ns = 0;
    qint64 stopped_at_ns = 0;
    quint64 timeouts = 0;
    quint64 wrong_replies = 0;
    bool device_lost = false;
    CliResult failure;
};

// The names of the test rows as the command line prints them.
const char* const kRowNames[TestEvaluation::kRows] = {
    "servo 1",       "servo 2",        "servo 3",        "servo 4",          "motor",
    "motor current", "output current", "input motor up", "input motor down", "input IR"};

QString verdict(bool ok) {
    return ok ? QStringLiteral("OK") : QStringLiteral("NIO");
}
}  // namespace

CliResult cli_record(CliSession& session) {
    const QString path = session.options.output;
    Run run(session);
    // A pulled cable ends the recording at once, with the whole frames it has.
    run.poller.end_when_device_gone = true;
    QString file_error;
    // The files are created once the module answered, so a missing module replaces nothing.
    run.on_started = [&] {
        QMutexLocker lock(&run.recording.mutex);
        if (!run.recording.writer.open(path)) {
            file_error = run.recording.writer.error();
            run.stop.stop_now();
            return;
        }
        run.recording.path = path;
        run.recording.record_count = 0;
    };
    run.poller.on_recording_failed = [&](const QString&, const QString& error, quint32) {
        file_error = error;
        run.stop.stop_now();
    };
    if (!run.exec(true)) return run.failure;

    // Whole frames only: the writer has cut both files back after a failed write; a stop never
    // ends a frame half written (a poll the stop ended records nothing).
    quint32 frames = 0;
    qint64 last_ms = 0;
    bool closed = true;
    {
        QMutexLocker lock(&run.recording.mutex);
        frames = run.recording.record_count;
        last_ms = run.recording.writer.last_time_ms();
        if (run.recording.writer.is_open()) {
            closed = run.recording.writer.close();
            if (!closed) file_error = run.recording.writer.error();
        }
    }
    if (!file_error.isEmpty()) {
        CliResult r = cli_failure(
            cli_exit::kFile,
            frames > 0 ? QStringLiteral("%1: %2; it keeps %3 whole frames").arg(path, file_error).arg(frames)
                       : QStringLiteral("%1: %2").arg(path, file_error));
        r.cancelled = true;
        return r;
    }
    if (session.link.link_failed) {
        CliResult r = run.poller.ended_by_device_gone
                          ? cli_failure(cli_exit::kCommunication,
                                        QStringLiteral("%1: the device hung up or is gone").arg(run.device))
                          : run.link_failure();
        r.error += QStringLiteral("; %1 keeps %2 whole frames").arg(path).arg(frames);
        return r;
    }

    CliResult result;
    result.cancelled = run.interrupted();  // an interrupt ends a recording as its time limit does
    const double seconds = double(last_ms) / 1000.0;
    result.lines << QStringLiteral("%1 frames (%2 s) recorded from %3 to %4")
                        .arg(frames)
                        .arg(seconds, 0, 'f', 3)
                        .arg(run.device, path);
    if (run.interrupted())
        session.err << QStringLiteral("quillon-cli: recording ended by %1\n").arg(run.ending()) << Qt::flush;
    result.json = {{QStringLiteral("device"), run.device},
                   {QStringLiteral("module"), run.module},
                   {QStringLiteral("file"), path},
                   {QStringLiteral("time_file"), time_file_path(path)},
                   {QStringLiteral("frames"), qint64(frames)},
                   {QStringLiteral("seconds"), seconds},
                   {QStringLiteral("timeouts"), qint64(run.timeouts)},
                   {QStringLiteral("wrong_replies"), qint64(run.wrong_replies)},
                   {QStringLiteral("ended_by"), run.ending()}};
    return result;
}

CliResult cli_test(CliSession& session) {
    constexpr double kDefaultSeconds = 60.0;
    Run run(session);
    run.default_seconds = kDefaultSeconds;
    TestEvaluation evaluation;
    quint64 ticks = 0;
    // As F12 and the motor test button start it: every condition forgotten, "Test" checked, the
    // slider at rest and the motor and servo sequence armed.
    evaluation.clear_flags();
    evaluation.motor_test_start();
    run.controls.test_mode = true;
    run.controls.test_checked = true;
    run.controls.test_slider = PollControls::kTestSliderRest;
    // A pulled cable ends the test at once; a silent module gets the recovery and its verdict.
    run.poller.end_when_device_gone = true;
    run.poller.test_program_tick = [&](const DisplayState& display) {
        ++ticks;
        const bool pass = evaluation.evaluate(display);
        evaluation.advance_sequence(pass,
                                    [&](int value) { run.controls.test_slider = qBound(0, value, 200); });
        return pass;
    };
    if (!run.exec(true)) return run.failure;

    const std::array<bool, TestEvaluation::kRows> rows = TestEvaluation::row_verdicts(evaluation.test_flags);
    const bool passed = TestEvaluation::passed(evaluation.test_flags);
    CliResult result;
    QJsonArray json_rows;
    for (int row = 0; row < TestEvaluation::kRows; ++row) {
        const QString name = QString::fromLatin1(kRowNames[row]);
        result.lines
            << QStringLiteral("%1 %2").arg(name + QLatin1Char(':'), -18).arg(verdict(rows[size_t(row)]));
        json_rows.append(
            QJsonObject{{QStringLiteral("row"), name},
                        {QStringLiteral("verdict"), verdict(rows[size_t(row)])},
                        {QStringLiteral("seen"), int(evaluation.test_flags[size_t(row)])},
                        {QStringLiteral("needed"), int(TestEvaluation::kComplete[size_t(row)])}});
    }
    result.lines << QStringLiteral("%1 %2").arg(QStringLiteral("verdict:"), -18).arg(verdict(passed));
    result.json = {
        {QStringLiteral("device"), run.device},       {QStringLiteral("module"), run.module},
        {QStringLiteral("verdict"), verdict(passed)}, {QStringLiteral("passed"), passed},
        {QStringLiteral("rows"), json_rows},          {QStringLiteral("polls"), qint64(ticks)},
        {QStringLiteral("seconds"), run.seconds()},   {QStringLiteral("ended_by"), run.ending(passed)}};
    result.cancelled = true;  // an interrupt ends the test with its verdict, NIO unless it passed
    if (!passed && (run.device_lost || run.poller.ended_by_device_gone)) {
        // The device is gone (whether the time limit or the failed polls ended the run first): no
        // verdict on the module, a failure of the link. The rows seen so far still go to stdout.
        result.exit = cli_exit::kCommunication;
        result.error = QStringLiteral("%1: the device hung up or is gone").arg(run.device);
        result.json.insert(QStringLiteral("ended_by"), QStringLiteral("device gone"));
        return result;
    }
    result.exit = passed ? cli_exit::kOk : cli_exit::kTestFailed;
    if (!passed && session.link.link_failed) {
        // A module that stopped answering on a device that is still there: the recovery was tried
        // (the port closed and opened again after each failed poll); the verdict is NIO.
        result.error = QStringLiteral("NIO: ") + run.link_failure().error;
        return result;
    }
    if (!passed) result.error = QStringLiteral("NIO: test ended by %1 without passing").arg(run.ending());
    return result;
}
