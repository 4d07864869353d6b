#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>

#include "diagnostics/recording.h"

class DiagnosticsPage;
class ModuleConnection;
class ModuleLink;
class QAbstractSlider;
class QCheckBox;
class SerialLink;

// State that diagnose_poll keeps from one tick to the next.
struct PollState {
    quint8 test_step = 0;          // step sent in the request: 0, or 1..8 while "Test" is checked
    double test_step_clock = 0.0;  // advances by 0.125 a tick while "Test" is checked
    qint16 test_cycles = 0;        // completed passes through steps 1..8
    quint8 timeout_count = 0;      // consecutive polls without a complete reply
    quint8 error_count = 0;        // consecutive polls whose reply did not echo the code
};

// What the window's controls say, for the poll on the link thread: the "Test" box, the test
// slider and the production test's mode. The window writes them, the poll reads them (and clears
// the box after the fourth pass in test mode).
struct PollControls {
    std::atomic_bool chk_test{false};
    std::atomic<int> sli_test{100};
    std::atomic_bool test_mode{false};
};

// The recording that good polls are appended to: opened and closed on the window's thread,
// appended to on the link thread, always in whole frames.
struct SharedRecording {
    QMutex mutex;
    RecordingWriter writer;
    QString path;
    quint32 record_count = 0;
};

// The diagnostics exchange on the link thread: the connection, Timer1's schedule (the next poll
// starts at the later of its 25 ms slot and the end of the previous poll; missed slots are not
// made up), the poll with its recovery after failed polls, the recording of good polls and the
// production test's evaluation. Reaches the window only through its hooks, which the owner makes
// queued calls.
class DiagnosticsPoller {
public:
    static constexpr int kTimerIntervalMs = 25;
    static constexpr double kReplyTimeout = 1.0;  // seconds
    static constexpr int kFailuresToStop = 5;
    static constexpr int kTestStepsPerPass = 8;
    static constexpr int kTestPassesInTestMode = 4;

    DiagnosticsPoller(SerialLink& link, PollControls& controls, SharedRecording& recording)
        : m_link(link), m_controls(controls), m_recording(recording) {}

    // ---- hooks (called on the link thread) ----------------------------------------------------
    // Diagnostics began polling (Timer1 enabled).
    std::function<void()> on_started;
    // The start failed (no connection, or the page was left): the window's part of the way back.
    std::function<void()> on_not_started;
    // Polling ended; the port is still open (the window stops the recording and its buttons).
    std::function<void()> on_stopping;
    // Every poll's text for the display (the frame, or what a reconnect read).
    std::function<void(const QByteArray& text)> on_display;
    // A good frame, stamped on the link's clock when its reply was complete.
    std::function<void(const QByteArray& frame, qint64 stamp_ns)> on_good_frame;
    // The recording took frame `record_count` (for the time label), or failed with `error`.
    std::function<void(quint32 record_count)> on_recorded;
    std::function<void(const QString& path, const QString& error)> on_recording_failed;
    // The "Test" box cleared itself after the fourth pass in test mode.
    std::function<void()> on_test_box_cleared;
    // The production test's evaluation after a poll in test mode: true when the module passed.
    std::function<bool(const QByteArray& newest_good_frame)> test_program_tick;
    // True while the window shows the diagnostics page.
    std::function<bool()> diagnostics_page_active;

    PollState poll;
    std::atomic<quint64> good_polls{0};  // polls that passed both checks, since the program started
    // Start time of every poll on the link's clock (the schedule, for tests and benches).
    QList<qint64> poll_starts;
    bool keep_poll_starts = false;

    // The whole exchange: start, polls until stopped (a cancel, 5 failed polls or a passed test),
    // stop.
    void run(ModuleConnection& connection);
    // One request/reply exchange with its checks, recording and display. False when it ended
    // diagnostics.
    bool diagnose_poll();

private:
    void advance_test_step();
    void reconnect();
    // Counts a failed poll and reconnects; the fifth in a row ends diagnostics with the message of
    // `text_index`. True when diagnostics must end here.
    bool count_failure(quint8& counter, int text_index);
    void record(const QByteArray& frame);
    void stop_sequence();

    SerialLink& m_link;
    PollControls& m_controls;
    SharedRecording& m_recording;
    QByteArray m_newest_good;
};

// Live diagnostics as the window sees them: the start/stop button, the recording and playback
// buttons, the page's display; the exchange itself runs on the link thread (DiagnosticsPoller).
class DiagnosticsRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimerIntervalMs = DiagnosticsPoller::kTimerIntervalMs;
    static constexpr double kReplyTimeout = DiagnosticsPoller::kReplyTimeout;

    DiagnosticsRun(ModuleLink& link, DiagnosticsPage& page, bool& test_mode, QObject* parent = nullptr);
    ~DiagnosticsRun() override;

    // True while the main tab strip shows the diagnostics page.
    std::function<bool()> diagnostics_page_active;
    // The production test's evaluation (link thread): true when the module passed.
    std::function<bool(const QByteArray& newest_good_frame)> test_program_tick;
    // The folder the open dialog of the playback starts in (the project folder).
    std::function<QString()> project_folder;
    // The test slider whose value every request carries (100 when there is none).
    void set_test_slider(QAbstractSlider* slider);

    PollControls controls;
    DiagnosticsPoller& poller() { return m_poller; }
    bool recording() const;
    quint32 record_count() const;
    quint64 good_polls() const { return m_poller.good_polls.load(); }

    // Polling (Timer1 enabled), as the window has heard.
    bool running() const { return m_running; }
    // The diagnostics exchange owns the link (starting, polling or stopping).
    bool owns_link() const;

    // Starts diagnostics when they are stopped, stops them when they run (or are starting).
    void diagnose_start_stop();

    // The recording button: starts or stops a recording.
    void cmd_diagnose_record_Click();
    void stop_recording();
    // The playback button: loads a recording and shows its first frame.
    void cmd_diagnose_play_Click();
    // Shows frame v (1-based) of the loaded recording.
    void show_position(int v);
    qint64 playback_frames() const { return m_playback_frames; }

    // "diagnose_YYMMDD_HHmm.dat" for the current local time.
    static QString default_recording_name();

signals:
    void stopped();

private:
    void start();
    void stop();
    // The window's part of a stop (caption, recording, record button); runs once per stop.
    void stop_window_part();
    void reset_playback_position();
    void report_file_error(const QString& path, const QString& error);
    void show_newest();
    QString text(int n) const;
    static SerialLink* link_serial(ModuleLink& link);

    ModuleLink& m_link;
    DiagnosticsPage& m_page;
    bool& m_test_mode;
    SharedRecording m_recording;
    DiagnosticsPoller m_poller;
    bool m_running = false;
    bool m_stop_requested = false;
    QMutex m_display_mutex;
    QByteArray m_display_text;
    bool m_display_pending = false;
    RecordingReader m_reader;
    qint64 m_playback_frames = 0;
};
