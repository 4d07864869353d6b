#include "diagnostics/diagnostics_run.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

#include "diagnostics/diagnostic_frame.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/display_format.h"
#include "link/module_link.h"
#include "link/serial_link.h"
#include "platform/dialogs.h"

namespace {
const QString kIdleTime = QStringLiteral("000.0 s");
constexpr double kSettleWait = 0.1;     // seconds, around opening and closing the port
constexpr double kReconnectWait = 0.5;  // seconds before a reconnect
constexpr qint64 kIntervalNs = qint64(DiagnosticsPoller::kTimerIntervalMs) * SerialPort::kNsPerMs;
constexpr double kPassWait = 2.0;  // seconds between a passed production test and the stop
}  // namespace

// ==== DiagnosticsPoller (link thread) ==========================================================

void DiagnosticsPoller::run(ModuleConnection& connection) {
    SerialPort& port = m_link.port();
    poll.timeout_count = 0;
    poll.error_count = 0;
    connection.rs232_port_open();

    const bool page_active = !diagnostics_page_active || diagnostics_page_active();
    if (!page_active || m_link.link_failed || !port.PortOpen() || m_link.cancelled()) {
        // Stopped while starting: the port the connection left open is not needed.
        if (m_link.cancelled() && port.PortOpen()) port.setPortOpen(false);
        if (on_not_started) on_not_started();
        m_link.controls_unlock();
        return;
    }

    // Timer1 is enabled: its first slot is one interval from now.
    if (on_started) on_started();
    qint64 slot = port.now_ns() + kIntervalNs;
    m_link.pause(kSettleWait);
    m_link.controls_lock();
    for (;;) {
        if (m_link.cancelled()) break;
        if (port.pause_until(slot) == SerialPort::Wait::Cancelled) break;
        if (keep_poll_starts) poll_starts << port.now_ns();
        if (!diagnose_poll() || m_link.cancelled()) break;
        if (port.PortOpen() && !m_link.link_failed && m_controls.test_mode && test_program_tick &&
            test_program_tick(m_newest_good)) {
            // Passed: the module gets the rest value at once, then diagnostics end 2 s later.
            diagnose_poll();
            m_link.pause(kPassWait);
            break;
        }
        // The next poll at its slot, or at once when this poll overran it; missed slots are
        // not made up.
        slot = qMax(slot + kIntervalNs, port.now_ns());
    }
    stop_sequence();
}

void DiagnosticsPoller::stop_sequence() {
    // A stop runs to its end, also when it was asked for by a cancel.
    const NotCancellable to_the_end(m_link.port());
    if (on_stopping) on_stopping();
    {
        // Whatever the window has done yet: no frame is appended after the stop.
        QMutexLocker lock(&m_recording.mutex);
        m_recording.writer.close();
    }
    m_link.pause(kSettleWait);
    m_link.rs232_port_close();
    m_link.pause(kSettleWait);
    m_link.controls_unlock();
}

void DiagnosticsPoller::advance_test_step() {
    if (!m_controls.chk_test) {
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
        if (poll.test_cycles == kTestPassesInTestMode && m_controls.test_mode) {
            m_controls.chk_test = false;
            if (on_test_box_cleared) on_test_box_cleared();
        }
    }
}

bool DiagnosticsPoller::count_failure(quint8& counter, int text_index) {
    ++counter;
    reconnect();
    if (m_link.cancelled()) return true;
    if (counter < kFailuresToStop) return false;
    UiHost& host = m_link.host();
    // The port stays open behind the box, as it did while the polls failed.
    host.dialogs().message_box(host.text(109) + QStringLiteral("\r\n\r\n") + host.text(text_index),
                               host.text(108), MsgIcon::Error, MsgButtons::Ok);
    m_link.link_failed = true;
    return true;
}

bool DiagnosticsPoller::diagnose_poll() {
    SerialPort& port = m_link.port();
    if (!port.PortOpen()) {
        // While diagnostics run the port is closed only when the device vanished and the
        // reconnect could not open it again: count that as a poll without reply, so that the run
        // ends with its message instead of waiting silently for ever.
        return !count_failure(poll.timeout_count, 110);
    }

    advance_test_step();
    m_link.discard_input();
    const quint8 code = m_controls.test_mode ? DiagnosticFrame::kTestPollCode : DiagnosticFrame::kPollCode;
    m_link.command_send(code, poll.test_step, quint8(qBound(0, m_controls.sli_test.load(), 255)));
    m_link.last_reply = m_link.rs232_in(DiagnosticFrame::kBytes, kReplyTimeout);
    const qint64 stamp = port.now_ns();
    // A stop during the wait: the poll ends here.
    if (m_link.cancelled()) return true;

    if (m_link.last_reply == kTimeoutReply) {
        if (count_failure(poll.timeout_count, 110)) return false;
    } else {
        poll.timeout_count = 0;
    }
    if (!m_link.reply_echoes_command()) {
        if (count_failure(poll.error_count, 111)) return false;
    } else {
        poll.error_count = 0;
    }

    if (poll.timeout_count == 0 && poll.error_count == 0) {
        ++good_polls;
        m_newest_good = m_link.last_reply;
        if (on_good_frame) on_good_frame(m_newest_good, stamp);
        record(m_newest_good);
    }
    if (on_display) on_display(m_link.last_reply);
    return true;
}

void DiagnosticsPoller::record(const QByteArray& frame) {
    QString failed_path;
    QString error;
    {
        QMutexLocker lock(&m_recording.mutex);
        if (!m_recording.writer.is_open()) return;
        if (m_recording.writer.append(frame)) {
            if (on_recorded) on_recorded(m_recording.record_count);
            ++m_recording.record_count;
            return;
        }
        failed_path = m_recording.path;
        error = m_recording.writer.error();
        m_recording.writer.close();
    }
    if (on_recording_failed) on_recording_failed(failed_path, error);
}

void DiagnosticsPoller::reconnect() {
    SerialPort& port = m_link.port();
    if (!m_link.pause(kReconnectWait)) return;  // a stop: leave the port as it is
    if (port.PortOpen()) {
        port.setPortOpen(false);
        if (!m_link.pause(kSettleWait)) return;
    }
    port.setPortOpen(true);
    m_link.pause(kSettleWait);
    m_link.last_reply = port.Input();
}

// ==== DiagnosticsRun (window thread) ===========================================================

DiagnosticsRun::DiagnosticsRun(ModuleLink& link, DiagnosticsPage& page, bool& test_mode, QObject* parent)
    : QObject(parent),
      m_link(link),
      m_page(page),
      m_test_mode(test_mode),
      m_poller(*link_serial(link), controls, m_recording) {
    connect(m_page.cmd_start_diagnose, &QPushButton::clicked, this, &DiagnosticsRun::diagnose_start_stop);
    connect(m_page.cmd_diagnose_record, &QPushButton::clicked, this,
            &DiagnosticsRun::cmd_diagnose_record_Click);
    connect(m_page.cmd_diagnose_play, &QPushButton::clicked, this, &DiagnosticsRun::cmd_diagnose_play_Click);
    connect(m_page.sli_diagnose, &QSlider::valueChanged, this, [this](int v) {
        if (m_page.sli_diagnose->isEnabled()) show_position(v);
    });
    connect(m_page.chk_test, &QCheckBox::toggled, this, [this](bool on) { controls.chk_test = on; });
    controls.chk_test = m_page.chk_test->isChecked();

    // The poller's hooks run on the link thread: each becomes a queued call to this thread.
    m_poller.diagnostics_page_active = [this] { return m_link.active_page() == 1; };
    m_poller.on_started = [this] { m_link.to_window([this] { m_running = true; }); };
    m_poller.on_not_started = [this] {
        m_link.to_window([this] {
            m_page.cmd_start_diagnose->setText(text(33));
            m_page.cmd_diagnose_record->setEnabled(false);
        });
    };
    m_poller.on_stopping = [this] { m_link.to_window([this] { stop_window_part(); }); };
    m_poller.on_display = [this](const QByteArray& shown) {
        QMutexLocker lock(&m_display_mutex);
        m_display_text = shown;
        if (m_display_pending) return;  // the display shows the newest when it gets to it
        m_display_pending = true;
        m_link.to_window([this] { show_newest(); });
    };
    m_poller.on_recorded = [this](quint32 count) {
        m_link.to_window([this, count] { m_page.lab_time->setText(frame_time_text(count, m_page.decimal_point)); });
    };
    m_poller.on_recording_failed = [this](const QString& path, const QString& error) {
        m_link.to_window([this, path, error] {
            stop_recording();
            report_file_error(path, error);
        });
    };
    m_poller.on_test_box_cleared = [this] {
        m_link.to_window([this] {
            const QSignalBlocker quiet(m_page.chk_test);
            m_page.chk_test->setChecked(false);
        });
    };
    m_poller.test_program_tick = [this](const QByteArray& frame) {
        return test_program_tick ? test_program_tick(frame) : false;
    };
}

DiagnosticsRun::~DiagnosticsRun() = default;

SerialLink* DiagnosticsRun::link_serial(ModuleLink& link) {
    return &link.serial_link();
}

QString DiagnosticsRun::text(int n) const {
    return m_link.text(n);
}

void DiagnosticsRun::set_test_slider(QAbstractSlider* slider) {
    if (!slider) return;
    controls.sli_test = slider->value();
    connect(slider, &QAbstractSlider::valueChanged, this, [this](int v) { controls.sli_test = v; });
}

bool DiagnosticsRun::owns_link() const {
    return m_link.exchange() == Exchange::Diagnostics;
}

bool DiagnosticsRun::recording() const {
    auto& shared = const_cast<SharedRecording&>(m_recording);
    QMutexLocker lock(&shared.mutex);
    return shared.writer.is_open();
}

quint32 DiagnosticsRun::record_count() const {
    auto& shared = const_cast<SharedRecording&>(m_recording);
    QMutexLocker lock(&shared.mutex);
    return shared.record_count;
}

QString DiagnosticsRun::default_recording_name() {
    return QStringLiteral("diagnose_") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd_HHmm")) + QStringLiteral(".dat");
}

void DiagnosticsRun::diagnose_start_stop() {
    if (owns_link()) {
        // Running or still starting: stop (a start ends at its next wait, without polling).
        stop();
        return;
    }
    if (m_link.busy()) return;  // another exchange owns the link; the caller tells the user
    start();
}

void DiagnosticsRun::reset_playback_position() {
    const QSignalBlocker block(m_page.sli_diagnose);
    m_page.sli_diagnose->setEnabled(false);
    m_page.sli_diagnose->setValue(1);
    m_page.lab_time->setText(kIdleTime);
}

void DiagnosticsRun::start() {
    if (m_test_mode) {
        m_page.fra_diagnose->resize(DiagnosticsPage::kTestModeWidth, m_page.fra_diagnose->height());
        m_page.chk_test->setChecked(true);
    } else {
        m_page.fra_diagnose->resize(DiagnosticsPage::kWidth, m_page.fra_diagnose->height());
    }
    m_page.cmd_start_diagnose->setText(text(34));
    m_page.cmd_diagnose_record->setEnabled(true);
    reset_playback_position();

    controls.test_mode = m_test_mode;
    controls.chk_test = m_page.chk_test->isChecked();
    m_stop_requested = false;
    m_link.start(Exchange::Diagnostics, [this](ModuleLink::Context& context) {
        m_poller.run(context.connection);
        m_link.to_window([this] {
            // Stop, step 5 (the port is closed and the controls unlocked by now).
            if (m_stop_requested || m_running) reset_playback_position();
            m_running = false;
            m_test_mode = false;
            controls.test_mode = false;
            emit stopped();
        });
    });
}

void DiagnosticsRun::stop() {
    if (m_stop_requested) return;  // a stop is under way
    m_stop_requested = true;
    stop_window_part();
    m_link.cancel();
}

void DiagnosticsRun::stop_window_part() {
    m_running = false;
    m_page.cmd_start_diagnose->setText(text(33));
    if (recording()) stop_recording();
    m_page.cmd_diagnose_record->setEnabled(false);
}

void DiagnosticsRun::show_newest() {
    QByteArray shown;
    {
        QMutexLocker lock(&m_display_mutex);
        shown = m_display_text;
        m_display_pending = false;
    }
    m_page.diagnose_display(shown);
}

void DiagnosticsRun::report_file_error(const QString& path, const QString& error) {
    if (Dialogs* dialogs = m_link.dialogs())
        dialogs->message_box(QDir::toNativeSeparators(path) + QStringLiteral("\r\n\r\n") + error, QString(),
                             MsgIcon::Error, MsgButtons::Ok);
}

void DiagnosticsRun::cmd_diagnose_record_Click() {
    if (recording()) {
        stop_recording();
        return;
    }
    Dialogs* dialogs = m_link.dialogs();
    if (!dialogs) return;
    FileDialogRequest request;
    request.save = true;
    request.file_name = default_recording_name();
    request.default_ext = QStringLiteral("dat");
    request.filter = text(164);
    const std::optional<QString> path = dialogs->file_dialog(request);
    // Diagnostics may have ended while the dialog was open: a recording lives only inside a run.
    if (!path || !running()) return;
    {
        QMutexLocker lock(&m_recording.mutex);
        if (!m_recording.writer.open(*path)) {
            const QString error = m_recording.writer.error();
            lock.unlock();
            report_file_error(*path, error);
            return;
        }
        m_recording.path = *path;
        m_recording.record_count = 0;
    }
    m_page.cmd_diagnose_record->setText(text(162));
    m_page.cmd_diagnose_play->setEnabled(false);
    m_page.lab_aufzeichnung->setText(text(225));
}

void DiagnosticsRun::stop_recording() {
    {
        QMutexLocker lock(&m_recording.mutex);
        m_recording.writer.close();
    }
    m_page.cmd_diagnose_record->setText(text(161));
    if (!running()) m_page.cmd_diagnose_play->setEnabled(true);
    m_page.lab_aufzeichnung->clear();
}

void DiagnosticsRun::cmd_diagnose_play_Click() {
    Dialogs* dialogs = m_link.dialogs();
    if (!dialogs) return;
    FileDialogRequest request;
    request.initial_folder = project_folder ? project_folder() : QString();
    request.default_ext = QStringLiteral("dat");
    request.filter = text(164);
    const std::optional<QString> path = dialogs->file_dialog(request);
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
    show_position(1);
}

void DiagnosticsRun::show_position(int v) {
    const QByteArray frame = m_reader.frame(qint64(v) - 1);
    if (frame.isEmpty()) return;
    m_page.diagnose_display(frame);
    m_page.lab_time->setText(frame_time_text(quint32(v - 1), m_page.decimal_point));
}
