#include "diagnostics/diagnostics_run.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QThread>
#include <chrono>
#include <climits>
#include <limits>

#include "common/dialogs.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/recording_export.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/display_format.h"
#include "link/module_link.h"
#include "link/serial_link.h"

namespace {
const QString kIdleTime = QStringLiteral("000.0 s");
}  // namespace

// ==== LinkHealth ===============================================================================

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

// ==== DiagnosticsRun (window thread) ===========================================================

DiagnosticsRun::DiagnosticsRun(ModuleLink& link, DiagnosticsPage& page, bool& test_mode, QObject* parent)
    : QObject(parent),
      m_link(link),
      m_page(page),
      m_test_mode(test_mode),
      m_poller(link.serial_link(), m_controls, m_recording) {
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

    // The poller's hooks run on the link thread: each becomes a queued call to this thread.
    m_poller.diagnostics_page_active = [this] { return m_link.active_page() == 1; };
    m_poller.on_started = [this](const QString& name, const QString& version, const QString& device) {
        m_link.to_window([this, name, version, device] {
            m_running = true;
            health.last_reply_ms = clock_ms();
            m_page.set_values_stale(false);
            health.module_name = name;
            health.module_version = version;
            health.device = device;
        });
    };
    m_poller.on_not_started = [this] {
        m_link.to_window([this] {
            m_page.cmd_start_diagnose->setText(text(33));
            m_page.cmd_diagnose_record->setEnabled(false);
        });
    };
    m_poller.on_stopping = [this] { after_frames([this] { stop_window_part(); }); };
    // The display shows the newest state, redrawn at most every kDisplayIntervalMs: a redraw of the
    // whole page costs more than a poll, and nobody reads numbers that change 40 times a second.
    m_display_timer.setSingleShot(true);
    m_display_timer.setInterval(kDisplayIntervalMs);
    connect(&m_display_timer, &QTimer::timeout, this, [this] {
        {
            QMutexLocker lock(&m_display_mutex);
            if (!m_newest_unshown && m_unhanded.empty()) {
                m_display_pending = false;
                return;
            }
        }
        show_newest();
    });
    m_poller.on_display = [this](const DisplayState& display) {
        QMutexLocker lock(&m_display_mutex);
        m_newest = display;
        m_newest_unshown = true;
        if (m_display_pending) return;  // the display shows the newest when it gets to it
        m_display_pending = true;
        m_link.to_window([this] { show_newest(); });
    };
    // A good frame waits for the next redraw, which the poll's display state (on_display, right
    // after this) asks for: the redraw hands on every frame that came since the last, one call to
    // the window per redraw instead of one per poll.
    m_poller.on_good_frame = [this](const QByteArray& frame, qint64 stamp_ms) {
        GoodFrame good{decode(frame), stamp_ms};
        QMutexLocker lock(&m_display_mutex);
        m_unhanded.push_back(std::move(good));
        ++m_frames_pushed;
    };
    m_poller.on_timeout = [this] {
        after_frames([this] {
            ++health.timeouts;
            poll_failed(false);
        });
    };
    m_poller.on_wrong_reply = [this] {
        after_frames([this] {
            ++health.wrong_replies;
            poll_failed(false);
        });
    };
    m_poller.on_device_gone = [this] { after_frames([this] { poll_failed(true); }); };
    m_poller.on_recorded = [this](quint32, qint64 time_ms) {
        m_link.to_window([this, time_ms] {
            if (recording()) m_page.lab_time->setText(seconds_text(time_ms, m_page.locale.decimalPoint()));
        });
    };
    m_poller.on_recording_failed = [this](const QString& path, const QString& error, quint32 frames) {
        after_frames([this, path, error, frames] {
            stop_recording();
            m_link.show_status(
                tr("Recording stopped: %1 could not be written (%2). It keeps %n whole frame(s).", nullptr,
                   int(frames))
                    .arg(QDir::toNativeSeparators(path), error));
            report_file_error(path, error);
        });
    };
    m_poller.on_test_box_cleared = [this] { m_link.to_window([this] { emit test_checked_changed(false); }); };
    m_poller.test_program_tick = [this](const DisplayState& display) {
        return test_program_tick ? test_program_tick(display) : false;
    };
}

DiagnosticsRun::~DiagnosticsRun() = default;

void DiagnosticsRun::after_frames(std::function<void()> call) {
    quint64 upto = 0;
    {
        QMutexLocker lock(&m_display_mutex);
        upto = m_frames_pushed;
        m_frames_before_calls.push_back(upto);
    }
    m_link.to_window([this, upto, call = std::move(call)] {
        hand_on_frames(upto);
        {
            QMutexLocker lock(&m_display_mutex);
            m_frames_before_calls.pop_front();
        }
        call();
    });
}

void DiagnosticsRun::hand_on_frames(quint64 upto) {
    std::deque<GoodFrame> frames;
    {
        QMutexLocker lock(&m_display_mutex);
        if (!m_frames_before_calls.empty()) upto = qMin(upto, m_frames_before_calls.front());
        while (m_frames_handed < upto && !m_unhanded.empty()) {
            frames.push_back(std::move(m_unhanded.front()));
            m_unhanded.pop_front();
            ++m_frames_handed;
        }
    }
    for (const GoodFrame& frame : frames) {
        health.add_poll(frame.stamp_ms);
        health.last_reply_ms = frame.stamp_ms;
        if (health.failed_since_ms >= 0) {
            // Live again: the values are current.
            health.failed_since_ms = -1;
            health.device_gone = false;
            m_page.set_values_stale(false);
            emit health_changed();
        }
        if (m_first_frame_ms < 0) m_first_frame_ms = frame.stamp_ms;
        emit frame_received(frame.values, frame.stamp_ms);
    }
}

QString DiagnosticsRun::text(int n) const {
    return m_link.text(n);
}

void DiagnosticsRun::poll_failed(bool device_gone) {
    // From the first failed poll on, the values shown stay readable but greyed: they are the last
    // good frame's, not live.
    const bool first = health.failed_since_ms < 0;
    if (first) health.failed_since_ms = clock_ms();
    if (!first && (!device_gone || health.device_gone)) return;
    health.device_gone = health.device_gone || device_gone;
    m_page.set_values_stale(true);
    emit health_changed();
}

qint64 DiagnosticsRun::clock_ms() const {
    return m_link.clock_ms();
}

void DiagnosticsRun::on_window(std::function<void()> call) {
    if (QThread::currentThread() == thread())
        call();
    else
        m_link.to_window(std::move(call));
}

void DiagnosticsRun::set_test_checked(bool checked) {
    if (m_controls.test_checked.exchange(checked) == checked) return;
    on_window([this, checked] { emit test_checked_changed(checked); });
}

void DiagnosticsRun::set_test_slider(int value) {
    // The window's sliders following a value set earlier echo it back here; by then the link
    // thread may have set a newer one, which the echo must not undo. The flag belongs to the
    // window's thread: the link thread never looks at it.
    if (QThread::currentThread() == thread() && m_following_slider) return;
    const int clamped = qBound(0, value, 200);
    if (m_controls.test_slider.exchange(clamped) == clamped) return;
    on_window([this, clamped] {
        m_following_slider = true;
        emit test_slider_changed(clamped);
        m_following_slider = false;
    });
}

void DiagnosticsRun::diagnose_display(QByteArrayView frame) {
    m_display.merge(frame);
    m_page.show(m_display.values());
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
    if (m_playback_shown) {
        m_playback_shown = false;
        if (!recording()) {
            m_page.lab_aufzeichnung->clear();
            m_page.lab_aufzeichnung->setToolTip(QString());
        }
    }
}

void DiagnosticsRun::show_playback_state() {
    if (!m_playback_shown || recording()) return;
    QLabel& label = *m_page.lab_aufzeichnung;
    const QString path = QDir::toNativeSeparators(m_reader.path());
    const QString form = tr("Playback: %1");
    // The file's name, shortened in its middle when the line is too narrow; the tooltip has the path.
    const QFontMetrics metrics(label.font());
    const int room = label.width() - metrics.horizontalAdvance(form.arg(QString()));
    label.setText(form.arg(metrics.elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, room)));
    label.setToolTip(path);
}

void DiagnosticsRun::start() {
    health = LinkHealth();
    m_first_frame_ms = -1;
    if (m_test_mode) {
        m_page.fra_diagnose->resize(DiagnosticsPage::kTestModeWidth, m_page.fra_diagnose->height());
        set_test_checked(true);
    } else {
        m_page.fra_diagnose->resize(DiagnosticsPage::kWidth, m_page.fra_diagnose->height());
    }
    m_page.cmd_start_diagnose->setText(text(34));
    m_page.cmd_diagnose_record->setEnabled(true);
    reset_playback_position();

    m_controls.test_mode = m_test_mode;
    m_stop_requested = false;
    m_poller.set_display(m_display);
    m_link.start(Exchange::Diagnostics, [this](ModuleLink::Context& context) {
        m_poller.run(context.connection);
        after_frames([this] {
            // The port is closed and the controls unlocked by now. Also after diagnostics that
            // ended by themselves (five failed polls): the time of the last recorded frame goes.
            reset_playback_position();
            m_running = false;
            m_test_mode = false;
            m_controls.test_mode = false;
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
    hand_on_frames(std::numeric_limits<quint64>::max());
    {
        QMutexLocker lock(&m_display_mutex);
        m_display = m_newest;
        m_newest_unshown = false;
    }
    m_page.show(m_display.values());
    m_display_timer.start();
}

void DiagnosticsRun::report_file_error(const QString& path, const QString& error) {
    if (WindowDialogs* dialogs = m_link.dialogs())
        dialogs->open_message_box(QDir::toNativeSeparators(path) + QStringLiteral("\r\n\r\n") + error,
                                  QString(), MsgIcon::Error, MsgButtons::Ok);
}

void DiagnosticsRun::cmd_diagnose_record_Click() {
    if (recording()) {
        stop_recording();
        return;
    }
    WindowDialogs* dialogs = m_link.dialogs();
    if (!dialogs) return;
    FileDialogRequest request;
    request.save = true;
    request.file_name = default_recording_name();
    // The project dialogs' folder: a dialog without one would start in the process's working
    // folder, which for an installed program may be any folder at all.
    request.initial_folder = project_folder ? project_folder() : QString();
    request.default_ext = QStringLiteral("dat");
    request.filter = text(164);
    dialogs->open_file_dialog(request, [self = QPointer<DiagnosticsRun>(this)](std::optional<QString> path) {
        if (!self || !path) return;
        if (self->folder_used) self->folder_used(QFileInfo(*path).absolutePath());
        self->start_recording(*path);
    });
}

void DiagnosticsRun::start_recording(const QString& path) {
    // Diagnostics may have ended while the dialog was open: a recording lives only inside a run.
    // A second dialog may have started one already.
    if (!running() || recording()) return;
    {
        QMutexLocker lock(&m_recording.mutex);
        if (!m_recording.writer.open(path)) {
            const QString error = m_recording.writer.error();
            lock.unlock();
            report_file_error(path, error);
            return;
        }
        m_recording.path = path;
        m_recording.record_count = 0;
    }
    m_page.cmd_diagnose_record->setText(text(162));
    m_page.cmd_diagnose_play->setEnabled(false);
    m_page.lab_aufzeichnung->setText(text(225));
}

void DiagnosticsRun::stop_recording() {
    bool was_open = false;
    bool closed = true;
    QString error;
    QString path;
    quint32 frames = 0;
    {
        QMutexLocker lock(&m_recording.mutex);
        // Synced on the way out: a recording that was stopped is on the disk. (A failed write has
        // closed it already and says so itself.)
        if (m_recording.writer.is_open()) {
            was_open = true;
            closed = m_recording.writer.close();
            error = m_recording.writer.error();
            path = m_recording.path;
            frames = m_recording.record_count;
        }
    }
    m_page.cmd_diagnose_record->setText(text(161));
    if (!running()) m_page.cmd_diagnose_play->setEnabled(true);
    m_page.lab_aufzeichnung->clear();
    if (!was_open) return;
    if (!closed) {
        m_link.show_status(tr("The recording %1 could not be saved completely (%2).")
                               .arg(QDir::toNativeSeparators(path), error));
        report_file_error(path, error);
        return;
    }
    m_link.show_status(tr("Recording stopped: %1 holds %n frame(s).", nullptr, int(frames))
                           .arg(QDir::toNativeSeparators(path)));
}

void DiagnosticsRun::cmd_diagnose_play_Click() {
    WindowDialogs* dialogs = m_link.dialogs();
    if (!dialogs) return;
    FileDialogRequest request;
    request.initial_folder = project_folder ? project_folder() : QString();
    request.default_ext = QStringLiteral("dat");
    request.filter = text(164);
    dialogs->open_file_dialog(request, [self = QPointer<DiagnosticsRun>(this)](std::optional<QString> path) {
        if (!self || !path) return;
        if (self->folder_used) self->folder_used(QFileInfo(*path).absolutePath());
        self->load_playback(*path);
    });
}

void DiagnosticsRun::load_playback(const QString& path) {
    // Looked at without opening: a FIFO is never opened here, and a huge recording is not mapped.
    const QFileInfo info(path);
    if (info.isFile() && info.size() > kPlaybackMaxBytes) return offer_export(path, info.size());
    const bool opened = m_reader.open(path);
    m_playback_frames = m_reader.frame_count();
    if (!opened) report_file_error(path, m_reader.error());
    if (m_playback_frames == 0) {
        // Nothing to show: the recording shown before is gone from the reader as well.
        reset_playback_position();
        return;
    }
    {
        const QSignalBlocker block(m_page.sli_diagnose);
        m_page.sli_diagnose->setEnabled(true);
        m_page.sli_diagnose->setRange(1,
                                      int(qMin<qint64>(m_playback_frames, std::numeric_limits<int>::max())));
        m_page.sli_diagnose->setValue(1);
    }
    m_playback_shown = true;
    show_playback_state();
    emit playback_loaded();
    show_position(1);
}

void DiagnosticsRun::offer_export(const QString& path, qint64 bytes) {
    WindowDialogs* dialogs = m_link.dialogs();
    if (!dialogs) return;
    const QString question =
        tr("%1 holds %2 GiB of recording, more than the 1 GiB this window plays back. Export it as a CSV "
           "file instead?")
            .arg(QDir::toNativeSeparators(path))
            .arg(double(bytes) / double(qint64(1) << 30), 0, 'f', 1);
    dialogs->open_message_box(
        question, QString(), MsgIcon::Question, MsgButtons::YesNo,
        [self = QPointer<DiagnosticsRun>(this), path, dialogs](MsgResult answer) {
            if (!self || answer != MsgResult::Yes) return;
            FileDialogRequest request;
            request.save = true;
            request.file_name = QFileInfo(path).completeBaseName() + QStringLiteral(".csv");
            request.initial_folder = QFileInfo(path).absolutePath();
            request.default_ext = QStringLiteral("csv");
            request.filter = tr("CSV files (*.csv)|*.csv");
            dialogs->open_file_dialog(request, [self, path](std::optional<QString> csv) {
                if (self && csv) self->export_in_background(path, *csv);
            });
        });
}

void DiagnosticsRun::export_in_background(const QString& path, const QString& csv) {
    // Minutes of work for a large recording: on a thread of its own, so the window stays alive.
    m_link.show_status(tr("Exporting %1 ...").arg(QDir::toNativeSeparators(csv)));
    QThread* worker = QThread::create([self = QPointer<DiagnosticsRun>(this), path, csv] {
        const CsvExport exported = export_recording_csv(path, csv);
        QMetaObject::invokeMethod(qApp, [self, csv, exported] {
            if (!self) return;
            if (exported.ok())
                self->m_link.show_status(
                    tr("%n frame(s) exported to %1.", nullptr, int(qMin<qint64>(exported.frames, INT_MAX)))
                        .arg(QDir::toNativeSeparators(csv)));
            else
                self->m_link.show_status(tr("The CSV file %1 could not be written (%2).")
                                             .arg(QDir::toNativeSeparators(csv), exported.error));
            emit self->export_finished(exported.ok());
        });
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void DiagnosticsRun::show_position(int v) {
    const QByteArray frame = m_reader.frame(qint64(v) - 1);
    if (frame.isEmpty()) return;
    diagnose_display(frame);
    m_page.lab_time->setText(
        seconds_text(m_reader.frame_time_ms(qint64(v) - 1), m_page.locale.decimalPoint()));
    emit position_shown(qint64(v) - 1);
}
