#include "diagnostics/diagnostics_run.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <chrono>
#include <cmath>

#include "common/dialogs.h"
#include "common/event_wait.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/display_format.h"
#include "link/serial_link.h"

namespace {
const QString kIdleTime = QStringLiteral("000.0 s");
constexpr double kSettleWait = 0.1;     // seconds, around opening and closing the port
constexpr double kReconnectWait = 0.5;  // seconds before a reconnect
}  // namespace

DiagnosticsRun::DiagnosticsRun(SerialLink& link, DiagnosticsPage& page, bool& test_mode, QObject* parent)
    : QObject(parent), m_link(link), m_page(page), m_test_mode(test_mode) {
    Timer1.setInterval(kTimerIntervalMs);
    Timer1.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, &DiagnosticsRun::tick);
    connect(m_page.cmd_start_diagnose, &QPushButton::clicked, this, &DiagnosticsRun::diagnose_start_stop);
    connect(m_page.cmd_diagnose_record, &QPushButton::clicked, this,
            &DiagnosticsRun::cmd_diagnose_record_Click);
    connect(m_page.cmd_diagnose_play, &QPushButton::clicked, this, &DiagnosticsRun::cmd_diagnose_play_Click);
    connect(m_page.sli_diagnose, &QSlider::valueChanged, this, [this](int v) {
        if (m_page.sli_diagnose->isEnabled()) show_position(v);
    });
    // The "Test" box mirrors test_checked both ways.
    connect(m_page.chk_test, &QCheckBox::toggled, this, &DiagnosticsRun::set_test_checked);
    connect(this, &DiagnosticsRun::test_checked_changed, m_page.chk_test, &QCheckBox::setChecked);
}

void DiagnosticsRun::set_test_checked(bool checked) {
    if (poll.test_checked == checked) return;
    poll.test_checked = checked;
    emit test_checked_changed(checked);
}

void DiagnosticsRun::set_test_slider(int value) {
    const auto clamped = quint8(qBound(0, value, 200));
    if (poll.test_slider == clamped) return;
    poll.test_slider = clamped;
    emit test_slider_changed(clamped);
}

void DiagnosticsRun::diagnose_display(QByteArrayView frame) {
    m_display.merge(frame);
    m_page.show(m_display.values());
}

QString DiagnosticsRun::text(int n) const {
    return m_link.host().text(n);
}

QString DiagnosticsRun::default_recording_name() {
    return QStringLiteral("diagnose_") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd_HHmm")) + QStringLiteral(".dat");
}

void DiagnosticsRun::diagnose_start_stop() {
    // Keys and the start button are not blocked by the control lock, so a request can arrive in
    // the middle of a start or a stop: during a start it cancels the start, during a stop it is
    // ignored.
    if (m_stopping) return;
    if (m_starting) {
        m_start_cancelled = true;
        return;
    }
    if (running())
        stop();
    else
        start();
}

void DiagnosticsRun::reset_playback_position() {
    const QSignalBlocker block(m_page.sli_diagnose);
    m_page.sli_diagnose->setEnabled(false);
    m_page.sli_diagnose->setValue(1);
    m_page.lab_time->setText(kIdleTime);
}

void DiagnosticsRun::start() {
    ++m_generation;
    poll.timeout_count = 0;
    poll.error_count = 0;
    health = LinkHealth();
    if (m_test_mode) {
        m_page.fra_diagnose->resize(DiagnosticsPage::kTestModeWidth, m_page.fra_diagnose->height());
        set_test_checked(true);
    } else {
        m_page.fra_diagnose->resize(DiagnosticsPage::kWidth, m_page.fra_diagnose->height());
    }
    m_page.cmd_start_diagnose->setText(text(34));
    m_page.cmd_diagnose_record->setEnabled(true);
    reset_playback_position();

    m_starting = true;
    m_start_cancelled = false;
    if (rs232_port_open) rs232_port_open();
    m_starting = false;

    const bool page_active = !diagnostics_page_active || diagnostics_page_active();
    if (page_active && !m_link.link_failed && m_link.port().PortOpen() && !m_start_cancelled) {
        const quint64 generation = m_generation;
        Timer1.start();
        wait_seconds(kSettleWait);
        if (!interrupted(generation)) m_link.controls_lock();
        return;
    }
    if (m_start_cancelled && m_link.port().PortOpen()) m_link.port().setPortOpen(false);
    m_page.cmd_start_diagnose->setText(text(33));
    m_page.cmd_diagnose_record->setEnabled(false);
    m_link.controls_unlock();
}

void DiagnosticsRun::stop() {
    ++m_generation;
    m_stopping = true;
    Timer1.stop();
    m_page.cmd_start_diagnose->setText(text(33));
    if (recording) stop_recording();
    m_page.cmd_diagnose_record->setEnabled(false);
    wait_seconds(kSettleWait);
    m_link.rs232_port_close();
    wait_seconds(kSettleWait);
    m_link.controls_unlock();
    reset_playback_position();
    m_test_mode = false;
    m_stopping = false;
}

void DiagnosticsRun::tick() {
    // Ticks that fall due while a tick works (inside its waits) do not run there and are not queued
    // up: they collapse into one tick that runs as soon as the working tick has ended, as a
    // platform timer's pending tick does. A poll a little longer than the interval so costs only
    // its overrun, not a whole interval.
    if (m_in_tick) {
        m_tick_pending = true;
        return;
    }
    // A collapsed tick queued before a stop finds diagnostics stopped.
    if (!running()) return;
    m_in_tick = true;
    m_tick_pending = false;
    QElapsedTimer clock;
    clock.start();
    diagnose_poll();
    if (m_link.port().PortOpen() && !m_link.link_failed && m_test_mode && test_program_tick)
        test_program_tick();
    m_in_tick = false;
    // Qt's timer does not deliver its own ticks during its slot, so an overrun is seen by the time.
    if ((m_tick_pending || clock.elapsed() >= kTimerIntervalMs) && running())
        QTimer::singleShot(0, this, &DiagnosticsRun::tick);
    m_tick_pending = false;
}

void DiagnosticsRun::advance_test_step() {
    if (!poll.test_checked) {
        poll.test_step = 0;
        poll.test_step_clock = 0.0;
        poll.test_cycles = 0;
        return;
    }
    poll.test_step_clock += 0.125;  // exact in binary: the clock hits whole numbers exactly
    const double whole = std::floor(poll.test_step_clock);
    if (whole != poll.test_step_clock || whole < 1.0) return;
    poll.test_step = quint8(whole);
    if (poll.test_step == kTestStepsPerPass) {
        poll.test_step_clock = 0.0;
        ++poll.test_cycles;
        if (poll.test_cycles == kTestPassesInTestMode && m_test_mode) set_test_checked(false);
    }
}

bool DiagnosticsRun::count_failure(quint8& counter, int text_index, quint64 generation) {
    ++counter;
    reconnect();
    if (interrupted(generation)) return true;
    if (counter < kFailuresToStop) return false;
    m_link.host().dialogs().message_box(text(109) + QStringLiteral("\r\n\r\n") + text(text_index), text(108),
                                        MsgIcon::Error, MsgButtons::Ok);
    if (!interrupted(generation)) diagnose_start_stop();
    m_link.link_failed = true;
    return true;
}

void DiagnosticsRun::diagnose_poll() {
    SerialPort& port = m_link.port();
    const quint64 generation = m_generation;
    if (!port.PortOpen()) {
        // While diagnostics run the port is closed only when the device vanished and the
        // reconnect could not open it again: count that as a poll without reply, so that the run
        // ends with its message instead of waiting silently for ever.
        if (running()) count_failure(poll.timeout_count, 110, generation);
        return;
    }

    advance_test_step();
    m_link.discard_input();
    const quint8 code = m_test_mode ? DiagnosticFrame::kTestPollCode : DiagnosticFrame::kPollCode;
    m_link.command_send(code, poll.test_step, poll.test_slider);
    m_link.last_reply = m_link.rs232_in(DiagnosticFrame::kBytes, kReplyTimeout);
    // The frame's time: when its reply was complete, on the steady clock.
    const qint64 stamp = steady_clock_ms();
    if (!port.PortOpen() || interrupted(generation)) return;

    if (m_link.last_reply == kTimeoutReply) {
        ++health.timeouts;
        if (count_failure(poll.timeout_count, 110, generation)) return;
    } else {
        poll.timeout_count = 0;
    }
    if (!m_link.reply_echoes_command()) {
        if (poll.timeout_count == 0) ++health.wrong_replies;
        if (count_failure(poll.error_count, 111, generation)) return;
    } else {
        poll.error_count = 0;
    }

    const bool good = poll.timeout_count == 0 && poll.error_count == 0;
    if (good) {
        ++good_polls;
        health.add_poll(stamp);
    }
    if (good && recording) {
        if (m_writer.append(m_link.last_reply, stamp)) {
            m_page.lab_time->setText(seconds_text(m_writer.last_time_ms(), m_page.locale.decimalPoint()));
            ++record_count;
        } else {
            recording_failed();
            if (interrupted(generation)) return;
        }
    }
    diagnose_display(m_link.last_reply);
    if (good) emit frame_received(decode(m_link.last_reply), stamp);
}

qint64 DiagnosticsRun::steady_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void DiagnosticsRun::recording_failed() {
    // The writer has cut both files back to whole frames and closed them.
    const QString error = m_writer.error();
    stop_recording();
    m_link.host().set_status(
        tr("Recording stopped: %1 could not be written (%2). It keeps %n whole frame(s).", nullptr,
           int(record_count))
            .arg(QDir::toNativeSeparators(m_recording_path), error));
    report_file_error(m_recording_path, error);
}

void LinkHealth::add_poll(qint64 stamp_ms) {
    poll_stamps.push_back(stamp_ms);
    while (!poll_stamps.empty() && poll_stamps.front() <= stamp_ms - kWindowMs) poll_stamps.pop_front();
}

double LinkHealth::polls_per_second(qint64 now_ms) const {
    qsizetype polls = 0;
    for (const qint64 stamp : poll_stamps)
        if (stamp > now_ms - kWindowMs) ++polls;
    return polls * 1000.0 / kWindowMs;
}

void DiagnosticsRun::reconnect() {
    SerialPort& port = m_link.port();
    const quint64 generation = m_generation;
    wait_seconds(kReconnectWait);
    if (interrupted(generation)) return;  // a stop closed the port: leave it closed
    if (port.PortOpen()) {
        port.setPortOpen(false);
        wait_seconds(kSettleWait);
        if (interrupted(generation)) return;
    }
    port.setPortOpen(true);
    wait_seconds(kSettleWait);
    m_link.last_reply = port.Input();
}

void DiagnosticsRun::report_file_error(const QString& path, const QString& error) {
    m_link.host().dialogs().message_box(QDir::toNativeSeparators(path) + QStringLiteral("\r\n\r\n") + error,
                                        QString(), MsgIcon::Error, MsgButtons::Ok);
}

void DiagnosticsRun::cmd_diagnose_record_Click() {
    if (recording) {
        stop_recording();
        return;
    }
    FileDialogRequest request;
    request.save = true;
    request.file_name = default_recording_name();
    request.default_ext = QStringLiteral("dat");
    request.filter = text(164);
    const std::optional<QString> path = m_link.host().dialogs().file_dialog(request);
    // Diagnostics may have ended while the dialog was open: a recording lives only inside a run.
    if (!path || !running()) return;
    if (!m_writer.open(*path)) {
        report_file_error(*path, m_writer.error());
        return;
    }
    m_recording_path = *path;
    recording = true;
    m_page.cmd_diagnose_record->setText(text(162));
    m_page.cmd_diagnose_play->setEnabled(false);
    m_page.lab_aufzeichnung->setText(text(225));
    record_count = 0;
}

void DiagnosticsRun::stop_recording() {
    recording = false;
    m_page.cmd_diagnose_record->setText(text(161));
    if (!running()) m_page.cmd_diagnose_play->setEnabled(true);
    m_page.lab_aufzeichnung->clear();
    // Synced on the way out: a recording that was stopped is on the disk.
    if (!m_writer.is_open()) return;  // a failed write has closed it and says so itself
    if (!m_writer.close()) {
        m_link.host().set_status(tr("The recording %1 could not be saved completely (%2).")
                                     .arg(QDir::toNativeSeparators(m_recording_path), m_writer.error()));
        report_file_error(m_recording_path, m_writer.error());
        return;
    }
    m_link.host().set_status(tr("Recording stopped: %1 holds %n frame(s).", nullptr, int(record_count))
                                 .arg(QDir::toNativeSeparators(m_recording_path)));
}

void DiagnosticsRun::cmd_diagnose_play_Click() {
    FileDialogRequest request;
    request.initial_folder = project_folder ? project_folder() : QString();
    request.default_ext = QStringLiteral("dat");
    request.filter = text(164);
    const std::optional<QString> path = m_link.host().dialogs().file_dialog(request);
    if (!path) return;
    const bool opened = m_reader.open(*path);
    m_playback_frames = m_reader.frame_count();
    if (!opened) report_file_error(*path, m_reader.error());
    if (m_playback_frames == 0) {
        m_page.sli_diagnose->setEnabled(false);
        return;
    }
    {
        const QSignalBlocker block(m_page.sli_diagnose);
        m_page.sli_diagnose->setEnabled(true);
        m_page.sli_diagnose->setRange(1,
                                      int(qMin<qint64>(m_playback_frames, std::numeric_limits<int>::max())));
        m_page.sli_diagnose->setValue(1);
    }
    emit playback_loaded();
    show_position(1);
}

void DiagnosticsRun::show_position(int v) {
    const QByteArray frame = m_reader.frame(qint64(v) - 1);
    if (frame.isEmpty()) return;
    diagnose_display(frame);
    m_page.lab_time->setText(
        seconds_text(m_reader.frame_time_ms(qint64(v) - 1), m_page.locale.decimalPoint()));
    emit position_shown(qint64(v) - 1);
}
