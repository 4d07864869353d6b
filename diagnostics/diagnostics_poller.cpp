#include "diagnostics/diagnostics_poller.h"

#include <cmath>

#include "common/log_categories.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "link/module_connection.h"
#include "link/serial_link.h"

namespace {
constexpr double kSettleWait = 0.1;     // seconds, around opening and closing the port
constexpr double kReconnectWait = 0.5;  // seconds before a reconnect
constexpr qint64 kIntervalNs = qint64(DiagnosticsPoller::kTimerIntervalMs) * SerialPort::kNsPerMs;
constexpr double kPassWait = 2.0;  // seconds between a passed production test and the stop
}  // namespace

// ==== PollOutbox ===============================================================================

void PollOutbox::push_frame(const QByteArray& frame, qint64 stamp_ms) {
    GoodFrame good{decode(frame), stamp_ms};
    QMutexLocker lock(&m_mutex);
    m_frames.push_back(std::move(good));
    ++m_pushed;
}

bool PollOutbox::offer_display(const DisplayState& display) {
    QMutexLocker lock(&m_mutex);
    m_newest = display;
    m_newest_untaken = true;
    if (m_redraw_pending) return false;  // the redraw shows the newest when it gets to it
    m_redraw_pending = true;
    return true;
}

void PollOutbox::mark_event() {
    QMutexLocker lock(&m_mutex);
    m_before_events.push_back(m_pushed);
}

std::deque<PollOutbox::GoodFrame> PollOutbox::take_upto(quint64 upto) {
    std::deque<GoodFrame> frames;
    while (m_taken < upto && !m_frames.empty()) {
        frames.push_back(std::move(m_frames.front()));
        m_frames.pop_front();
        ++m_taken;
    }
    return frames;
}

std::deque<PollOutbox::GoodFrame> PollOutbox::take_event_frames() {
    QMutexLocker lock(&m_mutex);
    if (m_before_events.empty()) return {};
    const quint64 upto = m_before_events.front();
    m_before_events.pop_front();
    return take_upto(upto);
}

std::deque<PollOutbox::GoodFrame> PollOutbox::take_frames(DisplayState& display, bool& display_new) {
    QMutexLocker lock(&m_mutex);
    // A redraw hands on no frame that came after a signal still on its way.
    const quint64 upto = m_before_events.empty() ? m_pushed : m_before_events.front();
    display_new = m_newest_untaken;
    if (m_newest_untaken) display = m_newest;
    m_newest_untaken = false;
    m_redraw_pending = true;
    return take_upto(upto);
}

bool PollOutbox::end_redraw() {
    QMutexLocker lock(&m_mutex);
    if (m_newest_untaken || m_taken < m_pushed) return false;
    m_redraw_pending = false;
    return true;
}

// ==== DiagnosticsPoller (link thread) ==========================================================

void DiagnosticsPoller::run(ModuleConnection& connection, const PollRequest& request) {
    m_request = request;
    run_body(connection);
    mark_event();
    emit finished();
    m_request = PollRequest();
}

void DiagnosticsPoller::run_body(ModuleConnection& connection) {
    SerialPort& port = m_link.port();
    poll.timeout_count = 0;
    poll.error_count = 0;
    ended_by_device_gone = false;
    connection.rs232_port_open();

    const bool page_shown = !m_request.page_shown || m_request.page_shown();
    if (!page_shown || m_link.link_failed || !port.PortOpen() || m_link.cancelled()) {
        // Stopped while starting: the port the connection left open is not needed.
        if (m_link.cancelled() && port.PortOpen()) port.setPortOpen(false);
        qCDebug(lcDiagnostics) << "diagnostics did not start: page shown" << page_shown << "link failed"
                               << bool(m_link.link_failed) << "port open" << port.PortOpen();
        emit not_started();
        m_link.controls_unlock();
        return;
    }

    // Timer1 is enabled.
    qCDebug(lcDiagnostics) << "diagnostics started, test mode" << m_request.test_mode;
    emit started(connection.identified.name, connection.identified.version,
                 port.device_for_port(port.CommPort()));
    m_link.pause(kSettleWait);
    m_link.controls_lock();
    // The first poll follows the settle wait at once and starts the rhythm: a slot taken before
    // the wait would lie in the past after it, and the next poll would follow the first at once.
    qint64 slot = port.now_ns();
    for (;;) {
        if (m_link.cancelled()) break;
        if (port.pause_until(slot) == SerialPort::Wait::Cancelled) break;
        if (keep_poll_starts) poll_starts << port.now_ns();
        if (!diagnose_poll() || m_link.cancelled()) break;
        if (port.PortOpen() && !m_link.link_failed && m_request.test_mode && m_request.judge &&
            m_request.judge->judge(m_display)) {
            qCDebug(lcDiagnostics) << "production test passed";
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
    mark_event();
    emit stopping();
    m_link.pause(kSettleWait);
    m_link.rs232_port_close();
    m_link.pause(kSettleWait);
    m_link.controls_unlock();
}

void DiagnosticsPoller::advance_test_step() {
    if (!m_controls.test_checked) {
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
        if (poll.test_cycles == kTestPassesInTestMode && m_request.test_mode) {
            m_controls.test_checked = false;
            emit test_box_cleared();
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
    qCDebug(lcDiagnostics) << kFailuresToStop << "failed polls in a row ended diagnostics";
    return true;
}

bool DiagnosticsPoller::tell_device_gone() {
    mark_event();
    emit device_gone();
    if (!end_when_device_gone) return false;
    ended_by_device_gone = true;
    m_link.link_failed = true;
    return true;
}

bool DiagnosticsPoller::diagnose_poll() {
    SerialPort& port = m_link.port();
    if (!port.PortOpen()) {
        // While diagnostics run the port is closed only when the device vanished and the
        // reconnect could not open it again: count that as a poll without reply, so that the run
        // ends with its message instead of waiting silently for ever.
        mark_event();
        emit poll_timed_out();
        if (tell_device_gone()) return false;
        return !count_failure(poll.timeout_count, 110);
    }

    advance_test_step();
    m_link.discard_input();
    const quint8 code = m_request.test_mode ? DiagnosticFrame::kTestPollCode : DiagnosticFrame::kPollCode;
    m_link.command_send(code, poll.test_step, quint8(qBound(0, m_controls.test_slider.load(), 200)));
    const Received received = m_link.receive(DiagnosticFrame::kBytes, kReplyTimeout);
    // The frame's time: when its reply was complete, on the link's clock.
    const qint64 stamp_ms = port.now_ns() / SerialPort::kNsPerMs;
    // A stop during the wait: the poll ends here.
    if (m_link.cancelled()) return true;
    const QByteArray reply = received.reply();

    if (!received.complete()) {
        mark_event();
        emit poll_timed_out();
        if (m_link.device_gone() && tell_device_gone()) return false;
        if (count_failure(poll.timeout_count, 110)) return false;
    } else {
        poll.timeout_count = 0;
    }
    // The reply echoes the request's code (a time-out's text never does).
    if (reply.isEmpty() || quint8(reply.at(0)) != code) {
        if (poll.timeout_count == 0) {
            mark_event();
            emit wrong_reply();
        }
        if (count_failure(poll.error_count, 111)) return false;
    } else {
        poll.error_count = 0;
    }

    if (poll.timeout_count == 0 && poll.error_count == 0) {
        ++good_polls;
        if (m_outbox.enabled) m_outbox.push_frame(reply, stamp_ms);
        emit good_frame(reply, stamp_ms);
        record(reply, stamp_ms);
    }
    show(reply);
    return true;
}

void DiagnosticsPoller::show(const QByteArray& reply) {
    m_display.merge(reply);
    if (m_outbox.enabled && m_outbox.offer_display(m_display)) emit display_ready();
}

void DiagnosticsPoller::record(const QByteArray& frame, qint64 stamp_ms) {
    QString failed_path;
    QString error;
    quint32 frames = 0;
    {
        QMutexLocker lock(&m_recording.mutex);
        if (!m_recording.writer.is_open()) return;
        if (m_recording.writer.append(frame, stamp_ms)) {
            ++m_recording.record_count;
            emit recorded(m_recording.record_count, m_recording.writer.last_time_ms());
            return;
        }
        // The writer has cut both files back to whole frames and closed them.
        failed_path = m_recording.path;
        error = m_recording.writer.error();
        frames = m_recording.record_count;
    }
    qCDebug(lcDiagnostics) << "recording failed after" << frames << "frames:" << error;
    mark_event();
    emit recording_failed(failed_path, error, frames);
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
    m_link.discard_input();
}

// The meta-object code goes into this object file: the command line compiles this file into its
// own library, and a program that links both must not get it twice from the libraries' moc files.
#include "moc_diagnostics_poller.cpp"
